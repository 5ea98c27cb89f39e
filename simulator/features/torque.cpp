// Torque: a level from PYLIX_SIM_TORQUE_STANDARD to PYLIX_SIM_TORQUE_EXTREME. The firmware sets
// the extreme level at boot only, so a change into or out of it is selected
// at once but runs only after a reboot; other changes run at once. Everything
// but the support query waits for "iTQ_Init" and answers false before it.
#include "pylix_simulated_board.h"
#include "simulator/family.h"
#include "simulator/families.h"

namespace sim {
namespace {

bool NeedsReboot(uint32_t running, uint32_t wanted) {
  return (running == PYLIX_SIM_TORQUE_EXTREME) != (wanted == PYLIX_SIM_TORQUE_EXTREME);
}

class Torque : public FamilyState {
 public:
  void init(const MethodCall& call) {
    initialised_ = true;
    call.returnBool(true);
  }

  void isSupport(const MethodCall& call) {
    call.variable(1) = PYLIX_SIM_SUPPORTED;
    call.returnBool(true);
  }

  // The selected level, which may wait for a reboot to run.
  void getLevel(const MethodCall& call) {
    ULONG& level = call.variable(1);
    if (initialised_) level = selected_;
    call.returnBool(initialised_);
  }

  void setLevel(const MethodCall& call) {
    const uint32_t level = call.uint32(1);
    const bool accepted = initialised_ && level < PYLIX_SIM_TORQUE_LEVEL_COUNT;
    if (accepted) {
      selected_ = level;
      if (!NeedsReboot(running_, level)) running_ = level;
    }
    call.returnBool(accepted);
  }

  // 1 when the selected level overclocks the CPU.
  void checkOC(const MethodCall& call) {
    ULONG& overclocks = call.variable(1);
    if (initialised_) overclocks = selected_ >= PYLIX_SIM_TORQUE_TURBO ? 1 : 0;
    call.returnBool(initialised_);
  }

  // Arguments: a level, the answer: 1 when running at that level takes a
  // reboot from the level the board runs now. An unknown level answers false.
  void checkReboot(const MethodCall& call) {
    const uint32_t level = call.uint32(1);
    ULONG& needed = call.variable(2);
    const bool known = initialised_ && level < PYLIX_SIM_TORQUE_LEVEL_COUNT;
    if (known) needed = NeedsReboot(running_, level) ? 1 : 0;
    call.returnBool(known);
  }

 private:
  bool initialised_ = false;
  uint32_t selected_ = PYLIX_SIM_TORQUE_STANDARD;
  uint32_t running_ = PYLIX_SIM_TORQUE_STANDARD;
};

constexpr Method<Torque> kTorqueMethods[] = {
    // clang-format off
    {"iTQ_Init", 0, &Torque::init},
    {"iTQ_GetLevel", 1, &Torque::getLevel},
    {"iTQ_SetLevel", 1, &Torque::setLevel},
    {"iTQ_IsSupport", 1, &Torque::isSupport},
    {"iTQ_CheckOC", 1, &Torque::checkOC},
    {"iTQ_CheckReboot", 2, &Torque::checkReboot},
    // clang-format on
};

}  // namespace

void AddTorqueMethods(MethodTable& table) {
  AddMethods(table, std::make_shared<Torque>(), kTorqueMethods);
}

}  // namespace sim
