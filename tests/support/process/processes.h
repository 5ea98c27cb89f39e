// What the reliability tests against the real DLL share: the service
// provider set up as each test needs it (the fake's DLL, the fake's local
// server, the simulator), processes watched and stopped.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "provider/presence.h"
#include "tests/support/fake_provider/control.h"
#include "win/owners.h"

namespace testing_support {

using provider::PresenceEventExists;

// The fake's DLL registered as the service, and the service's named objects
// held here, so that the library finds a ready provider in this process.
class InProcessFake {
 public:
  InProcessFake();
  FakeControl& control() { return *control_; }

 private:
  provider::ReadyObjects objects_;
  std::optional<FakeControl> control_;
};

// The fake's local server registered as the service and running; stopped on
// destruction.
class OutOfProcessFake {
 public:
  OutOfProcessFake();
  OutOfProcessFake(const OutOfProcessFake&) = delete;
  OutOfProcessFake& operator=(const OutOfProcessFake&) = delete;
  ~OutOfProcessFake();
  FakeControl& control() { return *control_; }

 private:
  std::optional<FakeControl> control_;
};

// Ids of the running processes whose executable is `fileName`.
std::vector<DWORD> ProcessesNamed(const wchar_t* fileName);
// Terminates every process of each name, in the order given, and waits until
// they are gone; returns how many were terminated.
int KillProcessesNamed(std::initializer_list<const wchar_t*> fileNames);


// A job that every process started by its members' descendants joins too:
// counts the processes of one executable ever started inside it.
class ProcessLaunchWatch {
 public:
  ProcessLaunchWatch();
  ProcessLaunchWatch(const ProcessLaunchWatch&) = delete;
  ProcessLaunchWatch& operator=(const ProcessLaunchWatch&) = delete;
  ~ProcessLaunchWatch();

  // Starts `commandLine` inside the job.
  win::UniqueHandle start(const std::wstring& commandLine);
  // Processes of `fileName` started in the job so far.
  int startsOf(const wchar_t* fileName);

 private:
  // Opens every new process of the job as the job reports it, before a
  // short-lived one could be gone.
  void collect();

  win::UniqueHandle job_;
  win::UniqueHandle port_;
  std::mutex mutex_;
  std::vector<HANDLE> seen_;  // Kept open, so each can still be named.
  std::thread collector_;
};

}  // namespace testing_support
