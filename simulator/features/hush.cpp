// Hush: a quiet mode the firmware enters or leaves at boot. A sleep or wake
// request only records the mode wanted after the next reboot; the reboot check
// says whether a mode is wanted but not yet running. The simulator never
// reboots, so the board keeps running awake. A request for the mode already
// wanted answers false.
#include "pylix_simulated_board.h"
#include "simulator/family.h"
#include "simulator/families.h"

namespace sim {
namespace {

class Hush : public FamilyState {
 public:
  void isSupport(const MethodCall& call) {
    call.variable(1) = PYLIX_SIM_SUPPORTED |
                       (running_ == PYLIX_SIM_HUSH_ASLEEP ? PYLIX_SIM_HUSH_RUNS_ASLEEP : 0) |
                       (requested_ == PYLIX_SIM_HUSH_ASLEEP ? PYLIX_SIM_HUSH_SLEEP_REQUESTED : 0);
    call.returnBool(true);
  }

  void sleep(const MethodCall& call) { request(call, PYLIX_SIM_HUSH_ASLEEP); }
  void wake(const MethodCall& call) { request(call, PYLIX_SIM_HUSH_AWAKE); }

  // Arguments: a mode, the answer: 1 when that mode is wanted and waits for a
  // reboot. An unknown mode answers false.
  void checkReboot(const MethodCall& call) {
    const uint32_t mode = call.uint32(1);
    ULONG& needed = call.variable(2);
    const bool known = mode == PYLIX_SIM_HUSH_AWAKE || mode == PYLIX_SIM_HUSH_ASLEEP;
    if (known) needed = (requested_ == mode && running_ != mode) ? 1 : 0;
    call.returnBool(known);
  }

 private:
  void request(const MethodCall& call, uint32_t mode) {
    const bool changes = requested_ != mode;
    requested_ = mode;
    call.returnBool(changes);
  }

  uint32_t running_ = PYLIX_SIM_HUSH_AWAKE;
  uint32_t requested_ = PYLIX_SIM_HUSH_AWAKE;
};

constexpr Method<Hush> kHushMethods[] = {
    {"iHS_IsSupport", 1, &Hush::isSupport},
    {"iHS_Wake", 0, &Hush::wake},
    {"iHS_Sleep", 0, &Hush::sleep},
    {"iHS_CheckReboot", 2, &Hush::checkReboot},
};

}  // namespace

void AddHushMethods(MethodTable& table) {
  AddMethods(table, std::make_shared<Hush>(), kHushMethods);
}

}  // namespace sim
