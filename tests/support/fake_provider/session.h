// The recording fake set up as the service for tests of the real DLL: its
// session, the "EXEPATH" value that names it, and a count of its starts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "provider/presence.h"
#include "tests/support/fake_provider/control.h"
#include "tests/support/fake_provider/identity.h"
#include "win/owners.h"

namespace testing_support {

// The fake registered as the service, running and ready, with no other copy
// running: the in-process build with the service's named objects held here,
// or the local server started by COM, which creates them. On destruction the
// local server is stopped, and the test fails when it does not exit.
// Setting up throws std::runtime_error naming the step that failed.
class FakeProviderSession {
 public:
  explicit FakeProviderSession(FakeVariant variant);
  FakeProviderSession(const FakeProviderSession&) = delete;
  FakeProviderSession& operator=(const FakeProviderSession&) = delete;
  ~FakeProviderSession();

  FakeControl& control() { return *control_; }
  // The test ended the local server itself (a provider that stops in the
  // middle): the control is let go, and nothing is stopped on destruction.
  void forgetEndedServer() { control_.reset(); }

 private:
  std::optional<provider::ReadyObjects> objects_;  // For the in-process build.
  std::optional<FakeControl> control_;
};

// Registers the local server as the service and stops any running copy, so
// that the next call into the library finds no provider.
void NoProviderRunning();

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
