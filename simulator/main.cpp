// pylix_simulator: a simulated service provider. An out-of-process automation
// server that publishes the simulated board under the service's ProgID.
//
//   pylix_simulator /regserver     register the class, the ProgID and EXEPATH
//   pylix_simulator /unregserver   remove the class, the ProgID and EXEPATH
//   pylix_simulator /stop          stop a running simulator and wait for it
//   pylix_simulator [-Embedding] [--ready-delay-ms N]   serve until stopped
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "simulator/service.h"
#include "simulator/simulated_board.h"

namespace {

constexpr DWORD kDefaultReadyDelayMs = 1000;

bool Is(const char* argument, const char* name) {
  return (argument[0] == '/' || argument[0] == '-') && _stricmp(argument + 1, name) == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: pylix_simulator [/regserver | /unregserver | /stop | "
               "[-Embedding] [--ready-delay-ms N]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD readyDelayMs = kDefaultReadyDelayMs;
  bool detached = false;
  std::vector<std::string> serveArguments;  // What the detached copy is given.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (Is(argument, "regserver")) return sim::RegisterServer();
    if (Is(argument, "unregserver")) return sim::UnregisterServer();
    if (Is(argument, "stop")) return sim::StopRunning();
    if (std::strcmp(argument, sim::kDetachedArgument) == 0) {
      detached = true;
      continue;
    }
    if (Is(argument, "Embedding")) {  // Started by COM: serve as usual.
      serveArguments.push_back("-Embedding");
      continue;
    }
    if (std::strcmp(argument, "--ready-delay-ms") == 0 && i + 1 < argc) {
      char* end = nullptr;
      readyDelayMs = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0') return Usage();
      serveArguments.push_back("--ready-delay-ms");
      serveArguments.push_back(std::to_string(readyDelayMs));
      continue;
    }
    return Usage();
  }
  return detached ? sim::Serve(sim::SimulatedBoard(), readyDelayMs)
                  : sim::ServeDetached(serveArguments, readyDelayMs);
}
