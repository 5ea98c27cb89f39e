/*
 * Drives the fake service over IDispatch and turns failures into exceptions that name the step.
 * Control methods pack their parameters into Variants and go through one helper, which looks up
 * the DISPID, reverses the arguments and invokes. Answers are checked for their VARIANT type
 * before a union member is read. COM must already be initialised on the calling thread. Stopping
 * the servers builds on the same object: ask it to quit, release it, then wait for its process.
 */
#include "tests/support/fake_provider/control.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "provider/presence.h"

namespace testing_support {
namespace {

constexpr DWORD kServerExitTimeoutMs = 10000;
constexpr int kMaxStopAttempts = 5;

// For E_FAIL the text ends in "failed with 0x80004005"; those ten characters and the NUL fit the
// buffer.
[[noreturn]] void Fail(const std::string& what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  throw std::runtime_error("fake provider: " + what + " failed with " + code);
}

Variant IntArray(const std::vector<int32_t>& values) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_I4, 1, &bound);
  if (!array) Fail("SafeArrayCreate", E_OUTOFMEMORY);
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  // The array then simply has no elements.
  if (!values.empty()) std::memcpy(array->pvData, values.data(), values.size() * sizeof(int32_t));
  return Variant::Array(VT_I4, array);
}

Variant ByteArray(const std::vector<uint8_t>& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  if (!array) Fail("SafeArrayCreate", E_OUTOFMEMORY);
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return Variant::Array(VT_UI1, array);
}

// Keeps the low byte of each character, which suits ASCII names; U+0141 would come out as "A".
std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

win::ComPtr<IDispatch> Create(const CLSID& clsid, DWORD context) {
  win::ComPtr<IDispatch> object;
  HRESULT hr = ::CoCreateInstance(clsid, nullptr, context, IID_IDispatch, object.putVoid());
  if (FAILED(hr)) Fail("creating the fake's object", hr);
  return object;
}

}  // namespace

FakeControl::FakeControl(DWORD context) {
  CLSID clsid;
  // The registry decides which build the ProgID names, so the same context can reach either one.
  HRESULT hr = ::CLSIDFromProgID(provider::kServiceProgId, &clsid);
  if (FAILED(hr)) Fail("CLSIDFromProgID", hr);
  object_ = Create(clsid, context);
}

FakeControl FakeControl::OutOfProcess() {
  // Goes by the executable's own class, so the ProgID's current registration plays no part.
  return FakeControl(Create(kOutOfProcessClsid, CLSCTX_LOCAL_SERVER));
}

DISPID FakeControl::dispidOf(const std::string& method) {
  std::wstring name(method.begin(), method.end());
  LPOLESTR names[] = {&name[0]};
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid);
  if (FAILED(hr)) Fail("looking up " + method, hr);
  return dispid;
}

Variant FakeControl::call(const wchar_t* method, std::vector<Variant> arguments) {
  // Looked up on each call, so an unknown name throws before anything is invoked.
  DISPID dispid = dispidOf(Narrow(method));
  // DISPPARAMS holds the last argument first.
  std::vector<VARIANT> reversed;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    // These are shallow copies: clearing them would free strings and arrays that the Variants
    // still own.
    reversed.push_back(argument->get());  // Borrowed: `arguments` keeps ownership.
  }
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                    static_cast<UINT>(reversed.size()), 0};
  Variant result;
  // No EXCEPINFO is requested, so a failure reports only its HRESULT.
  HRESULT hr = object_->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                               result.addr(), nullptr, nullptr);
  if (FAILED(hr)) Fail(Narrow(method), hr);
  return result;
}

void FakeControl::script(const std::string& method, const ScriptedAnswer& answer) {
  // The order is fixed by position, so absent references or an absent reply still take their place
  // as an empty Variant. A reply that is present but has no bytes goes as an array of zero
  // elements, which differs from no reply.
  call(kScriptMethod,
       {Variant::Text(std::wstring(method.begin(), method.end())), answer.result,
        Variant::Int(answer.failure),
        answer.references.empty() ? Variant() : IntArray(answer.references),
        answer.reply ? ByteArray(*answer.reply) : Variant(), Variant::Text(answer.exceptionSource),
        Variant::Text(answer.exceptionDescription), Variant::Int(answer.exceptionCode)});
}

std::vector<std::string> FakeControl::log() {
  Variant text = call(kLogMethod);
  if (text.get().vt != VT_BSTR) Fail("xLog's answer", DISP_E_TYPEMISMATCH);
  std::istringstream lines(
      Narrow(std::wstring(text.get().bstrVal, ::SysStringLen(text.get().bstrVal))));
  std::vector<std::string> log;
  // "a\nb\n" gives two lines, and an empty text gives none.
  for (std::string line; std::getline(lines, line);) log.push_back(line);
  return log;
}

void FakeControl::expectOnly(const std::vector<std::string>& methods) {
  std::wstring names;
  for (const std::string& method : methods)
    names += std::wstring(method.begin(), method.end()) + L" ";
  // {"A", "B"} is sent as "A B ", with a space after the last name too.
  call(kExpectMethod, {Variant::Text(names)});
}

void FakeControl::reset() { call(kResetMethod); }

long FakeControl::otherObjectsAlive() {
  Variant live = call(kLiveObjectsMethod);
  if (live.get().vt != VT_I4) Fail("xLiveObjects' answer", DISP_E_TYPEMISMATCH);
  // The count includes the object behind this control: 3 alive means 2 others.
  return live.get().lVal - 1;
}

DWORD FakeControl::quit() {
  Variant id = call(kQuitMethod);
  if (id.get().vt != VT_UI4) Fail("xQuit's answer", DISP_E_TYPEMISMATCH);
  return id.get().ulVal;
}

void StopRunningFakes() {
  // The event is checked before connecting, because creating the object would start a server when
  // none runs. Each round stops one server.
  for (int attempt = 0; attempt < kMaxStopAttempts && provider::PresenceEventExists(); ++attempt) {
    FakeControl control = FakeControl::OutOfProcess();
    // The process is opened while the control still holds its object. After the release the server
    // may exit at once, and its id could then be gone or belong to another process.
    win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, control.quit()));
    control.release();
    // Without a process handle there is nothing to wait for, and the loop's condition decides
    // whether to try again.
    if (process && ::WaitForSingleObject(process.get(), kServerExitTimeoutMs) != WAIT_OBJECT_0) {
      Fail("waiting for the fake's local server to exit", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
  }
  if (provider::PresenceEventExists()) {
    throw std::runtime_error(
        "fake provider: the presence event outlives every fake: "
        "another service provider runs");
  }
}

}  // namespace testing_support
