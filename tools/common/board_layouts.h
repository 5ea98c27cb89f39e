// Which layouts a tool decodes the service provider's records with. The
// records' layouts belong to the board's service provider; the only ones that
// pylix ships are its simulator's (pylix_simulated_board.h). A tool decodes
// fields only when the provider is the simulator, and otherwise shows counts,
// results and raw bytes.
#pragma once

#include <string>

namespace tools {

// The choice that --layouts names.
enum class Layouts {
  Auto,       // The simulated board's layouts when the provider is the simulator, else Raw.
  Simulated,  // Always the simulated board's layouts.
  Raw,        // Never decode: counts, results and raw record bytes.
};

// "auto", "simulated" or "raw"; false (and *layouts untouched) for any other text.
bool ParseLayouts(const std::string& text, Layouts* layouts);
const char* LayoutsName(Layouts layouts);

// Whether a CPU static information record (PYLIX_CPU_STATIC_INFO_SIZE bytes)
// holds the simulator's name, PYLIX_SIM_CPU_NAME, in its name field.
bool NamesSimulator(const void* cpuStaticInfo);

// Asks the provider for its CPU static information (SPAPI_CPU_GetCpuStaticInfo)
// and tells whether it names the simulator. A pylix failure propagates as
// pylix raises it.
bool ProviderIsSimulator();

// What `choice` comes to, Simulated or Raw, for a provider that is or is not
// the simulator.
Layouts Resolve(Layouts choice, bool providerIsSimulator);

}  // namespace tools
