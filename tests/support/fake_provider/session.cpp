/*
 * Sets the fake up as the service for one test and takes it down again. A session registers the
 * local server and stops running copies, then either puts the DLL under the same ProgID or
 * connects to the local server, waits for the data-ready mutex and resets the fake. Failed set-up
 * steps throw through Require, while the session's destructor reports to GoogleTest.
 */
#include "tests/support/fake_provider/session.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "automation/registration.h"
#include "provider/service_names.h"
#include "win/owners.h"

namespace testing_support {
namespace {

constexpr DWORD kReadyTimeoutMs = 30000;
constexpr DWORD kServerExitTimeoutMs = 10000;
constexpr DWORD kPollMs = 20;

void Require(HRESULT hr, const std::string& what) {
  if (SUCCEEDED(hr)) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  throw std::runtime_error(what + " failed with " + code);
}

// Turns each char into one wchar_t without a code page, so the text must be plain ASCII.
std::wstring Widened(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

void NoProviderRunning() {
  Require(RegisterFakeProvider(FakeVariant::OutOfProcess, BesideThisProgram(kOutOfProcessFileName)),
          "registering the fake's local server");
  StopRunningFakes();
}

FakeProviderSession::FakeProviderSession(FakeVariant variant) {
  NoProviderRunning();
  if (variant == FakeVariant::InProcess) {
    Require(RegisterFakeProvider(variant, BesideThisProgram(kInProcessFileName)),
            "registering the fake's DLL");
    objects_.emplace();
    if (!objects_->held()) throw std::runtime_error("creating the service's named objects failed");
    control_.emplace(CLSCTX_INPROC_SERVER);
  } else {
    control_.emplace(FakeControl::OutOfProcess());
  }
  // Counts sleeps, not clock time: 1500 sleeps of 20 ms, with a last look at the mutex before
  // giving up at 30000.
  for (DWORD waited = 0; !provider::DataReadyMutexExists(); waited += kPollMs) {
    if (waited >= kReadyTimeoutMs) throw std::runtime_error("the fake never became ready");
    ::Sleep(kPollMs);
  }
  // Resets the fake itself through the arrow; control_.reset() would let go of the control.
  control_->reset();
}

FakeProviderSession::~FakeProviderSession() {
  if (!control_) return;
  try {
    win::UniqueHandle process;
    // The handle is opened before the control is let go and still names the process after it
    // exits. An id of 0 skips the wait.
    if (DWORD id = control_->quit()) process.reset(::OpenProcess(SYNCHRONIZE, FALSE, id));
    control_.reset();
    if (process) {
      EXPECT_EQ(::WaitForSingleObject(process.get(), kServerExitTimeoutMs), WAIT_OBJECT_0)
          << "the fake's local server did not exit";
    }
  } catch (const std::exception& failure) {
    // An exception leaving a destructor would end the whole test program, so it becomes a test
    // failure.
    ADD_FAILURE() << "stopping the fake: " << failure.what();
  }
}

ExePathSetting::ExePathSetting(const std::wstring& path) {
  Require(automation::WriteMachineString(Widened(provider::kServiceRegistryKey).c_str(),
                                         Widened(provider::kExePathValue).c_str(), path),
          "writing EXEPATH");
}

ExePathSetting::~ExePathSetting() {
  win::UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, provider::kServiceRegistryKey, 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS) {
    ::RegDeleteValueA(key.get(), provider::kExePathValue);
  }
}

// When the name already exists, CreateSemaphoreA opens that semaphore and ignores the initial
// count of 0, hence the drain below.
StartCounter::StartCounter() : semaphore_(::CreateSemaphoreA(nullptr, 0, 1000, kStartCounterName)) {
  if (!semaphore_) throw std::runtime_error("creating the start counter failed");
  take();  // Starts before this counter do not count.
}

// Each wait that succeeds lowers the semaphore by one, so counting also clears it: after three
// starts this returns 3, then 0.
int StartCounter::take() {
  int starts = 0;
  while (::WaitForSingleObject(semaphore_.get(), 0) == WAIT_OBJECT_0) ++starts;
  return starts;
}

}  // namespace testing_support
