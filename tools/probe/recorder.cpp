/*
 * Calls the service's automation methods one by one and keeps each call, failed or not, as JSON.
 * RecordBoard runs a BoardRecorder, which makes the single reads and then the sampling rounds; its
 * call method looks up the shape, hands it to the CallMaker, counts the result and appends it to
 * the array that into_ points at. With RecordServiceCall as the maker, each call gets a new object
 * and goes through RecordCall, where Slots owns the arguments during the Invoke. Later calls use
 * earlier answers, such as record counts and the length of the item list, so the order of the
 * reads matters.
 */
#include "tools/probe/recorder.h"

#include <objbase.h>
#include <oleauto.h>

#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "provider/service_names.h"
#include "pylix_simulated_board.h"
#include "recording/recording.h"
#include "win/owners.h"

namespace probe {

using recording::Json;

namespace {

using provider::Access;
using provider::MethodShape;
using provider::Slot;
using recording::EncodeVariant;
using recording::HresultText;

// The locale of every lookup and invocation, as pylix's.
constexpr LCID kSystemLocale = LOCALE_SYSTEM_DEFAULT;

// The automation string that pylix makes of a text: its length counts the
// terminating NUL.
BSTR ServiceString(const std::string& text) {
  // With -1 as the input length the result includes the terminating NUL, so "Fan" gives 4 and the
  // string made below has a length of 4, not 3.
  const int length = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, nullptr, 0);
  if (length <= 0) throw std::runtime_error("a text that the code page cannot convert");
  BSTR made = ::SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (!made) throw std::bad_alloc();
  ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, made, length);
  return made;
}

double SecondsOf(const LARGE_INTEGER& ticks) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  // The frequency is in ticks per second: 25,000 ticks at 10,000,000 per second are 0.0025 s.
  return static_cast<double>(ticks.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The arguments of one call, slot 1 first, and what their references point at.
class Slots {
 public:
  Slots(const MethodShape& shape, const std::vector<Argument>& arguments)
      : count_(shape.slotCount) {
    // Both checks throw logic_error, because a mismatch is a mistake in the calling code and not
    // an answer of the service. Without them a wrong type or count would reach Invoke.
    if (arguments.size() != shape.slotCount) {
      throw std::logic_error(std::string("the recorder's call of ") + shape.method +
                             " has another number of arguments than its shape");
    }
    for (size_t i = 0; i < count_; ++i) {
      if (arguments[i].slot != shape.slots[i]) {
        throw std::logic_error(std::string("the recorder's call of ") + shape.method +
                               " does not fit its shape at slot " + std::to_string(i + 1));
      }
      // With three arguments, slot 1 goes to index 2 and slot 3 to index 0. replies_ and
      // references_ stay in slot order, so they use i directly.
      VARIANT& slot = variants_[count_ - 1 - i];  // Last-first, as Invoke takes them.
      ::VariantInit(&slot);
      ::VariantInit(&replies_[i]);
      const Argument& argument = arguments[i];
      switch (argument.slot) {
        case Slot::I4:
          slot.vt = VT_I4;
          slot.lVal = static_cast<LONG>(argument.number);
          break;
        case Slot::UI4:
          slot.vt = VT_UI4;
          slot.ulVal = static_cast<ULONG>(argument.number);
          break;
        case Slot::Bool:
          slot.vt = VT_BOOL;
          slot.boolVal = argument.number ? VARIANT_TRUE : VARIANT_FALSE;
          break;
        case Slot::Text:
          slot.bstrVal = ServiceString(argument.text);
          slot.vt = VT_BSTR;
          break;
        case Slot::RefI4:
        case Slot::RefUI4:
          // The service writes through the pointer set below, so the value lives in this object
          // until the call is described. The same 32 bits serve both kinds: -1 is stored as
          // 0xFFFFFFFF and reads back as -1 through a VT_I4 reference.
          references_[i] = static_cast<uint32_t>(argument.number);
          slot.vt = provider::SlotType(argument.slot);
          slot.plVal = reinterpret_cast<LONG*>(&references_[i]);
          break;
        case Slot::Reply:
          slot.vt = VT_BYREF | VT_VARIANT;
          slot.pvarVal = &replies_[i];
          break;
        case Slot::Bytes:
          throw std::logic_error("the recorder sends no blocks");
      }
    }
  }
  // The variants point into replies_ and references_ of this same object and own their strings. A
  // copy would point into the original and free the strings a second time.
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (size_t i = 0; i < count_; ++i) {
      VARIANT& slot = variants_[i];
      // A by-reference slot owns nothing, so it is skipped. What the service put into a reply is
      // owned by replies_ and is released on the next line.
      if (!(slot.vt & VT_BYREF)) win::NoteRelease(::VariantClear(&slot));
      win::NoteRelease(::VariantClear(&replies_[i]));
    }
  }

  VARIANT& slot(size_t number) { return variants_[count_ - number]; }  // From 1.
  DISPPARAMS params() {
    // The two zero fields say that there are no named arguments; every argument is passed by
    // position.
    return {count_ ? variants_.data() : nullptr, nullptr, static_cast<UINT>(count_), 0};
  }

  // Each slot as it stands, slot 1 first; with `referencesOnly` the
  // by-value ones as null.
  Json describe(bool referencesOnly) {
    Json list = Json::array();
    for (size_t number = 1; number <= count_; ++number) {
      const VARIANT& value = slot(number);
      // A by-value slot becomes null rather than being left out, so that slot n stays at index n -
      // 1, where NumberAfter looks for it.
      list.push_back(referencesOnly && !(value.vt & VT_BYREF) ? Json() : EncodeVariant(value));
    }
    return list;
  }

 private:
  size_t count_;
  std::array<VARIANT, provider::kMaxSlots> variants_{};
  std::array<VARIANT, provider::kMaxSlots> replies_{};
  std::array<uint32_t, provider::kMaxSlots> references_{};
};

Json OptionalText(BSTR text) {
  if (!text) return nullptr;
  std::string utf8;
  // A text that does not convert is replaced by a fixed phrase, so that one bad string does not
  // cost the rest of the exception.
  if (!recording::Utf8Of(text, ::SysStringLen(text), &utf8)) return "(not valid UTF-16)";
  return utf8;
}

Json ExceptionOf(EXCEPINFO& info) {
  Json exception = Json::object();
  exception["code"] = info.wCode;
  exception["scode"] = HresultText(info.scode);
  exception["source"] = OptionalText(info.bstrSource);
  exception["description"] = OptionalText(info.bstrDescription);
  exception["helpFile"] = OptionalText(info.bstrHelpFile);
  exception["helpContext"] = info.dwHelpContext;
  return exception;
}

struct Hint {
  DWORD hr;
  const char* text;
};

// What the HRESULTs that COM gives for a provider it cannot reach mean.
const Hint kUnreachable[] = {
    {0x800401F3, "its class is not registered"},    // CO_E_CLASSSTRING: no such ProgID.
    {0x80040154, "its class is not registered"},    // REGDB_E_CLASSNOTREG.
    {0x80040152, "its executable is missing"},      // A LocalServer32 that names no file.
    {0x80080005, "it could not be started"},        // CO_E_SERVER_EXEC_FAILURE.
    {0x80004002, "it did not register its class"},  // E_NOINTERFACE after COM's wait.
    {0x800706BA, "it is not answering"},            // RPC_S_SERVER_UNAVAILABLE.
    {0x800706BE, "it stopped during the call"},     // RPC_S_CALL_FAILED.
    {0x80010108, "it is disconnected"},             // RPC_E_DISCONNECTED.
};

// The connection failures after which no further call can reach the provider.
bool IsConnectionGone(DWORD hr) { return hr == 0x800706BA || hr == 0x800706BE || hr == 0x80010108; }

std::string SystemMessage(DWORD hr) {
  // A message that does not fit the buffer makes FormatMessageA return 0, like an HRESULT without
  // a message. The text is then empty and FailureText puts its own phrase in.
  char buffer[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, hr, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // System messages end in a full stop and a line break; both go, because the callers place the
  // text inside a line of their own.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

int64_t NumberOf(const Json& entry) {
  // Null, a missing "value" and a value that is not an integer all give 0, which recordBlock takes
  // as no records.
  if (!entry.is_object() || !entry.contains("value") || !entry["value"].is_number_integer())
    return 0;
  return entry["value"].get<int64_t>();
}

}  // namespace

Argument I4Value(int32_t value) { return {Slot::I4, value, {}}; }
Argument UI4Value(uint32_t value) { return {Slot::UI4, value, {}}; }
Argument TextValue(const std::string& text) { return {Slot::Text, 0, text}; }
Argument RefI4Value(int32_t value) { return {Slot::RefI4, value, {}}; }
Argument RefUI4Value(uint32_t value) { return {Slot::RefUI4, value, {}}; }
Argument ReplyValue() { return {Slot::Reply, 0, {}}; }

Json RecordCall(IDispatch* object, const MethodShape& shape,
                const std::vector<Argument>& arguments) {
  // Throws on arguments that do not fit before anything is sent to the object.
  Slots slots(shape, arguments);
  Json call = Json::object();
  call["method"] = shape.method;
  // Taken before the Invoke, because the service may overwrite the by-reference values; this keeps
  // them as they were sent.
  call["arguments"] = slots.describe(false);

  // GetIDsOfNames takes a pointer to non-const wide characters, so the name needs a writable copy.
  // Widening character by character is right only for ASCII names.
  std::wstring name(shape.method, shape.method + std::strlen(shape.method));
  LPOLESTR names[] = {&name[0]};
  DISPID dispid = DISPID_UNKNOWN;
  const HRESULT lookup = object->GetIDsOfNames(IID_NULL, names, 1, kSystemLocale, &dispid);
  // A call that fails here has no "result", "after" or "durationUs", so readers must test for
  // those keys.
  if (FAILED(lookup)) {
    call["failedAt"] = "lookup";
    call["hresult"] = HresultText(lookup);
    return call;
  }

  DISPPARAMS params = slots.params();
  win::UniqueVariant result;
  win::UniqueExcepInfo info;
  UINT argumentError = 0;
  LARGE_INTEGER before, after;
  ::QueryPerformanceCounter(&before);
  HRESULT hr = object->Invoke(dispid, IID_NULL, kSystemLocale, DISPATCH_METHOD, &params,
                              result.addr(), info.addr(), &argumentError);
  ::QueryPerformanceCounter(&after);
  // A server may put off filling in the exception until it is asked. This must run before
  // ExceptionOf reads the fields, and it comes after the second clock reading so that it does not
  // count in the duration.
  if (hr == DISP_E_EXCEPTION && info.addr()->pfnDeferredFillIn)
    info.addr()->pfnDeferredFillIn(info.addr());

  LARGE_INTEGER spent;
  spent.QuadPart = after.QuadPart - before.QuadPart;
  if (FAILED(hr)) call["failedAt"] = "invoke";
  call["hresult"] = HresultText(hr);
  call["result"] = EncodeVariant(result.get());
  // Read while `slots` is still alive, as the references point into it.
  call["after"] = slots.describe(true);
  if (hr == DISP_E_EXCEPTION) call["exception"] = ExceptionOf(*info.addr());
  // COM sets the index only for these two errors. It counts in the reversed array, so with three
  // arguments index 0 means slot 3; it is recorded as COM gave it.
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)
    call["argumentError"] = argumentError;
  // Adding 0.5 before the cast rounds to the nearest microsecond: 0.0025 s gives 2500.5, which is
  // cut to 2500. Only the Invoke is timed, not the lookup.
  call["durationUs"] = static_cast<int64_t>(SecondsOf(spent) * 1e6 + 0.5);
  return call;
}

Json RecordServiceCall(const MethodShape& shape, const std::vector<Argument>& arguments) {
  CLSID clsid;
  // COM must already be initialised on the calling thread, or no object can be created. When the
  // ProgID is not found, its HRESULT is kept and the creation is skipped.
  HRESULT hr = ::CLSIDFromProgID(provider::kServiceProgId, &clsid);
  win::ComPtr<IDispatch> object;
  if (SUCCEEDED(hr)) {
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, object.putVoid());
  }
  if (FAILED(hr)) {
    // Slots is built only to check and describe the arguments, so that a call without an object
    // lists them in the same form as any other.
    Slots slots(shape, arguments);
    Json call = Json::object();
    call["method"] = shape.method;
    call["arguments"] = slots.describe(false);
    call["failedAt"] = "object";
    call["hresult"] = HresultText(hr);
    return call;
  }
  return RecordCall(object.get(), shape, arguments);
}

const char* WhyUnreachable(DWORD hr) {
  for (const Hint& hint : kUnreachable) {
    if (hint.hr == hr) return hint.text;
  }
  return nullptr;
}

bool CallFailed(const Json& call) { return call.contains("failedAt"); }

bool ProviderGone(const Json& call) {
  if (!CallFailed(call)) return false;
  // Without an object the provider counts as gone whatever the HRESULT is. For other failures the
  // HRESULT decides, so an exception from the service does not stop the recording.
  if (call["failedAt"] == "object") return true;
  return IsConnectionGone(static_cast<DWORD>(recording::ParseHresult(call["hresult"])));
}

std::string FailureText(const Json& call) {
  // The call must hold an "hresult". The "skipped" placeholder of BoardRecorder::call has none and
  // must not be passed here.
  const DWORD hr = static_cast<DWORD>(recording::ParseHresult(call["hresult"]));
  if (call.contains("exception")) {
    const Json& description = call["exception"]["description"];
    // A missing or empty description falls through to the texts for the HRESULT.
    if (description.is_string() && !description.get<std::string>().empty()) {
      return "the service's exception: " + description.get<std::string>();
    }
  }
  if (const char* why = WhyUnreachable(hr))
    return "cannot reach the service provider (" + std::string(why) + ")";
  const std::string message = SystemMessage(hr);
  return message.empty() ? "no message for this HRESULT" : message;
}

int64_t ResultNumber(const Json& call) {
  if (CallFailed(call) || !call.contains("result")) return 0;
  win::UniqueVariant result;
  win::UniqueVariant converted;
  try {
    // The recorded form is turned back into a VARIANT so that COM's own conversion applies; a
    // result that is not an integer type can still give a number.
    recording::DecodeVariant(call["result"], result.addr());
  } catch (const recording::FormatError&) {
    return 0;
  }
  // The integer result conversion of pylix's exports.
  if (FAILED(
          ::VariantChangeTypeEx(converted.addr(), result.addr(), LOCALE_USER_DEFAULT, 0, VT_I4))) {
    return 0;
  }
  return converted.get().lVal;
}

int64_t NumberAfter(const Json& call, size_t slot) {
  // Slots count from 1, so slot 3 needs at least three entries and is read at index 2. `slot` must
  // not be 0. A call that never reached Invoke has no "after" and gives 0.
  if (!call.contains("after") || call["after"].size() < slot) return 0;
  return NumberOf(call["after"][slot - 1]);
}

// --- The plan ------------------------------------------------------------------------

namespace {

// The row of `exportName`; the plan names only exports of the table.
const MethodShape& Row(const char* exportName) {
  const MethodShape* shape = provider::ShapeOfExport(exportName);
  // This is what keeps the recorder to reads and inits: naming an export that is unknown, or whose
  // access is None or Change, throws before any call is made.
  if (!shape || shape->access == Access::None || shape->access == Access::Change) {
    throw std::logic_error(std::string("the recorder may not call ") + exportName);
  }
  return *shape;
}

// The first core selector past this many is not asked for.
constexpr uint32_t kMaxCores = 64;

// What a note in the recording says of the feature inits.
constexpr char kInitNote[] =
    "The features answer their reads only once initialised, so the recorder calls each "
    "feature's init first, as pylix_probe's reads do. An init sets no level, mode or "
    "setting; the calls are in \"calls\" with the others.";

class BoardRecorder {
 public:
  // Keeps references, so the plan and the maker must outlive the object. The counters and stopped_
  // are never reset, so an object serves for one run.
  BoardRecorder(const RecordPlan& plan, const CallMaker& maker) : plan_(plan), maker_(maker) {}

  Json run(const std::function<bool(DWORD)>& stop) {
    Json recording = recording::NewRecording();
    // The end is moved back by one to leave out the array's terminating NUL.
    recording["progId"] =
        std::string(std::begin(provider::kServiceProgId), std::end(provider::kServiceProgId) - 1);
    recording["plan"] = {{"samples", plan_.samples}, {"intervalMs", plan_.intervalMs}};
    recording["initialised"] = {{"methods", Json::array()}, {"note", kInitNote}};
    recording["outcome"] = nullptr;  // Keeps its place before the calls.
    recording["calls"] = Json::array();
    recording["samples"] = Json::array();
    ::QueryPerformanceCounter(&start_);

    // into_ points inside `recording`, so it is set only once all the top-level keys exist.
    // Afterwards "outcome" is assigned, but no key is added.
    into_ = &recording["calls"];
    readOnce(recording["initialised"]["methods"]);
    bool interrupted = false;
    for (uint32_t sample = 0; sample < plan_.samples && !stopped_; ++sample) {
      // No wait comes before the first round, so 3 samples mean at most 2 waits. The interval runs
      // from the end of one round to the start of the next: rounds of 200 ms with an interval of
      // 1000 ms start about 1200 ms apart.
      if (sample > 0) {
        const DWORD wait = static_cast<DWORD>(plan_.intervalMs);
        if (stop(wait)) {
          interrupted = true;
          break;
        }
      }
      Json round = Json::object();
      // Counted from before the single reads, so the first round's offset includes the time they
      // took.
      round["offsetMs"] = static_cast<int64_t>(elapsedSeconds() * 1000 + 0.5);
      round["calls"] = Json::array();
      recording["samples"].push_back(std::move(round));
      // Taken anew for every round, as appending to "samples" may move the earlier rounds in
      // memory.
      into_ = &recording["samples"].back()["calls"];
      readChanging();
    }

    Json outcome = Json::object();
    // Failed calls alone leave this true; it says only that the plan ran to its end. `interrupted`
    // and stopped_ are never both set, because a stopped recording leaves the loop before asking
    // again.
    outcome["complete"] = !stopped_ && !interrupted;
    outcome["calls"] = calls_;
    outcome["failedCalls"] = failedCalls_;
    outcome["samplesRecorded"] = recording["samples"].size();
    if (interrupted) outcome["interrupted"] = true;
    if (stopped_) {
      outcome["stoppedAt"] = {{"method", stoppedAt_["method"]},
                              {"hresult", stoppedAt_["hresult"]},
                              {"text", FailureText(stoppedAt_)}};
    }
    outcome["durationMs"] = static_cast<int64_t>(elapsedSeconds() * 1000 + 0.5);
    recording["outcome"] = outcome;
    return recording;
  }

 private:
  // Makes one call and keeps it; a call that finds the provider gone stops
  // the recording (every later call is skipped).
  Json call(const char* exportName, const std::vector<Argument>& arguments) {
    // Skipped calls are neither counted nor stored. The placeholder counts as failed, so
    // recordBlock and the core loop end on it as they do on a real failure.
    if (stopped_) return Json::object({{"failedAt", "skipped"}});
    Json made = maker_(Row(exportName), arguments);
    ++calls_;
    if (CallFailed(made)) ++failedCalls_;
    if (ProviderGone(made)) {
      stopped_ = true;
      stoppedAt_ = made;
    }
    // The call that found the provider gone is stored too, which makes it the last one in the
    // recording.
    into_->push_back(made);
    return made;
  }

  // A record block as pylix's tools read one: a count query, then a read with
  // the count it answered (none when it answered no records).
  void recordBlock(const char* exportName, std::vector<Argument> arguments, size_t countSlot,
                   int optionSlot = -1) {
    // Both slot numbers count from 1. If the query leaves 12 in the count slot, the second call
    // sends 12 there; both calls are recorded.
    const Json query = call(exportName, arguments);
    const int64_t count = NumberAfter(query, countSlot);
    if (CallFailed(query) || count <= 0) return;
    arguments[countSlot - 1].number = count;
    // The tools pass the same option variable again, as the service left it.
    if (optionSlot > 0) arguments[optionSlot - 1].number = NumberAfter(query, optionSlot);
    call(exportName, arguments);
  }

  void readOnce(Json& initialised) {
    call("SPAPI_CPU_GetCpuStaticInfo", {ReplyValue()});
    for (uint32_t list : {PYLIX_SIM_LIST_SENSORS, PYLIX_SIM_LIST_FANS, PYLIX_SIM_LIST_ITEMS}) {
      const Json read = call("SPAPI_GENERAL_GetList", {UI4Value(list), ReplyValue(), I4Value(0)});
      if (list == PYLIX_SIM_LIST_ITEMS) {
        const int64_t count = ResultNumber(read);
        // Only 1 to 4095 is accepted as a length. Anything else, including a failed read, gives 0,
        // and the item loops then ask for item 0 alone.
        items_ = count > 0 && count < 4096 ? static_cast<uint32_t>(count) : 0;
      }
    }
    // One past the list: how the service answers for an unknown item.
    for (uint32_t item = 0; item <= items_; ++item)
      call("SPAPI_CheckItemSupport", {UI4Value(item)});
    recordBlock("SPAPI_OC_GetData", {ReplyValue(), RefI4Value(0), RefUI4Value(0)}, 2, 3);
    recordBlock("SPAPI_KICK_GetData", {ReplyValue(), RefI4Value(0), RefUI4Value(0)}, 2, 3);

    // The inits must come before the reads of their features below. A name is listed even when its
    // init failed; the outcome of the call itself is in "calls".
    for (const char* init : {"ChimeInit", "TorqueInit", "DozeInit"}) {
      call(init, {});
      initialised.push_back(Row(init).method);
    }
    call("ChimeIsSupport", {RefUI4Value(0)});
    call("ChimeGetStatus", {RefUI4Value(0)});
    call("ChimeGetInfo",
         {UI4Value(PYLIX_SIM_CHIME_INFO_IDENTITY), ReplyValue(),
          UI4Value(PYLIX_SIM_CHIME_IDENTITY_SIZE), RefUI4Value(0), RefUI4Value(0), RefUI4Value(0)});
    call("ChimeGetInfo", {UI4Value(PYLIX_SIM_CHIME_INFO_MELODIES), ReplyValue(),
                          UI4Value(PYLIX_SIM_CHIME_MELODY_COUNT * PYLIX_SIM_CHIME_MELODY_NAME_SIZE),
                          RefUI4Value(0), RefUI4Value(0), RefUI4Value(0)});
    call("ChimeGetPlayStatus", {ReplyValue()});
    call("ChimeGetTimeSetting", {ReplyValue()});
    call("TorqueIsSupport", {RefUI4Value(0)});
    call("TorqueGetLevel", {RefUI4Value(0)});
    call("TorqueCheckOC", {RefUI4Value(0)});
    for (uint32_t level = 0; level < PYLIX_SIM_TORQUE_LEVEL_COUNT; ++level) {
      call("TorqueCheckReboot", {UI4Value(level), RefUI4Value(0)});
    }
    call("DozeIsSupport", {RefUI4Value(0)});
    call("DozeCheckReboot", {RefUI4Value(0)});
    call("HushIsSupport", {RefUI4Value(0)});
    for (uint32_t mode : {PYLIX_SIM_HUSH_AWAKE, PYLIX_SIM_HUSH_ASLEEP}) {
      call("HushCheckReboot", {UI4Value(mode), RefUI4Value(0)});
    }
  }

  void readChanging() {
    call("SPAPI_SENSOR_GetStatus", {});
    recordBlock("SPAPI_SENSOR_GetData", {TextValue(""), ReplyValue(), RefI4Value(0)}, 3);
    recordBlock("SPAPI_BREEZE_GetData", {ReplyValue(), RefI4Value(0)}, 2);
    // Every core, and the first selector past them, which shows how the
    // service answers for a core it does not have.
    for (uint32_t core = 0; core <= kMaxCores && !stopped_; ++core) {
      const Json read = call("SPAPI_CPU_GetCpuDynamicInfo", {ReplyValue(), UI4Value(core)});
      // A result other than 1 ends the loop after that call has been recorded. If cores 0 to 7
      // answer 1 and selector 8 does not, nine calls are kept. The limit allows 65 calls at most,
      // for selectors 0 to 64.
      if (CallFailed(read) || ResultNumber(read) != 1) break;
    }
    // Uses the length found by readOnce, so that must have run first. With a length of 3 it asks
    // for items 0 to 3, the last being one past the list.
    for (uint32_t item = 0; item <= items_; ++item) {
      call("SPAPI_GetItemCurrentValue", {UI4Value(item), RefI4Value(0)});
    }
  }

  double elapsedSeconds() const {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start_.QuadPart) /
           static_cast<double>(frequency.QuadPart);
  }

  const RecordPlan& plan_;
  const CallMaker& maker_;
  Json* into_ = nullptr;
  uint32_t items_ = 0;
  uint64_t calls_ = 0;
  uint64_t failedCalls_ = 0;
  bool stopped_ = false;
  Json stoppedAt_;
  LARGE_INTEGER start_{};
};

}  // namespace

Json RecordBoard(const RecordPlan& plan, const CallMaker& call,
                 const std::function<bool(DWORD)>& stop) {
  // The recorder is a temporary that lives until run returns, so its references to `plan` and
  // `call` stay valid throughout.
  return BoardRecorder(plan, call).run(stop);
}

}  // namespace probe
