/*
 * Passes a variant's CLSID and server kind on to the automation helpers, both variants under the
 * same ProgID.
 */
#include "tests/support/fake_provider/identity.h"

#include "automation/registration.h"
#include "provider/service_names.h"

namespace testing_support {

HRESULT RegisterFakeProvider(FakeVariant variant, const std::wstring& modulePath) {
  // The result is dropped, so a failed removal does not stop the registration; the caller sees
  // just the HRESULT of the second call.
  UnregisterFakeProvider(variant);
  return automation::RegisterClass(ClsidOf(variant), provider::kServiceProgId,
                                   variant == FakeVariant::InProcess
                                       ? automation::ServerKind::InprocServer
                                       : automation::ServerKind::LocalServer,
                                   modulePath);
}

HRESULT UnregisterFakeProvider(FakeVariant variant) {
  return automation::UnregisterClass(ClsidOf(variant), provider::kServiceProgId);
}

}  // namespace testing_support
