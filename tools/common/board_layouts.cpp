/*
 * Maps a layout choice between its text and its enum value through one table, and settles Auto
 * from the provider's CPU record. ProviderIsSimulator fetches that record and hands it to
 * NamesSimulator; Resolve takes the answer as a bool and makes no provider call itself.
 */
#include "tools/common/board_layouts.h"

#include <cstring>

#include "pylix.h"
#include "pylix_simulated_board.h"

namespace tools {

namespace {

struct Named {
  const char* name;
  Layouts layouts;
};

const Named kNames[] = {
    {"auto", Layouts::Auto},
    {"simulated", Layouts::Simulated},
    {"raw", Layouts::Raw},
};

}  // namespace

bool ParseLayouts(const std::string& text, Layouts* layouts) {
  for (const Named& named : kNames) {
    if (text == named.name) {
      *layouts = named.layouts;
      return true;
    }
  }
  return false;
}

const char* LayoutsName(Layouts layouts) {
  for (const Named& named : kNames) {
    if (named.layouts == layouts) return named.name;
  }
  return "?";
}

bool NamesSimulator(const void* cpuStaticInfo) {
  PYLIX_SIM_CPU_STATIC_INFO info;
  // Copied rather than cast, because the caller's bytes, such as ProviderIsSimulator's char array,
  // need not be aligned for the struct.
  std::memcpy(&info, cpuStaticInfo, sizeof info);
  // The name must fill its field up to a NUL exactly as the simulator writes it.
  return std::strncmp(info.name, PYLIX_SIM_CPU_NAME, sizeof info.name) == 0;
}

bool ProviderIsSimulator() {
  unsigned char info[PYLIX_CPU_STATIC_INFO_SIZE] = {};
  SPAPI_CPU_GetCpuStaticInfo(info);
  return NamesSimulator(info);
}

Layouts Resolve(Layouts choice, bool providerIsSimulator) {
  if (choice != Layouts::Auto) return choice;
  return providerIsSimulator ? Layouts::Simulated : Layouts::Raw;
}

}  // namespace tools
