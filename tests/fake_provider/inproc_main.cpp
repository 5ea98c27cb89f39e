// pylix_fake_provider.dll: the fake as an in-process server. Every object of
// the process shares one recorder, so a test and the library that it drives
// see the same log. Nothing here creates the service's named objects: a test
// of this build creates them itself.
#include <windows.h>
#include <olectl.h>

#include "automation/class_factory.h"
#include "automation/registration.h"
#include "tests/fake_provider/fake_service.h"
#include "tests/support/fake_provider/identity.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

automation::ClassFactory& Factory() {
  // Nothing to stop in process: xQuit answers 0.
  static automation::ClassFactory factory(fake::MakeFakeMethods([] { return DWORD{0}; }));
  return factory;
}

}  // namespace

// NOTE: the system headers declare the four entry points without dllexport;
// exporting them is what an in-process server's DLL is for.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
#endif

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, testing_support::kInProcessClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return Factory().QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  return automation::LiveObjects() == 0 ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  return testing_support::RegisterFakeProvider(
      testing_support::FakeVariant::InProcess,
      automation::ModulePath(reinterpret_cast<HMODULE>(&__ImageBase)));
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  return testing_support::UnregisterFakeProvider(testing_support::FakeVariant::InProcess);
}
