// The tests' side of the fake: an object of the service's class, created as
// the library creates one, through which a test scripts the fake's answers,
// reads what the fake received and stops it.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_provider/identity.h"
#include "tests/support/process/start_process.h"
#include "tests/support/variants/variant_value.h"
#include "win/owners.h"

namespace testing_support {

// How one service method answers.
struct ScriptedAnswer {
  Variant result = Variant::Int(0);
  HRESULT failure = S_OK;  // When set, returned instead of everything else.
  // With failure DISP_E_EXCEPTION: the exception's source and description,
  // and its own code in the caller's EXCEPINFO.
  std::wstring exceptionSource, exceptionDescription;
  SCODE exceptionCode = 0;
  std::vector<int32_t> references;            // Left in its by-reference integer arguments.
  std::optional<std::vector<uint8_t>> reply;  // Stored in its by-reference VARIANT.
};

// Every failure throws std::runtime_error naming the step and the HRESULT, so
// a test that uses the control fails with that text.
class FakeControl {
 public:
  // Creates the object through the service's ProgID in `context`, which starts
  // the local server when it does not run.
  explicit FakeControl(DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
  // Connects to, or starts, the local server through its own class.
  static FakeControl OutOfProcess();

  void script(const std::string& method, const ScriptedAnswer& answer);
  // The service invocations recorded so far, one line each:
  // "iBREEZE_SetData(UI1[3] 01 02 00; I4 2; UI4 7)".
  std::vector<std::string> log();
  // Only `methods` may be called until the next reset; a call of another
  // fails with E_UNEXPECTED and shows in the log as "UNEXPECTED ...".
  void expectOnly(const std::vector<std::string>& methods);
  void reset();
  // The fake's objects alive besides this control's own.
  long otherObjectsAlive();
  DISPID dispidOf(const std::string& method);
  // Stops the local server once this control is released; its process id
  // (0 for the in-process build).
  DWORD quit();

  void release() { object_.reset(); }

 private:
  explicit FakeControl(win::ComPtr<IDispatch> object) : object_(std::move(object)) {}
  // Invokes `method` with `arguments` in the method's order.
  Variant call(const wchar_t* method, std::vector<Variant> arguments = {});

  win::ComPtr<IDispatch> object_;
};

// Stops every running local server of the fake and waits until each is gone.
// Throws when the presence event outlives them, i.e. another provider runs.
void StopRunningFakes();

}  // namespace testing_support
