// pylix_fake_provider.exe: the fake as a local server, started by COM
// ("-Embedding") or, like the real service provider, from its path with no
// argument. Like the real one it keeps the presence event and the data-ready
// mutex in existence while it serves. "-RegServer" / "-UnregServer" register it.
//
// Started from its path, it can stand in for providers that misbehave, as
// the environment variable PYLIX_FAKE_PROVIDER_BEHAVIOUR (inherited from the
// caller that starts it) says:
//   "silent"          runs without ever showing its presence (for 5 minutes)
//   "exit CODE MS"    ends with exit code CODE after MS milliseconds, unseen
//   "delay MS"        serves only after MS milliseconds (a slow start)
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "automation/class_factory.h"
#include "automation/local_server.h"
#include "automation/registration.h"
#include "provider/presence.h"
#include "tests/fake_provider/fake_service.h"
#include "tests/support/fake_provider.h"
#include "win/owners.h"

namespace {

// How long a stopping server waits for its clients to release their objects,
// so that xQuit's own answer gets back; a client that died never releases.
constexpr DWORD kReleaseGraceMs = 5000;
constexpr DWORD kReleasePollMs = 10;

bool HasSwitch(const char* commandLine, const char* name) {
  for (const char* prefix : {"-", "/"}) {
    const char* found = std::strstr(commandLine, (std::string(prefix) + name).c_str());
    if (found) return true;
  }
  return false;
}

void CountThisStart() {
  win::UniqueHandle counter(::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, fake::kStartCounterName));
  if (counter) ::ReleaseSemaphore(counter.get(), 1, nullptr);
}

void WaitForClientsToLetGo() {
  for (DWORD waited = 0; automation::LiveObjects() > 0 && waited < kReleaseGraceMs;
       waited += kReleasePollMs) {
    ::Sleep(kReleasePollMs);
  }
}

constexpr DWORD kSilentLifeMs = 5 * 60 * 1000;

// What PYLIX_FAKE_PROVIDER_BEHAVIOUR asks of a start from the path: returns
// the exit code to end with before serving, or -1 to serve.
int Misbehave() {
  char behaviour[64] = {};
  if (!::GetEnvironmentVariableA("PYLIX_FAKE_PROVIDER_BEHAVIOUR", behaviour, sizeof behaviour)) {
    return -1;
  }
  unsigned long code = 0;
  unsigned long milliseconds = 0;
  if (std::strcmp(behaviour, "silent") == 0) {
    ::Sleep(kSilentLifeMs);
    return 0;
  }
  if (std::sscanf(behaviour, "exit %lu %lu", &code, &milliseconds) == 2) {
    ::Sleep(milliseconds);
    return static_cast<int>(code);
  }
  if (std::sscanf(behaviour, "delay %lu", &milliseconds) == 1) ::Sleep(milliseconds);
  return -1;
}

int Serve(bool fromPath) {
  CountThisStart();
  if (fromPath) {
    const int ended = Misbehave();
    if (ended >= 0) return ended;
  }
  win::ComApartment com;
  if (FAILED(com.result())) return 1;
  win::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return 1;
  automation::ClassFactory factory(fake::MakeFakeMethods([&stop] {
    ::SetEvent(stop.get());
    return ::GetCurrentProcessId();
  }));
  // Created only once the class is served: a caller that finds them creates
  // an object at once, and COM would start a second server for it otherwise.
  std::optional<provider::ReadyObjects> objects;
  const HRESULT hr = automation::ServeLocal(fake::kOutOfProcessClsid, &factory, stop.get(), [&] {
    if (!objects.emplace().held()) ::SetEvent(stop.get());
  });
  const bool served = SUCCEEDED(hr) && objects && objects->held();
  objects.reset();
  WaitForClientsToLetGo();
  return served ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (HasSwitch(commandLine, "RegServer")) {
    return FAILED(fake::RegisterFakeProvider(fake::FakeVariant::OutOfProcess, automation::ModulePath()));
  }
  if (HasSwitch(commandLine, "UnregServer")) {
    return FAILED(fake::UnregisterFakeProvider(fake::FakeVariant::OutOfProcess));
  }
  return Serve(!HasSwitch(commandLine, "Embedding"));
}
