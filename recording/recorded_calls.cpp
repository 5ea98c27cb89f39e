/*
 * Turns the "calls" and "samples" lists of a parsed recording into RecordedCall values, and writes
 * the text key by which an arriving call is matched to one of them. Control runs from the whole
 * document through each list to each call, then to its reply if the call got as far as being
 * invoked. Damage raises FormatError and ends the decoding, while a reply that is well formed but
 * cannot be rebuilt is kept and marked unreplayable. Keys are built in two places, from the file
 * and from live arguments, and the two must stay identical character for character.
 */
#include "recording/recorded_calls.h"

#include <oleauto.h>

#include <climits>

namespace recording {
namespace {

// Beyond these a call is damage, not something a recorder wrote.
constexpr size_t kMaxArguments = 32;
constexpr size_t kMaxMethodName = 256;
// Fits the uint32_t that holds the duration, so the cast after the range check loses nothing.
constexpr int64_t kMaxDurationUs = INT32_MAX;  // About 36 minutes.

// Null means that the member is absent, or that `entry` is no object. A member whose value is JSON
// null gives a real pointer, so callers can tell "missing" from "null". The pointer looks into the
// document and lives as long as it does.
const Json* Find(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  return found == entry.end() ? nullptr : &*found;
}

// Why a value that a recording marks as not carried (an interface, a record,
// a null reference) cannot be given again, or empty. A VARIANT& holds one
// VARIANT, which is looked at too.
std::string WhyNotCarried(const Json& entry) {
  // Two levels are enough for a reference and what it holds. {"type": "VARIANT&", "value":
  // {"type": "DISPATCH", "unsupported": true}} passes level 0 unmarked, steps into "value", and is
  // reported at level 1 as a value of type DISPATCH.
  const Json* held = &entry;
  for (int level = 0; level < 2 && held->is_object(); ++level) {
    const Json* type = Find(*held, "type");
    const std::string name = type && type->is_string() ? type->get<std::string>() : "?";
    if (Find(*held, "unsupported"))
      return "a value of type " + name + ", which a recording does not carry";
    if (Find(*held, "nullReference")) return "a null reference (" + name + ")";
    const Json* value = Find(*held, "value");
    if (name != "VARIANT&" || !value) break;
    held = value;
  }
  // Malformed entries also end here with an empty answer; DecodeVariant is what refuses them.
  return {};
}

// JSON null becomes nothing, while "" becomes an empty text, so a null string and an empty one
// stay distinct.
std::optional<std::wstring> OptionalText(const Json& entry, const char* what) {
  if (entry.is_null()) return std::nullopt;
  if (!entry.is_string())
    throw FormatError(std::string("the exception's \"") + what + "\" is a string or null");
  return WideOf(entry.get<std::string>());
}

uint64_t Unsigned(const Json& entry, const char* what, uint64_t most) {
  // A number parsed from text is held unsigned, one made in memory may be held signed. The sign is
  // checked before the value is read as uint64_t, since -1 would otherwise read as a huge number.
  const bool whole =
      entry.is_number_unsigned() || (entry.is_number_integer() && entry.get<int64_t>() >= 0);
  if (!whole || entry.get<uint64_t>() > most) {
    throw FormatError(std::string("\"") + what + "\" is a number from 0 to " +
                      std::to_string(most));
  }
  return entry.get<uint64_t>();
}

RecordedException ExceptionOf(const Json& entry) {
  if (!entry.is_object()) throw FormatError("\"exception\" is an object");
  RecordedException exception;
  // Every member is required, even where its value may be null. The check comes first because
  // reading a missing key of a const document with [] is undefined.
  for (const char* member : {"code", "scode", "source", "description", "helpFile", "helpContext"}) {
    if (!Find(entry, member))
      throw FormatError(std::string("the exception's \"") + member + "\" is missing");
  }
  exception.code = static_cast<WORD>(Unsigned(entry["code"], "code", 0xFFFF));
  exception.scode = ParseHresult(entry["scode"]);
  exception.source = OptionalText(entry["source"], "source");
  exception.description = OptionalText(entry["description"], "description");
  exception.helpFile = OptionalText(entry["helpFile"], "helpFile");
  exception.helpContext =
      static_cast<DWORD>(Unsigned(entry["helpContext"], "helpContext", 0xFFFFFFFF));
  return exception;
}

// A call without "failedAt" was answered. A value that is no string equals none of the three names
// and is refused with the unknown ones.
CallStep StepOf(const Json* failedAt) {
  if (!failedAt) return CallStep::Answered;
  if (*failedAt == "invoke") return CallStep::Invoke;
  if (*failedAt == "lookup") return CallStep::Lookup;
  if (*failedAt == "object") return CallStep::Object;
  throw FormatError("\"failedAt\" is \"invoke\", \"lookup\" or \"object\"");
}

// The reply of an answered call or a failed invocation: the result, the
// references after the call, the exception, the argument index, the time.
void DecodeReply(const Json& entry, const std::vector<VARTYPE>& sent, RecordedCall& call) {
  const Json* result = Find(entry, "result");
  if (!result) throw FormatError("\"result\" is missing");
  // A result that cannot be rebuilt is no damage: it stays empty, the reason is noted, and the
  // rest of the reply is still checked.
  if (std::string why = WhyNotCarried(*result); !why.empty()) {
    call.unreplayable = "its result is " + why;
  } else {
    DecodeVariant(*result, call.result.addr());
  }

  // Required for a failed invocation too, with one entry for each argument, so that index i means
  // the same slot in both lists.
  const Json* after = Find(entry, "after");
  if (!after || !after->is_array() || after->size() != sent.size()) {
    throw FormatError("\"after\" is a list of one entry per argument");
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    const Json& slot = (*after)[i];
    const std::string number = "after[" + std::to_string(i) + "]";
    if (!(sent[i] & VT_BYREF)) {
      if (!slot.is_null()) throw FormatError(number + " is null: the argument went by value");
      // The empty entry keeps `after` aligned with the arguments.
      call.after.emplace_back();
      continue;
    }
    // The type after the call must be the one sent, reference flag included: an argument sent as
    // "I4&" needs "I4&" here, not "I4".
    const Json* type = slot.is_object() ? Find(slot, "type") : nullptr;
    if (!type || !type->is_string() || ParseTypeName(type->get<std::string>()) != sent[i]) {
      throw FormatError(number + " is the argument's type, " + TypeName(sent[i]));
    }
    if (std::string why = WhyNotCarried(slot); !why.empty()) {
      // The first reason found is kept, so one from the result wins over one from an argument. The
      // text counts arguments from 1, unlike the after[i] of the error messages.
      if (call.unreplayable.empty())
        call.unreplayable = "argument " + std::to_string(i + 1) + " is " + why;
      call.after.emplace_back();
      continue;
    }
    // Decoding drops the reference: an "I4&" entry gives a plain VT_I4 holding the value to be
    // written back. Moving it hands its string or array to the list.
    win::UniqueVariant value;
    DecodeVariant(slot, value.addr());
    call.after.emplace_back(std::move(value));
  }

  if (const Json* exception = Find(entry, "exception")) {
    // The rule runs one way: an exception needs this HRESULT, but this HRESULT may come without an
    // exception.
    if (call.hr != DISP_E_EXCEPTION)
      throw FormatError("an \"exception\" goes with HRESULT 0x80020009 only");
    call.exception = ExceptionOf(*exception);
  }
  // Absent optional members leave the defaults: no argument index, and a duration of 0.
  if (const Json* index = Find(entry, "argumentError")) {
    call.argumentError = static_cast<UINT>(Unsigned(*index, "argumentError", UINT_MAX));
  }
  if (const Json* duration = Find(entry, "durationUs")) {
    call.durationUs = static_cast<uint32_t>(Unsigned(*duration, "durationUs", kMaxDurationUs));
  }
}

RecordedCall DecodeCall(const Json& entry, const std::string& where) {
  RecordedCall call;
  call.where = where;
  try {
    if (!entry.is_object()) throw FormatError("a call is an object");
    const Json* method = Find(entry, "method");
    if (!method || !method->is_string() || method->get_ref<const std::string&>().empty() ||
        method->get_ref<const std::string&>().size() > kMaxMethodName) {
      throw FormatError("\"method\" is a name");
    }
    call.method = method->get<std::string>();

    // The list's length is checked before anything is sized by it.
    const Json* arguments = Find(entry, "arguments");
    if (!arguments || !arguments->is_array() || arguments->size() > kMaxArguments) {
      throw FormatError("\"arguments\" is a list of at most " + std::to_string(kMaxArguments));
    }
    std::vector<VARTYPE> sent;
    std::vector<win::UniqueVariant> values(arguments->size());
    std::vector<std::string> keyed;
    for (size_t i = 0; i < arguments->size(); ++i) {
      const Json& argument = (*arguments)[i];
      const Json* type = argument.is_object() ? Find(argument, "type") : nullptr;
      if (!type || !type->is_string())
        throw FormatError("arguments[" + std::to_string(i) + "] has no type");
      // `sent` keeps the flags of the type as sent, which the decoded value has lost; the key
      // needs both.
      sent.push_back(ParseTypeName(type->get<std::string>()));
      // Unlike a result, an argument that cannot be decoded fails the whole call, since no key can
      // be made without its value.
      DecodeVariant(argument, values[i].addr());
    }
    // The key as CallKey makes it of the same arguments arriving: each one's
    // type as sent and its value.
    call.key = call.method + "(";
    for (size_t i = 0; i < sent.size(); ++i) {
      // A UI4 of 3 sent to iGetItemData gives iGetItemData(UI4 {"type":"UI4","value":3}). An I4&
      // holding 0 adds I4& {"type":"I4","value":0}, so the same value sent by value and by
      // reference makes different keys.
      call.key += (i ? "; " : "") + TypeName(sent[i]) + " " + EncodeVariant(values[i].get()).dump();
    }
    call.key += ")";

    const Json* hr = Find(entry, "hresult");
    if (!hr) throw FormatError("\"hresult\" is missing");
    call.hr = ParseHresult(*hr);
    call.step = StepOf(Find(entry, "failedAt"));
    // Both sides must agree: an answered call has a success code, S_FALSE included, and a call
    // with "failedAt" has a failure code.
    if ((call.step == CallStep::Answered) != SUCCEEDED(call.hr)) {
      throw FormatError("\"hresult\" " + HresultText(call.hr) +
                        (call.step == CallStep::Answered ? " is a failure without \"failedAt\""
                                                         : " is a success of a failed call"));
    }
    // A call that failed at "lookup" or "object" was never invoked, so its result, references and
    // exception stay empty.
    if (call.step == CallStep::Answered || call.step == CallStep::Invoke)
      DecodeReply(entry, sent, call);
  } catch (const FormatError& failure) {
    // The method is stored only once it has been checked, so earlier errors give the position
    // alone and later ones read like "calls[3] (iGetItemData): ...".
    const std::string named = call.method.empty() ? where : where + " (" + call.method + ")";
    throw FormatError(named + ": " + failure.what());
  }
  return call;
}

// Keeps the file's order, and the first bad call ends the list with its exception.
std::vector<RecordedCall> DecodeList(const Json& list, const std::string& where) {
  if (!list.is_array()) throw FormatError(where + " is a list of calls");
  std::vector<RecordedCall> calls;
  for (size_t i = 0; i < list.size(); ++i) {
    calls.push_back(DecodeCall(list[i], where + "[" + std::to_string(i) + "]"));
  }
  return calls;
}

// The value behind an argument as it arrives, by value; false when there is
// none (a reference to nothing).
bool ByValue(const VARIANT& argument, VARIANT* value) {
  // Follows the reference and copies what is behind it, strings and arrays included, so `value`
  // must be cleared by its owner. Failure is the ordinary sign of a null reference here.
  return SUCCEEDED(::VariantCopyInd(value, const_cast<VARIANT*>(&argument)));
}

}  // namespace

// Relies on CheckRecording having found both lists, because [] on a const document needs the key
// to exist.
RecordedCalls DecodeCalls(const Json& recording) {
  RecordedCalls calls;
  calls.once = DecodeList(recording["calls"], "calls");
  const Json& samples = recording["samples"];
  for (size_t i = 0; i < samples.size(); ++i) {
    // Nested positions come from joining the two: the fifth call of the second sample is
    // "samples[1].calls[4]".
    const std::string where = "samples[" + std::to_string(i) + "]";
    const Json* list = samples[i].is_object() ? Find(samples[i], "calls") : nullptr;
    if (!list) throw FormatError(where + " has no \"calls\"");
    calls.samples.push_back(DecodeList(*list, where + ".calls"));
  }
  return calls;
}

std::string CallKey(const std::string& method, const std::vector<const VARIANT*>& arguments) {
  std::string key = method + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    win::UniqueVariant value;
    // The type is taken from the argument itself, before the reference is followed, as DecodeCall
    // takes it from the file. A changed separator or spacing here must be changed there too, or no
    // arriving call finds its recorded one.
    key += (i ? "; " : "") + TypeName(arguments[i]->vt) + " ";
    key += ByValue(*arguments[i], value.addr()) ? EncodeVariant(value.get()).dump() : "(none)";
  }
  return key + ")";
}

std::string ArgumentText(const VARIANT& argument) {
  win::UniqueVariant value;
  if (!ByValue(argument, value.addr())) return TypeName(argument.vt) + " (a null reference)";
  const Json entry = EncodeVariant(value.get());
  std::string text = TypeName(argument.vt);
  // Names what the reference holds as well: an empty reply slot reads "VARIANT& EMPTY".
  if (argument.vt == (VT_BYREF | VT_VARIANT)) text += " " + TypeName(value.get().vt);
  if (const Json* array = Find(entry, "array"); array && array->is_object()) {
    if (const Json* bytes = Find(*array, "bytes")) {
      // Two hex digits make a byte, so 162 digits are shown as 81 bytes.
      return text + " (" + std::to_string(bytes->get_ref<const std::string&>().size() / 2) +
             " bytes)";
    }
    if (const Json* elements = Find(*array, "elements")) {
      return text + " (" + std::to_string(elements->size()) + " elements)";
    }
    return text + " (null)";
  }
  // The dump escapes everything beyond ASCII, so control and foreign characters stay readable on
  // one line.
  if (const Json* held = Find(entry, "value")) return text + " " + held->dump(-1, ' ', true);
  // Types kept as raw bytes, such as R8 or DATE, are shown in hex and not as a number.
  if (const Json* bytes = Find(entry, "bytes")) return text + " " + bytes->get<std::string>();
  return text;
}

}  // namespace recording
