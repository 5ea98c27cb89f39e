// The simulator as the service provider: its registration, its serving
// process and the stop of a running one. What it serves is a board, a method
// table (SimulatedBoard, or another board behind the same plumbing).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"

namespace sim {

// Registers the class under the service's ProgID and EXEPATH, both naming
// this program; removes them again (EXEPATH only while it names this
// program). Each prints one line and returns the exit code.
int RegisterServer();
int UnregisterServer();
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
