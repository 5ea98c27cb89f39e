/*
 * Helps tests make recordings, compare them and replay their calls. RecordObject() records a live
 * object, and ExpectSameAnswers() compares two recordings with their timing removed. SentNumber()
 * and SentText() read one recorded argument back, and RecorderArguments() uses them to rebuild a
 * whole call. Slots count from 1, while the arrays behind them count from 0.
 */
#include "tests/support/recording/recording_support.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "provider/method_shapes.h"

namespace testing_support {

// Copies the bytes as they lie, so they must fit the bounds: 2 by 3 VT_I4 elements take 24. The
// caller owns the array and destroys it.
SAFEARRAY* SafeArrayOf(VARTYPE type, std::vector<SAFEARRAYBOUND> bounds, const void* data,
                       size_t bytes) {
  SAFEARRAY* array = ::SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data());
  void* at = nullptr;
  ::SafeArrayAccessData(array, &at);
  if (bytes) std::memcpy(at, data, bytes);
  ::SafeArrayUnaccessData(array);
  return array;
}

// GetTempFileNameA creates an empty file to claim the name. It is deleted again so that exists()
// tells whether a recording was made.
RecordingFile::RecordingFile() {
  char folder[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  ::GetTempFileNameA(folder, "rec", 0, name);
  path_ = name;
  ::DeleteFileA(name);  // The recorder makes it.
}

RecordingFile::~RecordingFile() { ::DeleteFileA(path_.c_str()); }

bool RecordingFile::exists() const {
  return ::GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string RecordingFile::text() const {
  // Binary mode keeps line breaks as they were written.
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lambda holds the bare pointer without a reference of its own, so the object must stay alive
// until the recording is done.
Json RecordObject(IDispatch* object, const probe::RecordPlan& plan) {
  return probe::RecordBoard(
      plan,
      [object](const provider::MethodShape& shape, const std::vector<probe::Argument>& arguments) {
        return probe::RecordCall(object, shape, arguments);
      },
      [](DWORD) { return false; });
}

// The pointers lead into `recording`, which must outlive them unchanged; a temporary would leave
// them dangling. Top-level calls come first, then those of each sample in order.
std::vector<const Json*> RecordedCallsOf(const Json& recording) {
  std::vector<const Json*> calls;
  for (const Json& call : recording["calls"]) calls.push_back(&call);
  for (const Json& sample : recording["samples"]) {
    for (const Json& call : sample["calls"]) calls.push_back(&call);
  }
  return calls;
}

Json WithoutTiming(Json call) {
  call.erase("durationUs");
  return call;
}

Json RecordingWithoutTiming(Json recording) {
  recording.erase("recordedAt");
  // Only an object can lose a key; erasing one from another JSON type would throw.
  if (recording["outcome"].is_object()) recording["outcome"].erase("durationMs");
  for (Json& call : recording["calls"]) call = WithoutTiming(call);
  for (Json& sample : recording["samples"]) {
    sample.erase("offsetMs");
    for (Json& call : sample["calls"]) call = WithoutTiming(call);
  }
  return recording;
}

void ExpectSameAnswers(const Json& got, const Json& expected) {
  constexpr int kMostShown = 5;
  Json gotRest = RecordingWithoutTiming(got), expectedRest = RecordingWithoutTiming(expected);
  for (Json* rest : {&gotRest, &expectedRest}) {
    // The calls are compared one by one below, so that a failure names the call instead of
    // printing two whole recordings.
    rest->erase("calls");
    rest->erase("samples");
  }
  EXPECT_EQ(gotRest.dump(), expectedRest.dump()) << "besides the calls";
  const std::vector<const Json*> gotCalls = RecordedCallsOf(got),
                                 expectedCalls = RecordedCallsOf(expected);
  // The flat lists hide the grouping: two samples of three calls and three of two both give six
  // calls.
  EXPECT_EQ(got["samples"].size(), expected["samples"].size());
  // ASSERT_EQ leaves the function on a mismatch, so the loop can use one index for both lists.
  ASSERT_EQ(gotCalls.size(), expectedCalls.size()) << "calls";
  int shown = 0;
  // The limit is on differences shown, not on calls compared: equal calls do not use it up.
  for (size_t i = 0; i < gotCalls.size() && shown < kMostShown; ++i) {
    const std::string made = WithoutTiming(*gotCalls[i]).dump(),
                      wanted = WithoutTiming(*expectedCalls[i]).dump();
    if (made == wanted) continue;
    ++shown;
    ADD_FAILURE() << "call " << i << " (" << (*expectedCalls[i])["method"]
                  << ") differs:\n  got      " << made << "\n  expected " << wanted;
  }
}

int64_t SentNumber(const Json& call, size_t slot) {
  // at() throws for a slot past the end, and for slot 0 too, because 0 - 1 wraps to the largest
  // size_t.
  const Json& value = call["arguments"].at(slot - 1)["value"];
  if (!value.is_number_integer())
    throw std::invalid_argument("slot " + std::to_string(slot) + " sent no number");
  const int64_t number = value.get<int64_t>();
  // Any non-zero BOOL becomes 1, so a recorded -1 and a recorded 1 give the same argument.
  return call["arguments"][slot - 1]["type"] == "BOOL" ? (number != 0) : number;
}

std::string SentText(const Json& call, size_t slot) {
  std::string text = call["arguments"].at(slot - 1)["value"].get<std::string>();
  // Takes off one closing NUL at most: "AB\0" gives "AB", and text without one stays whole.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The method's shape decides the kind of each slot and the recording supplies the values; a method
// without a shape throws.
std::vector<probe::Argument> RecorderArguments(const Json& call) {
  const std::string method = call["method"].get<std::string>();
  const provider::MethodShape* shape = provider::ShapeOfMethod(method.c_str());
  if (!shape) throw std::invalid_argument(method + " has no shape");
  std::vector<probe::Argument> arguments;
  for (size_t slot = 1; slot <= shape->slotCount; ++slot) {
    const provider::Slot kind = shape->slots[slot - 1];
    if (kind == provider::Slot::Text) {
      arguments.push_back(probe::TextValue(SentText(call, slot)));
    } else if (kind == provider::Slot::Reply) {
      // Nothing recorded is used for a reply slot; it gets a fresh value.
      arguments.push_back(probe::ReplyValue());
    } else {
      // Every other kind is sent as a number, and SentNumber() throws when the recording holds
      // none.
      arguments.push_back({kind, SentNumber(call, slot), {}});
    }
  }
  return arguments;
}

}  // namespace testing_support
