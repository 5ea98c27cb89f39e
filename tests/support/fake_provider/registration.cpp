#include "tests/support/fake_provider/identity.h"

#include "provider/service_names.h"
#include "simulator/server/automation_server.h"

namespace testing_support {

HRESULT RegisterFakeProvider(FakeVariant variant, const std::wstring& modulePath) {
  UnregisterFakeProvider(variant);
  return server::RegisterClass(ClsidOf(variant), provider::kServiceProgId,
                               variant == FakeVariant::InProcess ? server::ServerKind::InprocServer
                                                                 : server::ServerKind::LocalServer,
                               modulePath);
}

HRESULT UnregisterFakeProvider(FakeVariant variant) {
  return server::UnregisterClass(ClsidOf(variant), provider::kServiceProgId);
}

}  // namespace testing_support
