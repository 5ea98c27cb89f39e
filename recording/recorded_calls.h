// The calls of a recording, checked and decoded, ready to be answered again:
// what a replay needs of a file, and how a call that arrives is told apart
// from the others (its key: the method and every argument's type and value as
// sent).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording/variant_json.h"
#include "win/owners.h"

namespace recording {

// The EXCEPINFO of a failed call; a text the service left null is nothing.
struct RecordedException {
  WORD code = 0;
  SCODE scode = 0;
  std::optional<std::wstring> source, description, helpFile;
  DWORD helpContext = 0;
};

// How a call went, as the recording says ("failedAt").
enum class CallStep { Answered, Invoke, Lookup, Object };

struct RecordedCall {
  std::string where;  // "calls[3]", "samples[1].calls[4]": where the file holds it
  std::string method;
  std::string key;  // CallKey of its arguments as sent
  CallStep step = CallStep::Answered;
  HRESULT hr = S_OK;
  // For an answered call and a failed invocation:
  win::UniqueVariant result;
  // Slot 1 first: what a by-reference argument held after the call; nothing
  // for an argument sent by value.
  std::vector<std::optional<win::UniqueVariant>> after;
  std::optional<RecordedException> exception;
  std::optional<UINT> argumentError;
  uint32_t durationUs = 0;
  // Why the reply cannot be given again (it holds an interface, a record, a
  // null reference), or empty.
  std::string unreplayable;
};

struct RecordedCalls {
  std::vector<RecordedCall> once;                  // "calls", in order
  std::vector<std::vector<RecordedCall>> samples;  // each sample's calls, in order
};

// Checks and decodes every call of `recording`, which CheckRecording accepted.
// Throws FormatError naming the call and what is wrong with it.
RecordedCalls DecodeCalls(const Json& recording);

// The key of a call of `method` with `arguments` (slot 1 first) as they
// arrive: equal for equal types and values, whatever the memory behind a
// reference.
std::string CallKey(const std::string& method, const std::vector<const VARIANT*>& arguments);

// One argument of a key, readable: "UI4 3", "I4& 0", "BSTR \"\\u0000\"",
// "UI1[] (81 bytes)".
std::string ArgumentText(const VARIANT& argument);

}  // namespace recording
