// The recording fake of the service provider: what its two builds, the
// in-process DLL and the local-server executable, and the tests that drive
// them agree on.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

enum class FakeVariant { InProcess, OutOfProcess };

// Each build has a class of its own, so that registering one never leaves the
// other's server key behind under the same class identifier.
// {6D7BB4A1-C8D7-41EF-A724-6569F9C52D80}
inline constexpr CLSID kInProcessClsid = {
    0x6d7bb4a1, 0xc8d7, 0x41ef, {0xa7, 0x24, 0x65, 0x69, 0xf9, 0xc5, 0x2d, 0x80}};
// {BE41BC17-E9FB-4D8A-A012-2793A8207D15}
inline constexpr CLSID kOutOfProcessClsid = {
    0xbe41bc17, 0xe9fb, 0x4d8a, {0xa0, 0x12, 0x27, 0x93, 0xa8, 0x20, 0x7d, 0x15}};

inline const CLSID& ClsidOf(FakeVariant variant) {
  return variant == FakeVariant::InProcess ? kInProcessClsid : kOutOfProcessClsid;
}

// File names of the two builds, which sit beside the tests.
inline constexpr wchar_t kInProcessFileName[] = L"pylix_fake_provider.dll";
inline constexpr wchar_t kOutOfProcessFileName[] = L"pylix_fake_provider.exe";

// Control methods, on the same object as the service methods; the leading "x"
// keeps them apart from every service method name.
//   xScript(method, result, failure, references, reply[, source, description,
//       code]): how `method` answers from now on. result: the VARIANT it
//       returns; failure: an HRESULT it fails with instead (0: none);
//       references: VT_EMPTY, or a VT_I4 array of values left in its
//       by-reference integer arguments in their order; reply: VT_EMPTY, or a
//       VT_UI1 array stored in its by-reference VARIANT; source, description
//       and code: the exception's texts and code for a failure
//       DISP_E_EXCEPTION.
//   xLog(): every service invocation so far, one line each.
//   xExpect(methods): only the service methods named (separated by spaces) may
//       be called from now on; a call of another is logged as
//       "UNEXPECTED method(...)" and fails with E_UNEXPECTED.
//   xReset(): forgets scripts, expectations and log.
//   xLiveObjects(): the fake's objects alive now, the caller's own included.
//   xQuit(): the local server stops once its last object is released and
//       returns its process id; the DLL returns 0.
inline constexpr wchar_t kScriptMethod[] = L"xScript";
inline constexpr wchar_t kLogMethod[] = L"xLog";
inline constexpr wchar_t kExpectMethod[] = L"xExpect";
inline constexpr wchar_t kResetMethod[] = L"xReset";
inline constexpr wchar_t kLiveObjectsMethod[] = L"xLiveObjects";
inline constexpr wchar_t kQuitMethod[] = L"xQuit";

// A failure a script may give that ends the fake's process during the call,
// as a provider that stops in the middle: use it with the local server only.
inline constexpr HRESULT kEndProcessFailure = static_cast<HRESULT>(0x8004DEADL);

// A semaphore that a test may create; every start of the local server
// releases it once, so the test counts the starts.
inline constexpr char kStartCounterName[] = "PYLIX_FAKE_PROVIDER_STARTS";

// Makes the service's ProgID name `variant`, served from `modulePath`.
HRESULT RegisterFakeProvider(FakeVariant variant, const std::wstring& modulePath);
HRESULT UnregisterFakeProvider(FakeVariant variant);

}  // namespace testing_support
