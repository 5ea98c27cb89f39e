// pylix.h from C++98 (built with -std=c++98 -pedantic-errors -Werror): the
// declarations have C linkage and need nothing newer.
#include <pylix.h>
#include <pylix_simulated_board.h>

namespace {

// A C++ caller's view of the one-byte boolean result.
bool ItemSupported(UINT32 item) { return SPAPI_CheckItemSupport(item) != 0; }

}  // namespace

int HeaderCxx98Calls() {
  UINT32 level = 0;
  return ItemSupported(0) && TorqueGetLevel(&level) ? static_cast<int>(level) : -1;
}
