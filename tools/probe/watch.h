// Watch mode: the same readings again and again, until a number of snapshots
// or Ctrl-C.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "win/owners.h"

namespace probe {

// Turns the first Ctrl-C (or Ctrl-Break) into a request to stop, for as long
// as it lives; a second one ends the process at once, as if no handler were
// installed.
class CtrlCStop {
 public:
  CtrlCStop();
  CtrlCStop(const CtrlCStop&) = delete;
  CtrlCStop& operator=(const CtrlCStop&) = delete;
  ~CtrlCStop();

  // Waits up to `ms`; true once Ctrl-C was pressed.
  bool requested(DWORD ms) const;

 private:
  static BOOL WINAPI OnCtrl(DWORD type);

  static HANDLE volatile s_event;
  win::UniqueHandle event_;
};

struct WatchPlan {
  uint32_t count = 0;          // Snapshots to take; 0 takes them until Ctrl-C.
  uint32_t intervalMs = 1000;  // From the start of one snapshot to the start of the next.
  bool jsonLines = false;      // Each snapshot a JSON document on a line of its own.
};

// Takes snapshots and shows them. On a console a text snapshot is drawn over
// the previous one; elsewhere snapshots follow one another, separated by a
// blank line (JSON documents by a line break). The first Ctrl-C (or
// Ctrl-Break) ends the watch once the current snapshot is shown; a second one
// ends the process at once, as if no handler were installed.
void Watch(const WatchPlan& plan, const std::string& title,
           const std::function<std::string()>& snapshot);

}  // namespace probe
