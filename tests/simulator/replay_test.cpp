// The replayed board in process, through its automation object as a client
// calls it: a recording of the simulated board and of scripted answers comes
// back exactly when recorded again from the replay; the samples play in
// rounds; what a replay answers for a call it does not hold, for a write and
// with the recorded timing; the recordings it refuses, and a bounded fuzz of
// truncated and damaged recordings.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"
#include "provider/method_shapes.h"
#include "pylix_simulated_board.h"
#include "recording/recording.h"
#include "simulator/replayed_board.h"
#include "simulator/simulated_board.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/memory/leak_check.h"
#include "tests/support/recording/recording_support.h"
#include "tests/support/caller/table_client.h"
#include "tests/support/variants/variant_text.h"
#include "win/owners.h"

namespace {

using recording::FormatError;
using recording::Json;
using testing_support::RecordedCallsOf;
using testing_support::RecorderArguments;
using testing_support::RecordingWithoutTiming;
using testing_support::RecordObject;
using testing_support::WithoutTiming;
using Table = std::shared_ptr<const automation::MethodTable>;

// An automation object on `table`, as a client holds one.
class Object {
 public:
  // Takes over the reference the new object starts with; the destructor's single Release gives it
  // back.
  explicit Object(Table table) : object_(new automation::DispatchObject(std::move(table))) {}
  // A copy would release the same object a second time.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { object_->Release(); }
  // Lends the pointer without AddRef, so it is valid while this Object lives.
  IDispatch* get() const { return object_; }

 private:
  IDispatch* object_;
};

// Runs the recorder against a new client object. State kept with the table, such as blocks written
// earlier, carries over from one Record to the next on the same table.
Json Record(const Table& table, uint32_t samples) {
  Object object(table);
  return RecordObject(object.get(), {samples, 0});
}

// `call` made again on `table` with the arguments it recorded.
Json CallAgain(IDispatch* object, const Json& call) {
  // ShapeOfMethod answers null for a name it does not know, so `call` must name a method that
  // provider::kMethodShapes holds.
  const std::string method = call["method"].get<std::string>();
  return probe::RecordCall(object, *provider::ShapeOfMethod(method.c_str()),
                           RecorderArguments(call));
}

// Starts from an empty recording, so the members other than these two are in place. "calls" holds
// what was asked once, "samples" what was asked again in each round.
Json RecordingOf(Json calls, Json samples = Json::array()) {
  Json made = recording::NewRecording();
  made["calls"] = std::move(calls);
  made["samples"] = std::move(samples);
  return made;
}

Json Sample(Json calls) { return Json{{"offsetMs", 0}, {"calls", std::move(calls)}}; }

// Throws FormatError for a recording it refuses, before any client object exists; the refusal
// tests and the fuzz rely on that.
Table Replayed(const Json& recording, const sim::ReplayOptions& options = {}) {
  return sim::ReplayedBoard(recording, options);
}

// The simulated board recorded once here, for the tests that need a whole board.
const Json& SimulatedRecording() {
  // Recorded at first use and shared by the later tests. It is handed out const: a test that needs
  // a changed version copies it first.
  static const Json made = Record(sim::SimulatedBoard(), 1);
  return made;
}

// --- What comes back -----------------------------------------------------------------

TEST(ReplayedBoard, RecordingTheReplayGivesTheRecordingBackSampleBySampleAndHoldsTheLast) {
  // Recorded here and not taken from SimulatedRecording(), because three samples are needed and
  // they are rewritten below.
  Json recording = Record(sim::SimulatedBoard(), 3);
  // Samples told apart: each sample's status word and item values its own.
  for (size_t i = 0; i < recording["samples"].size(); ++i) {
    // Without this the samples could be equal, and a replay that answered from the wrong one would
    // pass. The status becomes 100, 101 and 102 by sample; an item 3 would read 3, 1003 and 2003.
    for (Json& call : recording["samples"][i]["calls"]) {
      if (call["method"] == "iSENSOR_GetStatus")
        call["result"] = {{"type", "UI4"}, {"value", 100 + i}};
      // after[1] is the second argument, the by-reference slot in which the item's value comes
      // back.
      if (call["method"] == "iGetItemData")
        call["after"][1]["value"] =
            1000 * int64_t(i) + call["arguments"][0]["value"].get<int64_t>();
    }
  }
  // One sample more than was recorded, to see the last one held.
  const Json again = Record(Replayed(recording), 4);
  // Durations differ from run to run, so both sides are compared without them.
  const Json expected = RecordingWithoutTiming(recording);
  const Json got = RecordingWithoutTiming(again);
  // ASSERT and not EXPECT, because the loops below index by these counts.
  ASSERT_EQ(got["samples"].size(), 4u);
  ASSERT_EQ(got["calls"].size(), expected["calls"].size());
  for (size_t j = 0; j < got["calls"].size(); ++j) {
    EXPECT_EQ(got["calls"][j].dump(), expected["calls"][j].dump()) << "the calls made once, " << j;
  }
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    // The fourth sample has no counterpart and is compared with index 2, the last one recorded.
    const Json& wanted = expected["samples"][i < 3 ? i : 2]["calls"];
    const Json& made = got["samples"][i]["calls"];
    ASSERT_EQ(made.size(), wanted.size());
    for (size_t j = 0; j < made.size(); ++j) EXPECT_EQ(made[j].dump(), wanted[j].dump()) << j;
  }
  // A read that the replay could not find would be counted here as a failed call.
  EXPECT_EQ(got["outcome"]["failedCalls"], 0);
}

// A scripted object's answer, recorded: the call as the recording holds it.
struct Scripted {
  // `what` names the case in a failure, `exportName` picks the method's shape, and `respond` plays
  // the server: it fills the result, the exception or the bad argument's index and returns the
  // HRESULT.
  const char* what;
  const char* exportName;
  std::vector<probe::Argument> arguments;
  std::function<HRESULT(testing_support::Invocation&, VARIANT*, EXCEPINFO*, UINT*)> respond;
};

// COM's deferred fill-in: the server returns DISP_E_EXCEPTION with this function's address, and
// the caller has to run it before reading the rest of EXCEPINFO. It adds to what is there, so the
// source set during the call stays.
HRESULT WINAPI FillInLater(EXCEPINFO* info) {
  info->bstrDescription = ::SysAllocString(L"sensor bus busy");
  info->bstrHelpFile = ::SysAllocString(L"C:\\help\\board.chm");
  info->dwHelpContext = 4711;
  info->scode = static_cast<SCODE>(0x80041234);
  return S_OK;
}

const std::vector<Scripted>& ScriptedAnswers() {
  using namespace probe;
  // The order matters: EveryRecordedReplyComesBackExactly looks at cases 5 and 7 by index, so a
  // new case belongs at the end. Strings and arrays allocated in the answers pass to the caller,
  // which frees them.
  static const std::vector<Scripted> answers = {
      // clang-format off
      {"a result of another type (I2)", "SPAPI_SENSOR_GetStatus", {},
       [](auto&, VARIANT* result, auto*, auto*) {
         // Two bytes wide and negative, where StatusCall has a UI4: the recorded type must come
         // back and not just the number.
         result->vt = VT_I2;
         result->iVal = -7;
         return S_OK;
       }},
      {"a text result and a reference left", "SPAPI_GetItemCurrentValue", {UI4Value(3), RefI4Value(0)},
       [](testing_support::Invocation& call, VARIANT* result, auto*, auto*) {
         *call.slots[1]->plVal = -123456;
         result->vt = VT_BSTR;
         // The degree sign is outside ASCII, so the text has to survive the way into JSON and
         // back.
         result->bstrVal = ::SysAllocString(L"12 \u00b0C");
         return S_OK;
       }},
      {"a reply of I4 elements from 1 and a double", "SPAPI_CPU_GetCpuStaticInfo", {ReplyValue()},
       [](testing_support::Invocation& call, VARIANT* result, auto*, auto*) {
         const int32_t values[] = {5, -6, 7};
         VARIANT& reply = *call.slots[0]->pvarVal;
         reply.vt = VT_ARRAY | VT_I4;
         // Three elements from lower bound 1, so the valid indexes are 1 to 3. A replay that
         // assumed a lower bound of 0 would fail the comparison.
         reply.parray = testing_support::SafeArrayOf(VT_I4, {{3, 1}}, values, sizeof values);
         result->vt = VT_R8;
         // 1.25 is exact in binary, so writing it as text and reading it back loses nothing.
         result->dblVal = 1.25;
         return S_OK;
       }},
      {"a reply holding VARIANTs and a boolean result", "SPAPI_CPU_GetCpuDynamicInfo", {ReplyValue(), UI4Value(2)},
       [](testing_support::Invocation& call, VARIANT* result, auto*, auto*) {
         SAFEARRAYBOUND bound{2, 0};
         VARIANT& reply = *call.slots[0]->pvarVal;
         reply.vt = VT_ARRAY | VT_VARIANT;
         reply.parray = ::SafeArrayCreate(VT_VARIANT, 1, &bound);
         // Element 1 alone is set; element 0 stays VT_EMPTY and has to come back that way.
         LONG index = 1;
         VARIANT text;
         text.vt = VT_BSTR;
         // SafeArrayPutElement copies the string, so this one still belongs to the lambda and is
         // cleared after the call.
         text.bstrVal = ::SysAllocString(L"core");
         ::SafeArrayPutElement(reply.parray, &index, &text);
         ::VariantClear(&text);
         result->vt = VT_BOOL;
         result->boolVal = VARIANT_TRUE;
         return S_OK;
       }},
      {"a reply that is one text", "ChimeGetPlayStatus", {ReplyValue()},
       [](testing_support::Invocation& call, VARIANT* result, auto*, auto*) {
         VARIANT& reply = *call.slots[0]->pvarVal;
         // A reply need not be an array: here the VARIANT is itself the string.
         reply.vt = VT_BSTR;
         reply.bstrVal = ::SysAllocString(L"playing");
         result->vt = VT_UI1;
         // Above 127 on purpose: taken for a signed byte it would come back as -56.
         result->bVal = 200;
         return S_OK;
       }},
      {"the service's exception, filled in later", "TorqueGetLevel", {RefUI4Value(0)},
       [](testing_support::Invocation& call, VARIANT*, EXCEPINFO* info, auto*) {
         *call.slots[0]->pulVal = 9;  // Left before it failed.
         info->bstrSource = ::SysAllocString(L"Board service");
         // The description, help file and error code are not there yet when the call returns; the
         // caller gets them by running this.
         info->pfnDeferredFillIn = FillInLater;
         return DISP_E_EXCEPTION;
       }},
      {"an exception with an error number", "DozeIsSupport", {RefUI4Value(0)},
       [](auto&, VARIANT*, EXCEPINFO* info, auto*) {
         // COM describes an error by wCode or by scode, the other being 0. This case uses wCode,
         // the deferred one above uses scode.
         info->wCode = 1001;
         info->bstrDescription = ::SysAllocString(L"Doze is busy");
         return DISP_E_EXCEPTION;
       }},
      {"a type mismatch at argument 1", "HushCheckReboot", {UI4Value(1), RefUI4Value(0)},
       [](auto&, VARIANT*, EXCEPINFO*, UINT* argErr) {
         *argErr = 1;
         return DISP_E_TYPEMISMATCH;
       }},
      {"a plain failure", "TorqueCheckOC", {RefUI4Value(0)},
       [](auto&, VARIANT*, EXCEPINFO*, UINT*) { return E_ACCESSDENIED; }},
      {"the connection gone during the call", "ChimeGetStatus", {RefUI4Value(0)},
       [](auto&, VARIANT*, EXCEPINFO*, UINT*) { return static_cast<HRESULT>(0x800706BE); }},
      // clang-format on
  };
  return answers;
}

TEST(ReplayedBoard, EveryRecordedReplyComesBackExactly) {
  Json calls = Json::array();
  for (const Scripted& answer : ScriptedAnswers()) {
    testing_support::FakeDispatch scripted;
    scripted.respond = answer.respond;
    calls.push_back(probe::RecordCall(&scripted, *provider::ShapeOfExport(answer.exportName),
                                      answer.arguments));
  }
  // All cases share one recording and are told apart by their methods, since no export occurs
  // twice in the list. `calls` is copied into it and stays usable for the comparison.
  Object replay(Replayed(RecordingOf(calls)));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(ScriptedAnswers()[i].what);
    const Json again = CallAgain(replay.get(), calls[i]);
    // Comparing the dumps covers types as well as values: an I2 of -7 and an I4 of -7 differ in
    // "type".
    EXPECT_EQ(WithoutTiming(again).dump(), WithoutTiming(calls[i]).dump());
  }
  // What the cases hold, so that none of them is lost on the way.
  EXPECT_EQ(
      calls[5]["exception"].dump(),
      R"({"code":0,"scode":"0x80041234","source":"Board service","description":"sensor bus busy",)"
      R"("helpFile":"C:\\help\\board.chm","helpContext":4711})");
  // The 9 was left in the reference before the exception, and a failed call keeps it.
  EXPECT_EQ(calls[5]["after"][0]["value"], 9);
  EXPECT_EQ(calls[7]["argumentError"], 1);
}

// Everything a replay hands out goes back with its caller: the replies'
// strings and arrays, the exceptions' texts, the written blocks laid over.
TEST(ReplayedBoard, AnsweringLeavesNoStringArrayOrExceptionTextAlive) {
  const Table board = Replayed(SimulatedRecording());
  Json scripted = Json::array();
  for (const Scripted& answer : ScriptedAnswers()) {
    testing_support::FakeDispatch object;
    object.respond = answer.respond;
    scripted.push_back(
        probe::RecordCall(&object, *provider::ShapeOfExport(answer.exportName), answer.arguments));
  }
  const Table failures = Replayed(RecordingOf(scripted));
  // Also declared before `object`, so `object` is released first when the scope ends.
  testing_support::LeakCheck leaks;  // The tables' own VARIANTs live as long as the tables.
  Record(board, 2);
  {
    // Writes one record of the recorded four, so the next Record reads a block that is part
    // written and part recorded.
    testing_support::TableClient client(board);
    client.call("iBREEZE_SetData",
                {testing_support::Block(testing_support::Bytes(PYLIX_FAN_RECORD_SIZE, 7)),
                 testing_support::I(1), testing_support::U(0)});
  }
  Record(board, 1);
  Object object(failures);
  // Takes in the failing answers, whose exception texts are handed to the caller as strings to
  // free.
  for (const Json& call : scripted) CallAgain(object.get(), call);
  probe::RecordCall(object.get(), *provider::ShapeOfExport("SPAPI_GetItemCurrentValue"),
                    {probe::UI4Value(99), probe::RefI4Value(0)});  // Not in the recording.
}

// --- Rounds --------------------------------------------------------------------------

Json StatusCall(uint32_t status) {
  // A read without arguments in the recorder's form. Its duration, 10, differs from ItemCall's 20,
  // which lets the timing test tell the two waits apart.
  return {{"method", "iSENSOR_GetStatus"}, {"arguments", Json::array()},
          {"hresult", "0x00000000"},       {"result", {{"type", "UI4"}, {"value", status}}},
          {"after", Json::array()},        {"durationUs", 10}};
}

Json ItemCall(uint32_t item, int32_t value) {
  // "after" has one entry per argument: null for the item, which went by value, and for the I4&
  // what the call left there. "arguments" keeps the 0 the reference held before the call, and the
  // replay matches a call by those earlier values.
  return {{"method", "iGetItemData"},
          {"arguments", {{{"type", "UI4"}, {"value", item}}, {{"type", "I4&"}, {"value", 0}}}},
          {"hresult", "0x00000000"},
          {"result", {{"type", "I4"}, {"value", 1}}},
          {"after", {nullptr, {{"type", "I4&"}, {"value", value}}}},
          {"durationUs", 20}};
}

// The client does not announce a round. One begins when a read comes again after the current
// sample's answers to it are used up.
TEST(ReplayedBoard, EachRoundAnswersFromTheNextSampleAndTheLastIsHeld) {
  // Sample 1 holds the status twice and lacks item 1.
  const Json recording =
      RecordingOf(Json::array({ItemCall(9, 900)}),
                  Json::array({Sample({StatusCall(10), ItemCall(0, 100), ItemCall(1, 101)}),
                               Sample({StatusCall(11), StatusCall(12), ItemCall(0, 110)}),
                               Sample({StatusCall(13), ItemCall(0, 120), ItemCall(1, 121)})}));
  struct Read {
    const char* what;
    int item;  // -1: the status word
    int64_t answers;
  };
  // Traced: the second status read finds sample 0's single status used up and starts round 2 with
  // 11; the third gets 12, as sample 1 holds two. Item 1 is not in sample 1 and falls back to
  // sample 0's 101. Item 9 is among the calls made once and gives 900 in both rounds that ask for
  // it. Item 0, read twice in round 2, starts round 3 with 120. For round 4 there is no fourth
  // sample, so 13, 120 and 121 come again.
  const Read reads[] = {
      // clang-format off
      {"round 1", -1, 10}, {"", 0, 100}, {"", 1, 101},
      {"the status again: round 2", -1, 11}, {"held twice in sample 1", -1, 12},
      {"item 1, which sample 1 lacks: sample 0's, no new round", 1, 101},
      {"the once-read item", 9, 900}, {"", 0, 110},
      {"item 0 again: round 3", 0, 120}, {"", -1, 13}, {"", 1, 121},
      {"the last sample held: round 4", -1, 13}, {"", 0, 120}, {"", 1, 121}, {"", 9, 900},
      // clang-format on
  };
  // One replay for all the reads: the round reached so far is carried from read to read, so the
  // order of `reads` is part of the test.
  Object replay(Replayed(recording));
  for (const Read& read : reads) {
    SCOPED_TRACE(std::string(read.what) + " item " + std::to_string(read.item));
    if (read.item < 0) {
      const Json call =
          probe::RecordCall(replay.get(), *provider::ShapeOfExport("SPAPI_SENSOR_GetStatus"), {});
      EXPECT_EQ(call["result"]["value"], read.answers);
    } else {
      const Json call =
          probe::RecordCall(replay.get(), *provider::ShapeOfExport("SPAPI_GetItemCurrentValue"),
                            {probe::UI4Value(read.item), probe::RefI4Value(0)});
      // The value comes back through the reference; the call's own result is just the 1 that
      // ItemCall records.
      EXPECT_EQ(call["after"][1]["value"], read.answers);
    }
  }
}

// --- What is not in the recording --------------------------------------------------

TEST(ReplayedBoard, ACallTheRecordingDoesNotHoldFailsAsAnAutomationServerWould) {
  Json calls = Json::array({StatusCall(1), ItemCall(0, 5)});
  // A call that failed at the name lookup did not get as far as Invoke, so it has neither "result"
  // nor "after".
  calls.push_back({{"method", "iHS_IsSupport"},
                   {"arguments", {{{"type", "UI4&"}, {"value", 0}}}},
                   {"failedAt", "lookup"},
                   {"hresult", "0x80004001"}});
  Object replay(Replayed(RecordingOf(calls)));
  // Item 7 against a recorded item 0: the method is known, these arguments are not.
  const Json other =
      probe::RecordCall(replay.get(), *provider::ShapeOfExport("SPAPI_GetItemCurrentValue"),
                        {probe::UI4Value(7), probe::RefI4Value(0)});
  // DISP_E_EXCEPTION, with E_INVALIDARG as its scode below. The description names the call and
  // counts the recorded calls of the same method.
  EXPECT_EQ(other["hresult"], "0x80020009");
  EXPECT_EQ(other["exception"]["source"], "pylix_simulator");
  EXPECT_EQ(other["exception"]["scode"], "0x80070057");
  EXPECT_EQ(
      other["exception"]["description"],
      "iGetItemData(UI4 7; I4& 0) is not in the recording, which holds 1 call of iGetItemData with "
      "other arguments");
  // The caller's variable keeps the 0 it was passed.
  EXPECT_EQ(other["after"][1]["value"], 0) << "nothing made up";

  // The method has a shape but no recorded call: its name resolves, and the failure comes from
  // Invoke.
  const Json neverRecorded = probe::RecordCall(
      replay.get(), *provider::ShapeOfExport("TorqueGetLevel"), {probe::RefUI4Value(0)});
  EXPECT_EQ(neverRecorded["failedAt"], "invoke");
  EXPECT_EQ(neverRecorded["hresult"], "0x80020003");  // DISP_E_MEMBERNOTFOUND

  const Json refused = probe::RecordCall(replay.get(), *provider::ShapeOfExport("HushIsSupport"),
                                         {probe::RefUI4Value(0)});
  EXPECT_EQ(refused["failedAt"], "lookup");
  EXPECT_EQ(refused["hresult"], "0x80004001") << "the lookup fails as it was recorded";

  // An array and not a literal, because LPOLESTR points to writable characters.
  wchar_t unknown[] = L"iNoSuchMethod";
  LPOLESTR names[] = {unknown};
  DISPID dispid = 0;
  // Asked of the object directly: RecordCall needs a shape, and this name has none.
  EXPECT_EQ(replay.get()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid),
            DISP_E_UNKNOWNNAME);

  // A recorded call whose reply a recording cannot carry fails with the reason.
  Json holdsAnObject = StatusCall(0);
  // Loading accepts a value marked like this; the failure comes when the call is made.
  holdsAnObject["result"] = {{"type", "DISPATCH"}, {"unsupported", true}};
  Object unreplayable(Replayed(RecordingOf(Json::array({holdsAnObject}))));
  const Json answer =
      probe::RecordCall(unreplayable.get(), *provider::ShapeOfExport("SPAPI_SENSOR_GetStatus"), {});
  EXPECT_EQ(answer["hresult"], "0x80020009");
  EXPECT_EQ(answer["exception"]["description"],
            "iSENSOR_GetStatus() cannot be replayed: its result is a value of type DISPATCH, which "
            "a recording "
            "does not carry");
}

// --- Writes --------------------------------------------------------------------------

using testing_support::Block;
using testing_support::Bytes;
using testing_support::I;
using testing_support::TableClient;
using testing_support::U;

// The bytes of the reply that a recorded read's call answers on `object`.
Bytes ReplyBytes(IDispatch* object, const Json& call) {
  // Makes the call again and takes the first by-reference VARIANT in "after", whose bytes are
  // stored as hex. By-value arguments are null there, hence the is_object test before "type" is
  // read. If there is no reply, the test is marked as failed and an empty block is returned.
  const Json again = CallAgain(object, call);
  for (const Json& after : again["after"]) {
    if (after.is_object() && after["type"] == "VARIANT&") {
      return recording::BytesOfHex(after["value"]["array"]["bytes"].get<std::string>());
    }
  }
  ADD_FAILURE() << "no reply in " << again.dump();
  return {};
}

// `skip` passes over that many calls of the method: 0 gives the first, 1 the second. The order
// around && matters, since skip-- may run just for calls whose name matches. The reference points
// into `recording`, which must outlive it.
const Json& RecordedCall(const Json& recording, const std::string& method, size_t skip = 0) {
  for (const Json* call : RecordedCallsOf(recording)) {
    if ((*call)["method"] == method && skip-- == 0) return *call;
  }
  throw std::runtime_error(method + " is not recorded");
}

TEST(ReplayedBoard, ABlockWrittenIsWhatItsReadsAnswerAndAChangeChangesNothing) {
  const Json& recording = SimulatedRecording();
  const Table table = Replayed(recording);
  // A writer and a reader on one table: what one writes has to reach the other.
  TableClient client(table);
  Object reader(table);
  // The recording holds this read at least twice, and a write has to show in both calls.
  const Json& fanQuery = RecordedCall(recording, "iBREEZE_GetData", 0);
  const Json& fanRead = RecordedCall(recording, "iBREEZE_GetData", 1);
  const Bytes fans = ReplyBytes(reader.get(), fanRead);
  // Four records: the counts passed with the writes and the offsets below depend on it.
  ASSERT_EQ(fans.size(), 4u * PYLIX_FAN_RECORD_SIZE);

  // The whole block, changed: both reads answer it.
  Bytes written = fans;
  // The mask changes with the index, 1, 8, 15 and so on, so bytes that were shifted or swapped
  // would show.
  for (size_t i = 0; i < written.size(); ++i)
    written[i] = static_cast<uint8_t>(written[i] ^ (i * 7 + 1));
  // The second argument is the number of records in the block.
  EXPECT_EQ(client.call("iBREEZE_SetData", {Block(written), I(4), U(0)}).answer.value, 1);
  EXPECT_EQ(ReplyBytes(reader.get(), fanRead), written);
  EXPECT_EQ(ReplyBytes(reader.get(), fanQuery), written);
  // The write replaces the reply's bytes; the by-reference count beside them still comes from the
  // recording.
  EXPECT_EQ(CallAgain(reader.get(), fanRead)["after"][1]["value"], 4) << "the count as recorded";

  // One record: it takes the first record's place, the rest stay as written before.
  const Bytes one(PYLIX_FAN_RECORD_SIZE, 0xA5);
  EXPECT_EQ(client.call("iBREEZE_SetData", {Block(one), I(1), U(0)}).answer.value, 1);
  // 0xA5 throughout the first record, then the second to fourth as the previous write left them,
  // not as recorded.
  Bytes expected(one);
  expected.insert(expected.end(), written.begin() + PYLIX_FAN_RECORD_SIZE, written.end());
  EXPECT_EQ(ReplyBytes(reader.get(), fanRead), expected)
      << "the block's trailing element is not a record";
  // No records: nothing changes.
  EXPECT_EQ(client.call("iBREEZE_SetData", {Block({}), I(0), U(0)}).answer.value, 1);
  EXPECT_EQ(ReplyBytes(reader.get(), fanRead), expected);

  // A block of no count: the whole record.
  const Bytes play = {1, 2, 40, 0, 0, 0, 0, 0};
  EXPECT_EQ(client.call("iChime_SetPlayStatus", {Block(play)}).answer.value, 1);
  const Bytes playStatus =
      ReplyBytes(reader.get(), RecordedCall(recording, "iChime_GetPlayStatus"));
  // The reply may be longer than the eight bytes sent, so its first eight are compared; the ASSERT
  // keeps that range inside it.
  ASSERT_GE(playStatus.size(), play.size());
  EXPECT_EQ(Bytes(playStatus.begin(), playStatus.begin() + play.size()), play);

  // A change that sends no block: accepted, and the reads answer as recorded.
  const Json& level = RecordedCall(recording, "iTQ_GetLevel");
  EXPECT_EQ(client.call("iTQ_SetLevel", {U(3)}).answer.value, 1);
  // SetLevel sends a number and no bytes of a reply, so it is answered with success while GetLevel
  // goes on giving the recorded level.
  EXPECT_EQ(WithoutTiming(CallAgain(reader.get(), level)).dump(), WithoutTiming(level).dump());

  // A malformed write fails as the service's own would.
  EXPECT_EQ(client.call("iBREEZE_SetData", {Block(one), I(1)}).answer.hr, DISP_E_BADPARAMCOUNT);
  // An integer where the block belongs; the case before it is one argument short.
  EXPECT_EQ(client.call("iBREEZE_SetData", {U(1), I(1), U(0)}).answer.hr, DISP_E_TYPEMISMATCH);
}

TEST(ReplayedBoard, EveryChangeThatSendsABlockWritesARecordedRead) {
  const Table table = Replayed(SimulatedRecording());
  size_t blocks = 0;
  // Goes through the shapes themselves, so a new change that sends a block is checked without
  // being listed here.
  for (const provider::MethodShape& shape : provider::kMethodShapes) {
    if (shape.access != provider::Access::Change) continue;
    bool sendsBlock = false;
    for (size_t i = 0; i < shape.slotCount; ++i)
      sendsBlock |= shape.slots[i] == provider::Slot::Bytes;
    if (!sendsBlock) continue;
    ++blocks;
    std::string read = shape.method;
    // iBREEZE_SetData becomes iBREEZE_GetData. For a name without "Set", find gives npos and
    // replace throws, which fails the test.
    read.replace(read.find("Set"), 3, "Get");
    const provider::MethodShape* row = provider::ShapeOfMethod(read.c_str());
    ASSERT_NE(row, nullptr) << shape.method << " writes what no read reads";
    // RecordedCall throws if the recorder did not make this read, and then a write would have no
    // recorded reply to lay its bytes over.
    EXPECT_NO_THROW(RecordedCall(SimulatedRecording(), read)) << read;
  }
  // Guards the loop itself, which would pass if it skipped every shape. Adding a change that sends
  // a block means raising this count.
  EXPECT_EQ(blocks, 6u);
}

// --- Timing --------------------------------------------------------------------------

TEST(ReplayedBoard, WithItsTimingEachReadWaitsItsRecordedDurationAndAWriteNone) {
  const Json recording = RecordingOf(Json::array({StatusCall(1), ItemCall(0, 5)}));
  std::vector<uint32_t> waits;
  // The hook takes the place of sleeping, so the test does not wait and sees each duration in
  // microseconds.
  sim::ReplayOptions timed{true, [&](uint32_t us) { waits.push_back(us); }};
  // The client and the replay have separate tables, but both hooks append to the same `waits`.
  TableClient client(Replayed(recording, timed));
  Object replay(Replayed(recording, timed));
  CallAgain(replay.get(), recording["calls"][1]);
  CallAgain(replay.get(), recording["calls"][0]);
  client.call("iTQ_SetLevel", {U(1)});
  // ItemCall's 20 before StatusCall's 10: the order of the calls made, not of the recording. The
  // write adds no entry.
  EXPECT_EQ(waits, (std::vector<uint32_t>{20, 10}));

  waits.clear();
  // The same hook with timing switched off: it is given but not called.
  Object untimed(Replayed(recording, {false, [&](uint32_t us) { waits.push_back(us); }}));
  CallAgain(untimed.get(), recording["calls"][0]);
  EXPECT_TRUE(waits.empty());
}

// --- Recordings refused ---------------------------------------------------------------

struct Refused {
  const char* what;
  std::function<void(Json&)> damage;  // Of a recording holding StatusCall, ItemCall and one sample.
  // A part of the message, looked for anywhere in it, so a case may leave out the path in front.
  const char* says;
};

TEST(ReplayedBoard, ARecordingThatCannotBeReplayedIsRefusedNamingTheCallAndWhatIsWrong) {
  // Each case breaks one rule and leaves the rest in order, so the message can be tied to that
  // rule.
  const Refused cases[] = {
      // clang-format off
      {"no method", [](Json& r) { r["calls"][0].erase("method"); }, "calls[0]: \"method\" is a name"},
      {"arguments not a list", [](Json& r) { r["calls"][1]["arguments"] = 3; },
       "calls[1] (iGetItemData): \"arguments\" is a list"},
      {"an argument of no type", [](Json& r) { r["calls"][1]["arguments"][0] = {{"value", 1}}; },
       "calls[1] (iGetItemData): arguments[0] has no type"},
      {"an argument that is no VARIANT", [](Json& r) { r["calls"][1]["arguments"][0]["value"] = "x"; },
       "calls[1] (iGetItemData): an unsigned value is expected"},
      {"after of another length", [](Json& r) { r["calls"][1]["after"].erase(0); },
       "calls[1] (iGetItemData): \"after\" is a list of one entry per argument"},
      {"after of another type", [](Json& r) { r["calls"][1]["after"][1]["type"] = "UI4&"; },
       "calls[1] (iGetItemData): after[1] is the argument's type, I4&"},
      {"a value after a by-value argument", [](Json& r) { r["calls"][1]["after"][0] = {{"type", "UI4"}, {"value", 1}}; },
       "after[0] is null: the argument went by value"},
      {"a failure without failedAt", [](Json& r) { r["samples"][0]["calls"][0]["hresult"] = "0x80004005"; },
       "samples[0].calls[0] (iSENSOR_GetStatus): \"hresult\" 0x80004005 is a failure without \"failedAt\""},
      {"an HRESULT that is no HRESULT", [](Json& r) { r["calls"][0]["hresult"] = "0x8000"; },
       "an HRESULT is a string"},
      {"failedAt unknown", [](Json& r) { r["calls"][0]["failedAt"] = "later"; }, "\"failedAt\" is \"invoke\""},
      {"no result", [](Json& r) { r["calls"][0].erase("result"); }, "\"result\" is missing"},
      {"an exception of another failure",
       [](Json& r) {
         // The call is turned into a proper failure first, with "failedAt" and a failing HRESULT,
         // so that the exception is what remains to object to.
         r["calls"][0]["failedAt"] = "invoke";
         r["calls"][0]["hresult"] = "0x80004005";
         r["calls"][0]["exception"] = Json::object();
       },
       "an \"exception\" goes with HRESULT 0x80020009 only"},
      {"an exception without its texts",
       [](Json& r) {
         r["calls"][0]["failedAt"] = "invoke";
         // This HRESULT does allow an exception, which leaves its missing "source" to be found.
         r["calls"][0]["hresult"] = "0x80020009";
         r["calls"][0]["exception"] = {{"code", 0}, {"scode", "0x00000000"}};
       },
       "the exception's \"source\" is missing"},
      {"a negative duration", [](Json& r) { r["calls"][0]["durationUs"] = -1; },
       "\"durationUs\" is a number from 0 to 2147483647"},
      {"a sample without calls", [](Json& r) { r["samples"][0].erase("calls"); }, "samples[0] has no \"calls\""},
      {"VARIANTs nested too deep",
       [](Json& r) {
         Json nested = {{"type", "I4"}, {"value", 1}};
         // Wraps the I4 in twelve one-element arrays of VARIANT: each pass makes the previous
         // result the single element of a new array.
         for (int i = 0; i < 12; ++i) {
           Json array = Json::object();
           array["elementType"] = "VARIANT";
           array["bounds"] = Json::array({{{"lower", 0}, {"count", 1}}});
           array["elements"] = Json::array({nested});
           nested = Json::object();
           nested["type"] = "VARIANT[]";
           nested["array"] = array;
         }
         r["calls"][0]["result"] = nested;
       },
       "VARIANTs nested deeper than a recording holds them"},
      {"an array whose count outgrows its bytes",
       [](Json& r) {
         // A count of 200000000 against the single byte "00": the refusal comes from comparing the
         // two.
         r["calls"][0]["result"] = {{"type", "UI1[]"},
                                    {"array", {{"bounds", {{{"lower", 0}, {"count", 200000000}}}}, {"bytes", "00"}}}};
       },
       "an array's bytes do not fit its bounds"},
      {"a write among the calls",
       [](Json& r) {
         // The arguments and "after" are made to fit the new method, so being a write is all that
         // is wrong with the call.
         r["calls"][0]["method"] = "iTQ_SetLevel";
         r["calls"][0]["arguments"] = {{{"type", "UI4"}, {"value", 2}}};
         r["calls"][0]["after"] = {nullptr};
       },
       "calls[0] (iTQ_SetLevel): iTQ_SetLevel changes the board, and a recording holds reads only"},
      {"nothing answered",
       [](Json& r) {
         // Without calls and samples there is nothing to serve, and the message quotes the text
         // under "stoppedAt" as the reason.
         r["calls"] = Json::array();
         r["samples"] = Json::array();
         r["outcome"] = {{"stoppedAt", {{"method", nullptr}, {"text", "cannot reach the service provider"}}}};
       },
       "nothing to replay: the recording holds no call that the service provider answered (cannot reach the "
       "service provider)"},
      // clang-format on
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.what);
    // Made anew for each case, since `damage` changes it in place.
    Json recording = RecordingOf(Json::array({StatusCall(1), ItemCall(0, 5)}),
                                 Json::array({Sample({StatusCall(2)})}));
    refused.damage(recording);
    try {
      // FormatError is the one accepted outcome: a normal return adds a failure on the next line,
      // and an exception of another type passes the handler and fails the test.
      Replayed(recording);
      ADD_FAILURE() << "replayed";
    } catch (const FormatError& failure) {
      EXPECT_NE(std::string(failure.what()).find(refused.says), std::string::npos)
          << failure.what();
    }
  }
}

TEST(ReplayedBoard, AFileCutShortDamagedOrOfANewerFormatIsRefused) {
  const std::string text = SimulatedRecording().dump(1);
  struct File {
    const char* what;
    std::string text;
    const char* says;
  };
  Json newer = SimulatedRecording();
  newer["formatVersion"] = 2;
  // Bytes in a message are counted from 1: the stray x in the damaged text is the 30th of 30. For
  // the half document the expected text stops at "byte ", because the number depends on the
  // recording's length.
  const File files[] = {
      {"cut short", text.substr(0, text.size() / 2), "not JSON: cut short (it ends at byte "},
      {"damaged", "{\"format\": \"pylix-recording\" x", "not JSON: damaged at byte 30 of 30"},
      {"empty", "", "not JSON: cut short (it ends at byte 0)"},
      {"newer", newer.dump(), "format version 2 is newer than this pylix reads (1)"},
      {"another format", R"({"format":"other"})", "not a recording"},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    try {
      Replayed(recording::ParseRecording(file.text));
      ADD_FAILURE() << "replayed";
    } catch (const FormatError& failure) {
      // rfind with position 0 can match at the start alone, so this tests for a prefix, unlike the
      // search in the test above.
      EXPECT_EQ(std::string(failure.what()).rfind(file.says, 0), 0u) << failure.what();
    }
  }
}

// --- Fuzz ----------------------------------------------------------------------------

// Values that a damaged member may take in place of its own.
Json OddValue(std::mt19937& random) {
  // clang-format off
  switch (random() % 16) {
    case 0: return nullptr;
    case 1: return true;
    case 2: return -1;
    case 3: return 0;
    // One past INT32_MAX, so it fits a UI4 but not an I4.
    case 4: return int64_t{2147483648};
    // The largest unsigned 64-bit number, which no signed 64-bit integer can hold.
    case 5: return ~uint64_t{0};
    case 6: return INT64_MIN;
    case 7: return 1.5;
    case 8: return "";
    // From here come texts that have a meaning in the format but land in the wrong place: an
    // HRESULT, a reference type, an array type and, as the default, a writing method.
    case 9: return "0x80020009";
    case 10: return "I4&";
    case 11: return "VARIANT[]";
    case 12: return Json::array();
    case 13: return Json::object();
    case 14: return Json::array({Json::array({Json::array({1})})});
    default: return "iBREEZE_SetData";
  }
  // clang-format on
}

// A value of the same kind as `value` that the format still takes, mostly:
// another number, a hex digit changed, another method's name.
Json PlausibleValue(const Json& value, std::mt19937& random) {
  // True for signed and unsigned integers alike. The edges are small counts and the limits of
  // narrower types; the array is 64 bits wide so that UINT32_MAX stays positive.
  if (value.is_number_integer()) {
    const int64_t edges[] = {0, 1, -1, 2, 3, 14, 64, 255, 65535, INT32_MAX, INT32_MIN, UINT32_MAX};
    return edges[random() % (sizeof edges / sizeof edges[0])];
  }
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // ShapeOfMethod serves as the test for a method name. The replacement may turn out to be a
    // write, or the same name again.
    if (const provider::MethodShape* shape = provider::ShapeOfMethod(text.c_str())) {
      (void)shape;
      const provider::MethodShape& other =
          provider::kMethodShapes[random() % std::size(provider::kMethodShapes)];
      // A shape may have no method name, and then a fixed one is used.
      return other.method ? other.method : "iGetList";
    }
    // Lower-case hex digits throughout, as an array's bytes are. An HRESULT such as "0x80004005"
    // contains an x and goes on to OddValue. The length is kept, so the bytes still fit their
    // bounds.
    if (!text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos) {
      text[random() % text.size()] = "0123456789abcdef"[random() % 16];
      return text;
    }
  }
  // Booleans, nulls, fractions, lists, objects and the remaining texts end up here.
  return OddValue(random);
}

// Damages one member somewhere inside one call: a walk down from the call,
// then the member replaced (by an odd value, or one of its own kind),
// removed or, in a list, doubled; or the call doubled or moved elsewhere.
void DamageOneCall(Json& recording, std::mt19937& random) {
  // Pointers to the list of calls and to each sample's list. They stay valid because the damage is
  // done inside the lists and "samples" itself is not resized. For the same reason a second round
  // of damage on the same recording still finds its lists in place.
  std::vector<Json*> lists = {&recording["calls"]};
  for (Json& sample : recording["samples"]) lists.push_back(&sample["calls"]);
  Json& list = *lists[random() % lists.size()];
  // An earlier move may have emptied the list, and random() % 0 is undefined.
  if (list.empty()) return;
  const size_t chosen = random() % list.size();
  if (random() % 8 == 0) {  // The whole call, doubled or moved to another list.
    // Copied before the erase, which would leave a reference dangling. Half the time the original
    // is erased, which makes it a move; otherwise the call is doubled.
    Json call = list[chosen];
    if (random() % 2) list.erase(chosen);
    // May be the same list again.
    Json& to = *lists[random() % lists.size()];
    // The + 1 makes the end a possible place, which also covers an empty list.
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(random() % (to.size() + 1)), call);
    return;
  }
  Json* at = &list[chosen];
  Json* parent = nullptr;
  std::string key;
  size_t index = 0;
  // At least one step down: a call replaced whole is refused at once.
  for (bool first = true;
       (at->is_object() || at->is_array()) && !at->empty() && (first || random() % 3 != 0);
       first = false) {
    // `parent` with `key` or `index` remembers where `at` hangs, since a member is removed or
    // doubled through its container.
    parent = at;
    if (at->is_object()) {
      auto member = at->begin();
      std::advance(member, random() % at->size());
      key = member.key();
      at = &*member;
    } else {
      index = random() % at->size();
      at = &(*at)[index];
    }
  }
  // Of the six draws, 0 removes from an object, 1 doubles in a list and 5 puts an odd value. 2 to
  // 4 put a plausible one, and so do 0 and 1 when the parent is of the other kind: an object's
  // member is removed one time in six and made plausible four times in six.
  const unsigned how = random() % 6;
  if (how == 0 && parent && parent->is_object()) {
    parent->erase(key);
  } else if (how == 1 && parent && parent->is_array()) {
    parent->insert(parent->begin() + static_cast<std::ptrdiff_t>(index), *at);
  } else if (how <= 4) {
    *at = PlausibleValue(*at, random);
  } else {
    *at = OddValue(random);
  }
}

// What a served recording is put through: the recorder's whole plan, and a
// write of each block.
void Exercise(const Table& table) {
  // The answers are not compared: damage may leave a recording that the format still takes, and
  // what counts is that the calls return.
  Record(table, 2);
  TableClient client(table);
  // Two records with a matching count of 2; a damaged recording may hold fewer to lay them over.
  client.call("iBREEZE_SetData", {Block(Bytes(2 * PYLIX_FAN_RECORD_SIZE, 1)), I(2), U(0)});
  client.call("iChime_SetTimeSetting", {Block(Bytes(PYLIX_CHIME_TIME_SETTING_SIZE, 2))});
  // Reads once more, now that blocks have been written.
  Record(table, 1);
}

TEST(ReplayFuzz, TruncatedAndDamagedRecordingsAreRefusedOrServedNeverMore) {
  // Fixed, and the C++ standard lays down what mt19937 produces, so the same numbers are drawn in
  // each run and a failure can be repeated.
  constexpr uint32_t kSeed = 20240519;
  // Totals for both bases together, each of which gets half. They have to be even, or the halves
  // would not add up to what the end of the test expects.
  constexpr size_t kCuts = 300, kByteChanges = 300, kMemberChanges = 700;
  std::mt19937 random(kSeed);
  // The whole simulated board, and scripted answers of other types and failures.
  Json scripted = Json::array();
  for (const Scripted& answer : ScriptedAnswers()) {
    testing_support::FakeDispatch object;
    object.respond = answer.respond;
    scripted.push_back(
        probe::RecordCall(&object, *provider::ShapeOfExport(answer.exportName), answer.arguments));
  }
  // The second base holds the scripted answers twice: as calls made once and as its single sample.
  const Json bases[] = {SimulatedRecording(),
                        RecordingOf(scripted, Json::array({Sample(scripted)}))};

  size_t refused = 0, served = 0, cutsRefused = 0;
  // Answers whether the text was served; false means it was refused with a FormatError.
  auto attempt = [&](const std::string& text) {
    Table table;
    try {
      // Either step may refuse: the parser for text that is no recording, the replay for one whose
      // calls do not hold together.
      table = Replayed(recording::ParseRecording(text));
    } catch (const FormatError& failure) {
      const std::string message = failure.what();
      EXPECT_FALSE(message.empty());
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
      ++refused;
      return false;
    }
    // Outside the try, so a FormatError thrown while serving is not counted as a refusal but fails
    // the test.
    Exercise(table);
    ++served;
    return true;
  };

  for (const Json& base : bases) {
    const std::string text = base.dump(1);
    // Cuts: every one inside the document is refused.
    for (size_t i = 0; i < kCuts / 2; ++i) {
      // The first 32 cuts have the lengths 0 to 31, the empty text among them; the others fall
      // anywhere. The greatest length is size() - 1, so the closing brace is always missing.
      const size_t at = i < 32 ? i : random() % text.size();
      if (!attempt(text.substr(0, at))) ++cutsRefused;
    }
    // Bytes changed anywhere.
    const char odd[] = "{}[]\",:09-e\\nu\x01\xff ";
    for (size_t i = 0; i < kByteChanges / 2; ++i) {
      std::string damaged = text;
      const size_t at = random() % damaged.size();
      // Either a character from `odd`, where - 1 leaves out the terminating NUL, or one bit of the
      // byte flipped. The former may happen to put back the character that was there.
      damaged[at] = random() % 2 ? odd[random() % (sizeof odd - 1)]
                                 : static_cast<char>(damaged[at] ^ (1 << random() % 8));
      // The outcome is not checked: the change may land in a text or a number and leave a
      // recording that can still be served.
      attempt(damaged);
    }
    // Members of the calls damaged, mostly one at a time, else two or three.
    for (size_t i = 0; i < kMemberChanges / 2; ++i) {
      // A new copy for each pass, so damage does not pile up from one to the next.
      Json damaged = base;
      // One pass in four makes two or three changes, the others make one.
      for (unsigned n = random() % 4 == 0 ? 2 + random() % 2 : 1; n > 0; --n)
        DamageOneCall(damaged, random);
      attempt(damaged.dump());
    }
  }
  std::printf("replay fuzz: %zu recordings, %zu refused, %zu served\n", refused + served, refused,
              served);
  // Both bases count together: 2 times 150 cuts, each refused.
  EXPECT_EQ(cutsRefused, kCuts) << "a recording cut short was served";
  // Both ways are taken, so that the fuzz reaches what a served recording does.
  EXPECT_GT(served, (kByteChanges + kMemberChanges) / 20);
  EXPECT_GT(refused, kCuts + (kByteChanges + kMemberChanges) / 2);
}

}  // namespace
