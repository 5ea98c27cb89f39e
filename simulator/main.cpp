// pylix_simulator: a simulated service provider. An out-of-process automation
// server that publishes the simulated board, or a recording of a board, under
// the service's ProgID.
//
//   pylix_simulator /regserver [/replay FILE [--timing]]
//                                  register the class, the ProgID and EXEPATH,
//                                  and what is served: the simulated board or FILE
//   pylix_simulator /unregserver   remove the class, the ProgID, EXEPATH and the replay
//   pylix_simulator /stop          stop a running simulator and wait for it
//   pylix_simulator [-Embedding] [--ready-delay-ms N] [/replay FILE [--timing]]
//                                  serve until stopped: FILE, or what /regserver registered
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
  std::fprintf(
      stderr,
      "usage: pylix_simulator [/regserver [/replay FILE [--timing]] | /unregserver | /stop |\n"
      "                        [-Embedding] [--ready-delay-ms N] [/replay FILE [--timing]]]\n");
  return 2;
}

enum class Command { Serve, Register, Unregister, Stop };

}  // namespace

int main(int argc, char** argv) {
  Command command = Command::Serve;
  DWORD readyDelayMs = kDefaultReadyDelayMs;
  bool detached = false;
  std::optional<std::string> replayFile;
  bool timing = false;
  std::vector<std::string> serveArguments;  // What the detached copy is given.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const Command named = Is(argument, "regserver")     ? Command::Register
                          : Is(argument, "unregserver") ? Command::Unregister
                          : Is(argument, "stop")        ? Command::Stop
                                                        : Command::Serve;
    if (named != Command::Serve) {
      if (command != Command::Serve) return Usage();
      command = named;
    } else if (std::strcmp(argument, sim::kDetachedArgument) == 0) {
      detached = true;
    } else if (Is(argument, "Embedding")) {  // Started by COM: serve as usual.
      serveArguments.push_back("-Embedding");
    } else if (Is(argument, "replay") && i + 1 < argc && !replayFile) {
      replayFile = argv[++i];
    } else if (std::strcmp(argument, "--timing") == 0) {
      timing = true;
    } else if (std::strcmp(argument, "--ready-delay-ms") == 0 && i + 1 < argc) {
      char* end = nullptr;
      readyDelayMs = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0') return Usage();
      serveArguments.push_back("--ready-delay-ms");
      serveArguments.push_back(std::to_string(readyDelayMs));
    } else {
      return Usage();
    }
  }
  if (timing && !replayFile) return Usage();
  std::optional<sim::ReplaySetting> replay;
  if (replayFile) replay = sim::ReplaySetting{sim::FullPath(*replayFile), timing};

  switch (command) {
    case Command::Register:
      return sim::RegisterServer(replay);
    case Command::Unregister:
      return replay ? Usage() : sim::UnregisterServer();
    case Command::Stop:
      return replay ? Usage() : sim::StopRunning();
    case Command::Serve:
      break;
  }
  // What the registration says is served unless the command line names a
  // recording; the copy that serves is told explicitly.
  if (!replay && !detached) replay = sim::RegisteredReplay();
  std::shared_ptr<const automation::MethodTable> board;
  if (replay) {
    board = sim::LoadReplay(*replay);
    if (!board) return 1;
    serveArguments.insert(serveArguments.end(), {"/replay", replay->path});
    if (replay->timing) serveArguments.push_back("--timing");
  }
  return detached ? sim::Serve(board ? board : sim::SimulatedBoard(), readyDelayMs)
                  : sim::ServeDetached(serveArguments, readyDelayMs);
}
