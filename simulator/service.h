// The simulator as the service provider: its registration, its serving
// process and the stop of a running one. What it serves is a board, a method
// table (SimulatedBoard, or another board behind the same plumbing).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"

namespace sim {

// A recording to serve in place of the simulated board.
struct ReplaySetting {
  std::string path;     // Full path.
  bool timing = false;  // Each call takes its recorded duration.
};

// Registers the class under the service's ProgID and EXEPATH, both naming
// this program, and the replay it serves from then on (none: the simulated
// board); removes them again (EXEPATH only while it names this program).
// A recording that cannot be replayed is refused before anything is written.
// Each prints one line and returns the exit code.
int RegisterServer(const std::optional<ReplaySetting>& replay);
int UnregisterServer();

// The replay that /regserver stored, if any.
std::optional<ReplaySetting> RegisteredReplay();
// The board of `replay`, or null after one line on standard error that names
// the file and what is wrong with it.
std::shared_ptr<const automation::MethodTable> LoadReplay(const ReplaySetting& replay);
// `path` made absolute, as the serving copy and the registry need it.
std::string FullPath(const std::string& path);
// Tells a running simulator to stop and waits until its process is gone.
int StopRunning();

// Serves `board` in this process until StopRunning: the presence event, the
// class object, then after `readyDelayMs` the data-ready mutex.
int Serve(std::shared_ptr<const automation::MethodTable> board, DWORD readyDelayMs);

// Starts this program again with `arguments` and the detached copy's marker,
// holding none of this process's standard or inherited handles, and returns
// once the copy (or another simulator) serves with its data ready.
int ServeDetached(const std::vector<std::string>& arguments, DWORD readyDelayMs);

// Marks the detached copy's command line; not for users.
inline constexpr char kDetachedArgument[] = "--detached";

}  // namespace sim
