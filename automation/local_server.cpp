/*
 * Keeps a class object registered with COM while the calling thread waits for an event; a local
 * object holds the registration, so leaving the function by a return or an exception revokes it.
 */
#include "automation/local_server.h"

namespace automation {
namespace {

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
  HRESULT result() const { return hr_; }

 private:
  // Must stay declared before hr_: members are initialised in this order, and hr_'s initialiser
  // writes the cookie, which a later initialiser would reset to 0.
  DWORD cookie_ = 0;
  HRESULT hr_;
};

}  // namespace

HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop,
                   const std::function<void()>& onRegistered) {
  const ClassRegistration registration(clsid, factory);
  if (FAILED(registration.result())) return registration.result();
  if (onRegistered) onRegistered();
  ::WaitForSingleObject(stop, INFINITE);
  return S_OK;
}

}  // namespace automation
