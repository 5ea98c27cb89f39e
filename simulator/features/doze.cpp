// Doze: a mode that must be initialised and enabled before it can sleep, with
// sound and screen switches that say what stays on while it sleeps. Enabling
// or disabling writes a firmware flag that the board reads at boot, so the
// reboot check answers 1 while the flag differs from the one it booted with.
// The switching methods answer true when they did something, else false.
#include "pylix_simulated_board.h"
#include "simulator/family.h"
#include "simulator/families.h"

namespace sim {
namespace {

class Doze : public FamilyState {
 public:
  void init(const MethodCall& call) {
    initialised_ = true;
    call.returnBool(true);
  }

  // The support bit with the mode's state.
  void isSupport(const MethodCall& call) {
    call.variable(1) =
        PYLIX_SIM_SUPPORTED | (initialised_ ? PYLIX_SIM_DOZE_INITIALISED : 0) |
        (enabled_ ? PYLIX_SIM_DOZE_ENABLED : 0) | (asleep_ ? PYLIX_SIM_DOZE_ASLEEP : 0) |
        (soundOn_ ? PYLIX_SIM_DOZE_SOUND_ON : 0) | (screenOn_ ? PYLIX_SIM_DOZE_SCREEN_ON : 0);
    call.returnBool(true);
  }

  void enable(const MethodCall& call) {
    if (initialised_) enabled_ = true;
    call.returnBool(initialised_);
  }

  // Disabling also wakes the mode.
  void disable(const MethodCall& call) {
    if (initialised_) enabled_ = asleep_ = false;
    call.returnBool(initialised_);
  }

  void sleep(const MethodCall& call) {
    const bool falls = enabled_ && !asleep_;
    if (falls) asleep_ = true;
    call.returnBool(falls);
  }

  void wake(const MethodCall& call) {
    const bool wakes = asleep_;
    asleep_ = false;
    call.returnBool(wakes);
  }

  void sound(const MethodCall& call) { setSwitch(call, soundOn_); }
  void screen(const MethodCall& call) { setSwitch(call, screenOn_); }

  void checkReboot(const MethodCall& call) {
    ULONG& needed = call.variable(1);
    if (initialised_) needed = enabled_ != bootEnabled_ ? 1 : 0;
    call.returnBool(initialised_);
  }

 private:
  void setSwitch(const MethodCall& call, bool& on) {
    const bool wanted = call.boolean(1);
    if (initialised_) on = wanted;
    call.returnBool(initialised_);
  }

  bool initialised_ = false;
  bool enabled_ = false;
  bool asleep_ = false;
  bool soundOn_ = false;
  bool screenOn_ = false;
  const bool bootEnabled_ = false;
};

constexpr Method<Doze> kDozeMethods[] = {
    {"iDZ_Init", 0, &Doze::init},
    {"iDZ_IsSupport", 1, &Doze::isSupport},
    {"iDZ_Enable", 0, &Doze::enable},
    {"iDZ_Disable", 0, &Doze::disable},
    {"iDZ_Wake", 0, &Doze::wake},
    {"iDZ_Sleep", 0, &Doze::sleep},
    {"iDZ_Sound", 1, &Doze::sound},
    {"iDZ_Screen", 1, &Doze::screen},
    {"iDZ_CheckReboot", 1, &Doze::checkReboot},
};

}  // namespace

void AddDozeMethods(MethodTable& table) {
  AddMethods(table, std::make_shared<Doze>(), kDozeMethods);
}

}  // namespace sim
