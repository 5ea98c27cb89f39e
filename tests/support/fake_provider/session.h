// What the end-to-end tests share: COM on the test's threads, the fake
// provider set up as the service, the library's trace lines, the "EXEPATH"
// value and a count of the fake's starts.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "provider/presence.h"
#include "tests/support/fake_provider/control.h"
#include "tests/support/fake_provider/identity.h"
#include "win/owners.h"

namespace testing_support {

// The fake registered as the service and running: the in-process build with
// the service's named objects created here, or the local server started by
// COM, which creates them. Stopped (the local server gone) on destruction.
class FakeProviderSession {
 public:
  explicit FakeProviderSession(FakeVariant variant);
  FakeProviderSession(const FakeProviderSession&) = delete;
  FakeProviderSession& operator=(const FakeProviderSession&) = delete;
  ~FakeProviderSession();

  FakeControl& control() { return *control_; }

 private:
  std::optional<provider::ReadyObjects> objects_;  // For the in-process build.
  std::optional<FakeControl> control_;
};

// Registers the local server as the service and stops any running copy, so
// that the next call into the library finds no provider.
void NoProviderRunning();

using provider::DataReadyMutexExists;

// The library's trace lines ("Inv(...") on every thread while the capture
// lives, seen by a vectored handler as OutputDebugStringA raises them.
class TraceCapture {
 public:
  TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  ~TraceCapture();

  std::vector<std::string> take();

 private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers);
  static TraceCapture* active_;
  PVOID handler_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "EXEPATH" set to `path` for the owner's lifetime, then removed.
class ExePathSetting {
 public:
  explicit ExePathSetting(const std::wstring& path);
  ExePathSetting(const ExePathSetting&) = delete;
  ExePathSetting& operator=(const ExePathSetting&) = delete;
  ~ExePathSetting();
};

// Counts the local server's starts while it lives (see kStartCounterName).
class StartCounter {
 public:
  StartCounter();
  // Starts since the last take.
  int take();

 private:
  win::UniqueHandle semaphore_;
};

}  // namespace testing_support
