// Processes of the test's own prefix watched, counted and stopped, as the
// reliability tests need them.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/owners.h"

namespace testing_support {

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
