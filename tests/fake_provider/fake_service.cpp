/*
 * Builds the method table behind the fake's automation object. The service methods all lead to one
 * Recorder, which logs the call and then answers from the script stored under the method's name,
 * or with a plain 0 when there is none. Control methods store scripts, restrict which service
 * methods may be called, and return the log or clear everything, so a test scripts first, calls
 * next and reads the log last. The table's functions share ownership of the Recorder, which
 * therefore lives as long as they do, and its mutex guards all its state. Refusals and scripted
 * failures travel as a thrown MethodFailure.
 */
#include "tests/fake_provider/fake_service.h"

#include <oleauto.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_provider/identity.h"
#include "tests/support/variants/variant_text.h"
#include "tests/support/variants/variant_value.h"
#include "win/owners.h"

namespace fake {
namespace {

using automation::MethodCall;
using automation::MethodFailure;
using automation::MethodTable;
// The fake's identity, its control methods and VARIANT values, which the
// tests' side shares.
using namespace testing_support;

// Every method of the service provider's automation object.
constexpr const char* kServiceMethods[] = {
    "iBREEZE_GetData",
    "iBREEZE_SetData",
    "iGetList",
    "iActivateDataPolling",
    "iGetItemData",
    "iCheckItemSupport",
    "iSENSOR_GetData",
    "iSENSOR_SetData",
    "iSENSOR_GetStatus",
    "iCPU_GetCpuStaticInfo",
    "iCPU_GetCpuDynamicInfo",
    "iOC_GetData",
    "iOC_SetData",
    "iKICK_GetData",
    "iKICK_SetData",
    "iChime_Init",
    "iChime_IsSupport",
    "iChime_GetStatus",
    "iChime_GetInfo",
    "iChime_SetStatus",
    "iChime_GetPlayStatus",
    "iChime_SetPlayStatus",
    "iChime_GetTimeSetting",
    "iChime_SetTimeSetting",
    "iTQ_Init",
    "iTQ_GetLevel",
    "iTQ_SetLevel",
    "iTQ_IsSupport",
    "iTQ_CheckOC",
    "iTQ_CheckReboot",
    "iDZ_Init",
    "iDZ_IsSupport",
    "iDZ_Enable",
    "iDZ_Disable",
    "iDZ_Wake",
    "iDZ_Sleep",
    "iDZ_Sound",
    "iDZ_Screen",
    "iDZ_CheckReboot",
    "iHS_IsSupport",
    "iHS_Wake",
    "iHS_Sleep",
    "iHS_CheckReboot",
};

// Cuts each wide character to one char, so it suits ASCII names only.
std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

struct Script {
  // The defaults are also the answer of an unscripted method: success, a VT_I4 of 0 and nothing
  // written back.
  Script() : result(Variant::Int(0)) {}
  Variant result;
  HRESULT failure = S_OK;
  std::wstring exceptionSource, exceptionDescription;
  SCODE exceptionCode = 0;
  // Values for the by-reference integer arguments, used up in slot order.
  std::vector<int32_t> references;
  // Optional, so that a scripted reply of no bytes differs from no reply at all.
  std::optional<std::vector<uint8_t>> reply;
};

bool IsIntegerReference(VARTYPE vt) {
  return vt == (VT_BYREF | VT_I4) || vt == (VT_BYREF | VT_UI4);
}

// Unwraps one level of reference. The result refers to the caller's own data, so it must not be
// kept beyond the call.
const VARIANT& ByValue(const VARIANT& argument) {
  return argument.vt == (VT_BYREF | VT_VARIANT) ? *argument.pvarVal : argument;
}

// VT_EMPTY means no values; anything else must be a one-dimensional VT_I4 array.
std::vector<int32_t> IntegerList(const VARIANT& argument) {
  const VARIANT& value = ByValue(argument);
  if (value.vt == VT_EMPTY) return {};
  if (value.vt != (VT_ARRAY | VT_I4) || !value.parray || value.parray->cDims != 1) {
    throw MethodFailure{DISP_E_TYPEMISMATCH};
  }
  const win::ArrayDataLock lock(value.parray);
  if (!lock.ok()) throw MethodFailure{E_INVALIDARG};
  const auto* first = static_cast<const int32_t*>(lock.data());
  // The vector is filled before the lock is destroyed, so the data stay locked during the copy.
  return std::vector<int32_t>(first, first + value.parray->rgsabound[0].cElements);
}

// A text argument as the wide string it is (MethodCall::text narrows).
std::wstring WideText(const VARIANT& argument) {
  const VARIANT& value = ByValue(argument);
  if (value.vt != VT_BSTR) throw MethodFailure{DISP_E_TYPEMISMATCH};
  // The BSTR's own length is used, so embedded null characters survive.
  return std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal));
}

// Slots count from 1. A call with two arguments gives the method's name and "(first; second)".
std::string Describe(const MethodCall& call) {
  std::string line = call.method() + "(";
  for (UINT slot = 1; slot <= call.argumentCount(); ++slot) {
    if (slot > 1) line += "; ";
    line += testing_support::DescribeVariant(call.argument(slot));
  }
  return line + ")";
}

// The scripts and the log. The local server is multithreaded, so several
// clients may call at once.
class Recorder {
 public:
  void answer(MethodCall& call) {
    // Held for the whole answer: `script` below refers into the map, and another client's xScript
    // or reset could change that entry meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    // The refused call is still logged, so the test finds it in the log even if the client hides
    // the failure.
    if (expected_ && !expected_->count(call.method())) {
      lines_.push_back("UNEXPECTED " + Describe(call));
      throw MethodFailure{E_UNEXPECTED};
    }
    lines_.push_back(Describe(call));  // As it arrived, before anything is written back.
    auto found = scripts_.find(call.method());
    const Script& script = found == scripts_.end() ? unscripted_ : found->second;
    // The process ends in the middle of the call, so the client gets no answer. In the in-process
    // build that process is the test's own.
    if (script.failure == kEndProcessFailure) ::ExitProcess(1);
    // Must come before the FAILED check: this code is a failure too, and would lose its source,
    // description and code there.
    if (script.failure == DISP_E_EXCEPTION) {
      throw MethodFailure::Exception(script.exceptionCode, script.exceptionSource,
                                     script.exceptionDescription);
    }
    if (FAILED(script.failure)) throw MethodFailure{script.failure};
    std::size_t nextReference = 0;
    for (UINT slot = 1; slot <= call.argumentCount(); ++slot) {
      VARTYPE vt = call.argument(slot).vt;
      // With references {5, 7}, the first two by-reference integers become 5 and 7 and a third
      // keeps the caller's value. Every by-reference VARIANT gets the same reply bytes.
      if (IsIntegerReference(vt) && nextReference < script.references.size()) {
        call.setInt32(slot, script.references[nextReference++]);
      } else if (vt == (VT_BYREF | VT_VARIANT) && script.reply) {
        call.reply(slot, *script.reply);
      }
    }
    // A copy, so the script can answer the next call as well.
    call.returnCopy(script.result.get());
  }

  // xScript(method, result, failure, references, reply[, source, description, code])
  void script(MethodCall& call) {
    if (call.argumentCount() != 5 && call.argumentCount() != 8)
      throw MethodFailure{DISP_E_BADPARAMCOUNT};
    Script script;
    if (FAILED(CopyVariant(script.result.addr(), ByValue(call.argument(2))))) {
      throw MethodFailure{E_OUTOFMEMORY};
    }
    script.failure = static_cast<HRESULT>(call.int32(3));
    script.references = IntegerList(call.argument(4));
    if (ByValue(call.argument(5)).vt != VT_EMPTY) script.reply = call.bytes(5);
    if (call.argumentCount() == 8) {
      script.exceptionSource = WideText(call.argument(6));
      script.exceptionDescription = WideText(call.argument(7));
      script.exceptionCode = call.int32(8);
    }
    // Taken once the script is read in full: a bad argument has thrown by then, and the method's
    // earlier script still stands. A new script replaces the old one.
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[call.text(1)] = script;
  }

  // xExpect(methods): the names, separated by spaces.
  void expect(MethodCall& call) {
    std::set<std::string> names;
    std::istringstream words(call.text(1));
    // Splits at any whitespace. Empty text leaves an empty set, which is not the same as unset:
    // every service method is then unexpected.
    for (std::string name; words >> name;) names.insert(name);
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = std::move(names);
  }

  std::string log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    // Back to unset, so any method is accepted again.
    expected_.reset();
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  const Script unscripted_;
  std::map<std::string, Script> scripts_;
  std::optional<std::set<std::string>> expected_;  // Any method while unset.
  std::vector<std::string> lines_;
};

}  // namespace

std::shared_ptr<const MethodTable> MakeFakeMethods(QuitRequest quit) {
  auto recorder = std::make_shared<Recorder>();
  auto methods = std::make_shared<MethodTable>();
  constexpr UINT kAny = MethodTable::kAnyArgumentCount;
  for (const char* name : kServiceMethods) {
    // Any argument count is let through, so even an odd call reaches the log.
    methods->add(name, kAny, [recorder](MethodCall& call) { recorder->answer(call); });
  }
  // script() checks the count itself, as both five and eight are allowed.
  methods->add(Narrow(kScriptMethod), kAny, [recorder](MethodCall& call) {
    recorder->script(call);
    call.returnInt32(0);
  });
  methods->add(Narrow(kExpectMethod), 1, [recorder](MethodCall& call) {
    recorder->expect(call);
    call.returnInt32(0);
  });
  methods->add(Narrow(kLogMethod), kAny,
               [recorder](MethodCall& call) { call.returnText(recorder->log()); });
  methods->add(Narrow(kResetMethod), kAny, [recorder](MethodCall& call) {
    recorder->reset();
    call.returnInt32(0);
  });
  methods->add(Narrow(kLiveObjectsMethod), kAny, [](MethodCall& call) {
    call.returnInt32(static_cast<int32_t>(automation::LiveObjects().load()));
  });
  // quit runs before the answer is set, because its return value is the answer.
  methods->add(Narrow(kQuitMethod), kAny, [quit](MethodCall& call) { call.returnUInt32(quit()); });
  return methods;
}

}  // namespace fake
