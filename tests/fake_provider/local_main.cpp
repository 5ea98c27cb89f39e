// pylix_fake_provider.exe: the fake as a local server, started by COM
// ("-Embedding") or, like the real service provider, from its path with no
// argument. Like the real one it keeps the presence event and the data-ready
// mutex in existence while it serves. "-RegServer" / "-UnregServer" register it.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "provider/presence.h"
#include "simulator/server/automation_server.h"
#include "tests/fake_provider/fake_service.h"
#include "tests/support/fake_provider/identity.h"
#include "tests/support/variants/variant_value.h"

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

// The class object, served to every client for the registration's lifetime.
class ClassRegistration {
 public:
  ClassRegistration(const CLSID& clsid, IClassFactory* factory)
      : hr_(::CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_)) {}
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  ~ClassRegistration() {
    if (SUCCEEDED(hr_)) ::CoRevokeClassObject(cookie_);
  }
  HRESULT status() const { return hr_; }

 private:
  DWORD cookie_ = 0;
  HRESULT hr_;
};

void CountThisStart() {
  win::UniqueHandle counter(
      ::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, testing_support::kStartCounterName));
  if (counter) ::ReleaseSemaphore(counter.get(), 1, nullptr);
}

void WaitForClientsToLetGo() {
  for (DWORD waited = 0; server::LiveObjects() > 0 && waited < kReleaseGraceMs;
       waited += kReleasePollMs) {
    ::Sleep(kReleasePollMs);
  }
}

int Serve() {
  CountThisStart();
  win::ComApartment com;
  if (FAILED(com.result())) return 1;
  win::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return 1;
  server::ClassFactory factory(fake::MakeFakeMethods([&stop] {
    ::SetEvent(stop.get());
    return ::GetCurrentProcessId();
  }));
  ClassRegistration registration(testing_support::kOutOfProcessClsid, &factory);
  if (FAILED(registration.status())) return 1;
  {
    // Created only once the class is served: a caller that finds them creates
    // an object at once, and COM would start a second server for it otherwise.
    provider::ReadyObjects objects;
    if (!objects.held()) return 1;
    ::WaitForSingleObject(stop.get(), INFINITE);
  }
  WaitForClientsToLetGo();
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (HasSwitch(commandLine, "RegServer")) {
    return FAILED(testing_support::RegisterFakeProvider(testing_support::FakeVariant::OutOfProcess,
                                                        server::ModulePath()));
  }
  if (HasSwitch(commandLine, "UnregServer")) {
    return FAILED(
        testing_support::UnregisterFakeProvider(testing_support::FakeVariant::OutOfProcess));
  }
  return Serve();
}
