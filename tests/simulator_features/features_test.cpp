// The simulated board's features driven through their automation object in
// process, with argument lists laid out as the library lays them out: the
// last argument first, by-reference variables and the reply VARIANT owned by
// the caller, byte blocks one element longer than the record.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"
#include "simulator/families.h"
#include "simulator/server/automation_server.h"
#include "tests/support/memory/sentinels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A variable is loaded with this before a call, so finding it there afterwards shows that the call
// wrote nothing to it.
constexpr uint32_t kUntouched = testing_support::kUntouchedVariable;

// One argument as the caller passes it.
struct Arg {
  // The kind picks the VARIANT type in Arguments::fill. NullVariable has the type of a Variable
  // but points nowhere, so it tests the pointer check apart from the type check.
  enum Kind { Value, Flag, Variable, NullVariable, Reply, Block } kind;
  uint32_t number = 0;  // Value, Flag, or a Variable's value before the call
  Bytes bytes = {};     // Block
};

Arg U(uint32_t value) { return {Arg::Value, value}; }
Arg Flag(bool on) { return {Arg::Flag, on ? 1u : 0u}; }
// The value before the call matters only for telling a write from no write: Var(0) shows that a
// nonzero answer was stored, Var() that anything was.
Arg Var(uint32_t before = kUntouched) { return {Arg::Variable, before}; }
Arg NullVar() { return {Arg::NullVariable}; }
Arg Reply() { return {Arg::Reply}; }
Arg Block(Bytes record) { return {Arg::Block, 0, std::move(record)}; }

template <typename Record>
Bytes BytesOf(const Record& record) {
  // The record is copied as it lies in memory, any padding included, so replies are compared byte
  // for byte rather than field by field.
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(first, first + sizeof record);
}

// Zero-fills the text to the size, or cuts it if it is longer. "Board chime" has 11 characters, so
// a size of 32 adds 21 zeros; "Boar" at size 4 gets no terminator at all.
Bytes Padded(const char* text, std::size_t size) {
  Bytes bytes(text, text + std::strlen(text));
  bytes.resize(size, 0);
  return bytes;
}

// The VARIANTs of one invocation, stored last-first, with the variables and
// the reply they refer to.
class Arguments {
 public:
  // Both vectors get their final size before fill runs, because fill stores addresses of elements
  // of variables_ in the VARIANTs. Growing the vector later would leave those pointers dangling.
  explicit Arguments(const std::vector<Arg>& args)
      : variants_(args.size()), variables_(args.size()) {
    ::VariantInit(&reply_);
    // Argument i goes to slot size - 1 - i. For iTQ_CheckReboot with a level and a variable, the
    // variable lands in slot 0 and the level in slot 1.
    for (std::size_t i = 0; i < args.size(); ++i) fill(variants_[args.size() - 1 - i], args[i], i);
  }
  // A copy would point at the variables and reply of the original and would free the same byte
  // arrays a second time.
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() {
    // Clearing a Block frees its SAFEARRAY. Clearing a by-reference VARIANT leaves what it refers
    // to alone, which is why the reply needs a clear of its own.
    for (VARIANT& variant : variants_) ::VariantClear(&variant);
    ::VariantClear(&reply_);
  }

  // The result borrows the VARIANTs, so this object must outlive the call. No named arguments are
  // passed, and an empty list gives a null pointer with a count of 0.
  DISPPARAMS params() {
    return DISPPARAMS{variants_.empty() ? nullptr : variants_.data(), nullptr,
                      static_cast<UINT>(variants_.size()), 0};
  }
  // Values come back in argument order, not in the reversed VARIANT order, since the constructor
  // fills by ascending index. A NullVar has no entry here: iChime_GetStatus with NullVar() expects
  // an empty list.
  std::vector<uint32_t> variables() const {
    std::vector<uint32_t> values;
    for (std::size_t i : variableArgs_) values.push_back(variables_[i]);
    return values;
  }
  bool hasReply() const { return hasReply_; }
  // The reply's bytes; a reply without a byte array fails the test.
  Bytes reply() const {
    EXPECT_EQ(reply_.vt, VT_ARRAY | VT_UI1);
    // The expectation above records a failure but does not stop the test, so this return keeps
    // parray from being read through a VARIANT of another type.
    if (reply_.vt != (VT_ARRAY | VT_UI1)) return {};
    const auto* data = static_cast<const uint8_t*>(reply_.parray->pvData);
    // The element count of the first dimension is the reply's length. Unlike a Block going in, a
    // reply is compared without an extra element.
    return Bytes(data, data + reply_.parray->rgsabound[0].cElements);
  }

 private:
  // The index is the argument's position in the call, not its slot among the VARIANTs; it also
  // picks the element of variables_ that a Variable refers to.
  void fill(VARIANT& variant, const Arg& arg, std::size_t index) {
    ::VariantInit(&variant);
    switch (arg.kind) {
      case Arg::Value:
        variant.vt = VT_UI4;
        variant.ulVal = arg.number;
        break;
      case Arg::Flag:
        variant.vt = VT_BOOL;
        // VARIANT_TRUE is -1, so the 1 held in the Arg cannot be stored as it is.
        variant.boolVal = arg.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case Arg::Variable:
        variables_[index] = arg.number;
        variableArgs_.push_back(index);
        variant.vt = VT_BYREF | VT_UI4;
        // ULONG and uint32_t are distinct types of the same width on Windows, hence the cast. The
        // callee writes straight into variables_.
        variant.pulVal = reinterpret_cast<ULONG*>(&variables_[index]);
        break;
      case Arg::NullVariable:
        variant.vt = VT_BYREF | VT_UI4;
        variant.pulVal = nullptr;
        break;
      case Arg::Reply:
        hasReply_ = true;
        variant.vt = VT_BYREF | VT_VARIANT;
        // The reply VARIANT is still empty at this point; the callee is expected to put a byte
        // array into it, which the destructor then frees.
        variant.pvarVal = &reply_;
        break;
      case Arg::Block: {
        // One element more than the record: a 24-byte play status travels as 25 elements. The copy
        // below fills just the record's bytes. Bytes(10, 1) becomes 11 elements, which the play
        // status setter is expected to reject with E_INVALIDARG.
        SAFEARRAYBOUND bound{static_cast<ULONG>(arg.bytes.size() + 1), 0};
        variant.vt = VT_ARRAY | VT_UI1;
        variant.parray = ::SafeArrayCreate(VT_UI1, 1, &bound);
        std::memcpy(variant.parray->pvData, arg.bytes.data(), arg.bytes.size());
        break;
      }
    }
  }

  std::vector<VARIANT> variants_;
  std::vector<uint32_t> variables_;
  // Positions of the Variable arguments. variables_ has an element for every argument, so this
  // list tells which of them the call could write.
  std::vector<std::size_t> variableArgs_;
  VARIANT reply_;
  bool hasReply_ = false;
};

// What the invocation answers: its HRESULT and, on success, its result.
struct Answer {
  // A refusal by the feature and a failed invocation are different answers: False is S_OK with a
  // VARIANT_FALSE result, while Fails carries an error HRESULT and expects the result to stay
  // VT_EMPTY.
  HRESULT hr;
  VARTYPE vt;
  int32_t value;
};
const Answer True{S_OK, VT_BOOL, VARIANT_TRUE};
const Answer False{S_OK, VT_BOOL, VARIANT_FALSE};
Answer Int(int32_t value) { return {S_OK, VT_I4, value}; }
Answer Fails(HRESULT hr) { return {hr, VT_EMPTY, 0}; }

// Variables are checked after failed calls too, so a step that passes Var() must list its value
// even when it expects an error. The reply is compared on success alone.
struct Step {
  std::string method;
  std::vector<Arg> args;
  Answer answer;
  std::vector<uint32_t> variables = {};  // every Variable argument afterwards, in order
  Bytes reply = {};                      // the reply's bytes, when there is one
};

// Steps run in order on one board, so each depends on the state left by those before it. The name
// becomes part of the test's name and must be unique within its suite and free of spaces and
// punctuation.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// An object answering from a fresh board.
class Board {
 public:
  Board() : Board(Methods()) {}
  // Boards given the same table share simulated state; the default constructor builds a new table
  // and so starts from scratch.
  explicit Board(std::shared_ptr<const server::MethodTable> methods)
      : object_(new server::DispatchObject(std::move(methods))) {}
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  // The object is COM reference counted, so it is let go with Release, not delete. A copied Board
  // would release it twice, hence the deleted copy operations.
  ~Board() { object_->Release(); }

  static std::shared_ptr<const server::MethodTable> Methods() {
    auto methods = std::make_shared<server::MethodTable>();
    features::AddChimeMethods(*methods);
    features::AddTorqueMethods(*methods);
    features::AddDozeMethods(*methods);
    features::AddHushMethods(*methods);
    return methods;
  }

  // Looks the name up as an automation client would. Widening character by character is enough for
  // the ASCII method names used here. An unknown name fails the test and yields DISPID_UNKNOWN,
  // and the invocation still goes ahead with it.
  DISPID find(const std::string& method) {
    std::wstring wide(method.begin(), method.end());
    LPOLESTR name = wide.data();
    DISPID dispid = DISPID_UNKNOWN;
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, 0, &dispid), S_OK) << method;
    return dispid;
  }

  // The two null pointers at the end decline exception details and the index of a bad argument, so
  // an error shows in the HRESULT alone.
  HRESULT invoke(const std::string& method, Arguments& arguments, VARIANT* result) {
    DISPPARAMS params = arguments.params();
    return object_->Invoke(find(method), IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr,
                           nullptr);
  }

  // Performs one step and checks everything it can change. The checks are expectations, not
  // assertions, so a wrong answer is reported and the later steps still run on whatever state
  // resulted.
  void run(const Step& step) {
    SCOPED_TRACE(step.method);
    Arguments arguments(step.args);
    VARIANT result;
    ::VariantInit(&result);
    const HRESULT hr = invoke(step.method, arguments, &result);
    EXPECT_EQ(hr, step.answer.hr) << std::hex << "got 0x" << hr;
    EXPECT_EQ(result.vt, step.answer.vt);
    // The branch follows the type that came back, not the expected one, so the union member being
    // read is the one that was set. A type mismatch has already been reported above.
    if (result.vt == VT_BOOL) {
      EXPECT_EQ(result.boolVal, step.answer.value);
    } else if (result.vt == VT_I4) {
      EXPECT_EQ(result.lVal, step.answer.value);
    }
    ::VariantClear(&result);
    EXPECT_EQ(arguments.variables(), step.variables);
    // A failed call need not leave a byte array in the reply, and reply() would count its absence
    // as another failure.
    if (arguments.hasReply() && SUCCEEDED(hr)) {
      EXPECT_EQ(arguments.reply(), step.reply);
    }
  }

 private:
  server::DispatchObject* object_;
};

class FeatureSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(FeatureSequence, AnswersEachStep) {
  // A new board for each sequence keeps state from leaking between tests.
  Board board;
  int number = 0;
  for (const Step& step : GetParam().steps) {
    // The number tells apart steps that call the same method, such as the two iDZ_Sleep calls in a
    // row; counting starts at 1.
    SCOPED_TRACE("step " + std::to_string(++number));
    board.run(step);
  }
}

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would dump the raw bytes of the Sequence.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

std::string SequenceName(const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; }

// --- Chime ---------------------------------------------------------------------------

const PYLIX_SIM_CHIME_PLAY_STATUS kDefaultPlay{PYLIX_SIM_CHIME_STOPPED, 0, 50, 0, 0, 0};
// Differs from kDefaultPlay in every field but the last, which must be 0, so a setter that dropped
// one of the others would fail the round trip.
const PYLIX_SIM_CHIME_PLAY_STATUS kPlaying{PYLIX_SIM_CHIME_PLAYING, 5, 80, 2, 1500, 0};
const PYLIX_SIM_CHIME_TIME_SETTING kDefaultTime{7, 0, 0, 0x1F, 0, 30, 0, 0};
// The weekday masks 0x60 and 0x1F share no bit, and the other fields except the last differ from
// kDefaultTime as well, so a field left at its default shows up.
const PYLIX_SIM_CHIME_TIME_SETTING kEvening{21, 30, 15, 0x60, 3, 600, 1, 0};

// Builds records with one field out of range at a time: a melody equal to the count, a volume one
// above the maximum, or a nonzero reserved field.
PYLIX_SIM_CHIME_PLAY_STATUS Play(uint32_t melody, uint32_t volume, uint32_t reserved = 0) {
  return {PYLIX_SIM_CHIME_PLAYING, melody, volume, 0, 0, reserved};
}
// The same for time settings: hour 24, weekday bit 0x80 and an enabled value of 2 are each refused
// while the rest of the record is valid.
PYLIX_SIM_CHIME_TIME_SETTING Time(uint8_t hour, uint8_t weekdays, uint8_t enabled) {
  return {hour, 0, 0, weekdays, 0, 30, enabled, 0};
}

// The result is the block's full length whatever size was asked for, while the size sets the
// reply's length. Identity returns 32 for sizes 4, 32, 40 and 0, with replies cut to "Boar",
// exact, zero-padded to 40 and empty. For melodies, 8 entries of 16 bytes make 128, and the third
// variable is the current melody.
Step GetInfo(uint32_t selector, uint32_t size, Answer answer, std::vector<uint32_t> values,
             Bytes reply) {
  return {"iChime_GetInfo", {U(selector), Reply(), U(size), Var(), Var(), Var()}, answer,
          std::move(values), std::move(reply)};
}
const std::vector<uint32_t> kThreeUntouched = {kUntouched, kUntouched, kUntouched};

// Before iChime_Init the setters answer False, while the record getters answer 0 with a zeroed
// record of full length, so the count tells whether the bytes mean anything. A second iChime_Init
// keeps the state: a status set to 0 stays 0 and does not return to enabled. Sequences with
// refused or malformed calls end by reading the record back, to show that it did not change.
const Sequence kChimeSequences[] = {
    {"BeforeInitOnlySupportAnswers",
     {
         {"iChime_IsSupport", {Var(0)}, True, {PYLIX_SIM_SUPPORTED}},
         {"iChime_GetStatus", {Var()}, False, {kUntouched}},
         {"iChime_SetStatus", {U(PYLIX_SIM_CHIME_MUTED)}, False},
         {"iChime_GetPlayStatus", {Reply()}, Int(0), {}, Bytes(24, 0)},
         {"iChime_SetPlayStatus", {Block(BytesOf(kPlaying))}, False},
         {"iChime_GetTimeSetting", {Reply()}, Int(0), {}, Bytes(12, 0)},
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 8, Int(0), kThreeUntouched, Bytes(8, 0)),
         {"iChime_Init", {}, True},
         {"iChime_GetStatus", {Var()}, True, {PYLIX_SIM_CHIME_ENABLED}},
         {"iChime_GetPlayStatus", {Reply()}, Int(1), {}, BytesOf(kDefaultPlay)},
     }},
    {"StatusRoundTrip",
     {
         {"iChime_Init", {}, True},
         {"iChime_SetStatus", {U(PYLIX_SIM_CHIME_ENABLED | PYLIX_SIM_CHIME_HOURLY)}, True},
         {"iChime_GetStatus", {Var()}, True, {PYLIX_SIM_CHIME_ENABLED | PYLIX_SIM_CHIME_HOURLY}},
         {"iChime_SetStatus", {U(0x8)}, False},
         {"iChime_SetStatus", {U(0)}, True},
         {"iChime_GetStatus", {Var()}, True, {0}},
         {"iChime_Init", {}, True},
         {"iChime_GetStatus", {Var()}, True, {0}},
     }},
    {"InformationBlocks",
     {
         {"iChime_Init", {}, True},
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 32, Int(32), {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100},
                 Padded("Board chime", 32)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 4, Int(32), {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100},
                 Padded("Boar", 4)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 40, Int(32), {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100},
                 Padded("Board chime", 40)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 0, Int(32), {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100}, {}),
         GetInfo(PYLIX_SIM_CHIME_INFO_MELODIES, 16, Int(128), {8, 16, 0}, Padded("Bells", 16)),
         GetInfo(7, 8, Int(0), kThreeUntouched, Bytes(8, 0)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 0x10001, Fails(E_INVALIDARG), kThreeUntouched, {}),
     }},
    {"PlayStatusRoundTrip",
     {
         {"iChime_Init", {}, True},
         {"iChime_SetPlayStatus", {Block(BytesOf(kPlaying))}, True},
         {"iChime_GetPlayStatus", {Reply()}, Int(1), {}, BytesOf(kPlaying)},
         GetInfo(PYLIX_SIM_CHIME_INFO_MELODIES, 0, Int(128), {8, 16, kPlaying.melody}, {}),
         {"iChime_SetPlayStatus", {Block(BytesOf(Play(PYLIX_SIM_CHIME_MELODY_COUNT, 10)))}, False},
         {"iChime_SetPlayStatus", {Block(BytesOf(Play(1, PYLIX_SIM_CHIME_MAX_VOLUME + 1)))}, False},
         {"iChime_SetPlayStatus", {Block(BytesOf(Play(1, 10, 1)))}, False},
         {"iChime_GetPlayStatus", {Reply()}, Int(1), {}, BytesOf(kPlaying)},
     }},
    {"TimeSettingRoundTrip",
     {
         {"iChime_Init", {}, True},
         {"iChime_GetTimeSetting", {Reply()}, Int(1), {}, BytesOf(kDefaultTime)},
         {"iChime_SetTimeSetting", {Block(BytesOf(kEvening))}, True},
         {"iChime_GetTimeSetting", {Reply()}, Int(1), {}, BytesOf(kEvening)},
         {"iChime_SetTimeSetting", {Block(BytesOf(Time(24, 1, 1)))}, False},
         {"iChime_SetTimeSetting", {Block(BytesOf(Time(6, 0x80, 1)))}, False},
         {"iChime_SetTimeSetting", {Block(BytesOf(Time(6, 1, 2)))}, False},
         {"iChime_GetTimeSetting", {Reply()}, Int(1), {}, BytesOf(kEvening)},
     }},
    {"MalformedArgumentsFailAndChangeNothing",
     {
         {"iChime_Init", {}, True},
         {"iChime_Init", {U(1)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iChime_IsSupport", {}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iChime_GetStatus", {U(0)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iChime_GetStatus", {NullVar()}, Fails(E_POINTER)},
         {"iChime_SetPlayStatus", {Block(Bytes(10, 1))}, Fails(E_INVALIDARG)},
         {"iChime_SetPlayStatus", {U(1)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iChime_GetPlayStatus", {Var()}, Fails(DISP_E_TYPEMISMATCH), {kUntouched}},
         {"iChime_GetInfo", {U(0), Reply(), U(8), Var(), U(0), Var()}, Fails(DISP_E_TYPEMISMATCH),
          {kUntouched, kUntouched}},
         {"iChime_GetPlayStatus", {Reply()}, Int(1), {}, BytesOf(kDefaultPlay)},
     }},
};
// Each array element becomes its own test, such as
// Chime/FeatureSequence.AnswersEachStep/StatusRoundTrip, so a sequence added to the array needs no
// other registration.
INSTANTIATE_TEST_SUITE_P(Chime, FeatureSequence, ::testing::ValuesIn(kChimeSequences),
                         SequenceName);

// --- Torque --------------------------------------------------------------------------

const Sequence kTorqueSequences[] = {
    {"BeforeInitOnlySupportAnswers",
     {
         {"iTQ_IsSupport", {Var(0)}, True, {PYLIX_SIM_SUPPORTED}},
         {"iTQ_GetLevel", {Var()}, False, {kUntouched}},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_BOOST)}, False},
         {"iTQ_CheckOC", {Var()}, False, {kUntouched}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_EXTREME), Var()}, False, {kUntouched}},
         {"iTQ_Init", {}, True},
         {"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_STANDARD}},
     }},
    {"LevelsBelowExtremeRunAtOnce",
     {
         {"iTQ_Init", {}, True},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_BOOST)}, True},
         {"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_BOOST}},
         {"iTQ_CheckOC", {Var()}, True, {0}},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_TURBO)}, True},
         {"iTQ_CheckOC", {Var()}, True, {1}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_STANDARD), Var()}, True, {0}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_EXTREME), Var()}, True, {1}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_LEVEL_COUNT), Var()}, False, {kUntouched}},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_LEVEL_COUNT)}, False},
         {"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_TURBO}},
     }},
    {"ExtremeIsSelectedButWaitsForReboot",
     {
         {"iTQ_Init", {}, True},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_EXTREME)}, True},
         {"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_EXTREME}},
         {"iTQ_CheckOC", {Var()}, True, {1}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_EXTREME), Var()}, True, {1}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_BOOST), Var()}, True, {0}},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_STANDARD)}, True},
         {"iTQ_CheckOC", {Var()}, True, {0}},
     }},
    {"MalformedArgumentsFail",
     {
         {"iTQ_Init", {}, True},
         {"iTQ_SetLevel", {}, Fails(DISP_E_BADPARAMCOUNT)},
         // A byte array for a variable (a by-reference VARIANT is a client's
         // variable, coerced: the scripting clients' test drives that).
         {"iTQ_GetLevel", {Block(Bytes(4, 0))}, Fails(DISP_E_TYPEMISMATCH)},
         {"iTQ_CheckReboot", {U(0), U(0)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iTQ_CheckReboot", {U(0)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iTQ_CheckOC", {NullVar()}, Fails(E_POINTER)},
     }},
};
// iTQ_GetLevel reports the selected level at once, even for extreme. iTQ_CheckReboot asks about
// the level passed in: with turbo running, standard gives 0 and extreme 1. iTQ_CheckOC gives 0 for
// standard and boost, 1 for turbo and extreme. The level count is one past the last level, so it
// is refused and the variable stays untouched.
INSTANTIATE_TEST_SUITE_P(Torque, FeatureSequence, ::testing::ValuesIn(kTorqueSequences),
                         SequenceName);

// --- Doze ----------------------------------------------------------------------------

const uint32_t kDozeReady = PYLIX_SIM_SUPPORTED | PYLIX_SIM_DOZE_INITIALISED;

// iDZ_IsSupport returns a bit mask, which makes it the probe for the whole state. Sleep needs both
// Init and Enable, and repeating Sleep or Wake answers False, whereas repeating Enable answers
// True. Enable raises the reboot answer to 1; Disable brings it back to 0 and also clears the
// asleep bit, leaving just kDozeReady.
const Sequence kDozeSequences[] = {
    {"NothingMovesBeforeInitAndEnable",
     {
         {"iDZ_Sleep", {}, False},
         {"iDZ_Wake", {}, False},
         {"iDZ_Enable", {}, False},
         {"iDZ_Sound", {Flag(true)}, False},
         {"iDZ_CheckReboot", {Var()}, False, {kUntouched}},
         {"iDZ_IsSupport", {Var()}, True, {PYLIX_SIM_SUPPORTED}},
         {"iDZ_Init", {}, True},
         {"iDZ_Sleep", {}, False},
         {"iDZ_IsSupport", {Var()}, True, {kDozeReady}},
     }},
    {"SleepAndWakeWithSwitches",
     {
         {"iDZ_Init", {}, True},
         {"iDZ_CheckReboot", {Var()}, True, {0}},
         {"iDZ_Enable", {}, True},
         {"iDZ_CheckReboot", {Var()}, True, {1}},
         {"iDZ_Sound", {Flag(true)}, True},
         {"iDZ_Screen", {Flag(false)}, True},
         {"iDZ_Sleep", {}, True},
         {"iDZ_Sleep", {}, False},
         {"iDZ_IsSupport", {Var()}, True, {kDozeReady | PYLIX_SIM_DOZE_ENABLED | PYLIX_SIM_DOZE_ASLEEP | PYLIX_SIM_DOZE_SOUND_ON}},
         {"iDZ_Wake", {}, True},
         {"iDZ_Wake", {}, False},
         {"iDZ_Screen", {Flag(true)}, True},
         {"iDZ_IsSupport", {Var()}, True, {kDozeReady | PYLIX_SIM_DOZE_ENABLED | PYLIX_SIM_DOZE_SOUND_ON | PYLIX_SIM_DOZE_SCREEN_ON}},
     }},
    {"DisableWakesAndClearsTheReboot",
     {
         {"iDZ_Init", {}, True},
         {"iDZ_Enable", {}, True},
         {"iDZ_Enable", {}, True},
         {"iDZ_Sleep", {}, True},
         {"iDZ_Disable", {}, True},
         {"iDZ_IsSupport", {Var()}, True, {kDozeReady}},
         {"iDZ_CheckReboot", {Var()}, True, {0}},
         {"iDZ_Sleep", {}, False},
     }},
    {"MalformedArgumentsFail",
     {
         {"iDZ_Init", {}, True},
         {"iDZ_Sound", {}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iDZ_Sleep", {U(1)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iDZ_IsSupport", {U(0)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iDZ_CheckReboot", {NullVar()}, Fails(E_POINTER)},
         {"iDZ_IsSupport", {Var()}, True, {kDozeReady}},
     }},
};
// The malformed sequence ends by expecting kDozeReady alone, which shows that none of the failed
// calls set a bit.
INSTANTIATE_TEST_SUITE_P(Doze, FeatureSequence, ::testing::ValuesIn(kDozeSequences),
                         SequenceName);

// --- Hush ----------------------------------------------------------------------------

const Sequence kHushSequences[] = {
    {"RequestsWaitForReboot",
     {
         {"iHS_IsSupport", {Var(0)}, True, {PYLIX_SIM_SUPPORTED}},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP), Var()}, True, {0}},
         {"iHS_Sleep", {}, True},
         {"iHS_Sleep", {}, False},
         {"iHS_IsSupport", {Var()}, True, {PYLIX_SIM_SUPPORTED | PYLIX_SIM_HUSH_SLEEP_REQUESTED}},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP), Var()}, True, {1}},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_AWAKE), Var()}, True, {0}},
         {"iHS_Wake", {}, True},
         {"iHS_Wake", {}, False},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP), Var()}, True, {0}},
         {"iHS_IsSupport", {Var()}, True, {PYLIX_SIM_SUPPORTED}},
     }},
    {"UnknownModeAndMalformedArguments",
     {
         {"iHS_CheckReboot", {U(2), Var()}, False, {kUntouched}},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP), U(0)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iHS_Wake", {U(0)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iHS_IsSupport", {NullVar()}, Fails(E_POINTER)},
     }},
};
// Hush has no Init step. Sleep records a request, seen as an extra support bit and as a reboot
// answer of 1 for the asleep mode; Wake withdraws it and both go back. Repeating either one
// answers False. Mode 2 is refused without touching the variable, but still as a successful
// invocation.
INSTANTIATE_TEST_SUITE_P(Hush, FeatureSequence, ::testing::ValuesIn(kHushSequences),
                         SequenceName);

// --- The table as a whole ------------------------------------------------------------

TEST(FeatureMethods, EveryMethodRefusesAnotherArgumentCount) {
  // The count is the exact number of arguments the method accepts. A method added to one of the
  // features needs a row here to be covered.
  const struct {
    const char* method;
    std::size_t arguments;
  } kMethods[] = {
      {"iChime_Init", 0},      {"iChime_IsSupport", 1},      {"iChime_GetStatus", 1},
      {"iChime_GetInfo", 6},   {"iChime_SetStatus", 1},      {"iChime_GetPlayStatus", 1},
      {"iChime_SetPlayStatus", 1}, {"iChime_GetTimeSetting", 1}, {"iChime_SetTimeSetting", 1},
      {"iTQ_Init", 0},         {"iTQ_GetLevel", 1},          {"iTQ_SetLevel", 1},
      {"iTQ_IsSupport", 1},    {"iTQ_CheckOC", 1},           {"iTQ_CheckReboot", 2},
      {"iDZ_Init", 0},         {"iDZ_IsSupport", 1},         {"iDZ_Enable", 0},
      {"iDZ_Disable", 0},      {"iDZ_Wake", 0},              {"iDZ_Sleep", 0},
      {"iDZ_Sound", 1},        {"iDZ_Screen", 1},            {"iDZ_CheckReboot", 1},
      {"iHS_IsSupport", 1},    {"iHS_Wake", 0},              {"iHS_Sleep", 0},
      {"iHS_CheckReboot", 2},
  };
  Board board;
  for (const auto& method : kMethods) {
    SCOPED_TRACE(method.method);
    // Plain numbers stand in for every argument, though many methods want variables or blocks, and
    // no Init has run. Expecting DISP_E_BADPARAMCOUNT therefore also requires the count to be
    // checked before argument types and before the feature's state. iChime_GetInfo is tried with 7
    // and with 5.
    board.run({method.method, std::vector<Arg>(method.arguments + 1, U(0)),
               Fails(DISP_E_BADPARAMCOUNT)});
    // With a count of 0 the subtraction below would wrap around to a huge size, and there is no
    // shorter list to try anyway.
    if (method.arguments > 0) {
      board.run({method.method, std::vector<Arg>(method.arguments - 1, U(0)),
                 Fails(DISP_E_BADPARAMCOUNT)});
    }
  }
}

// The state belongs to the method table, not to the object: a level set through one object is read
// through another.
TEST(FeatureMethods, ObjectsOfOneTableShareTheBoard) {
  const auto methods = Board::Methods();
  Board first(methods);
  Board second(methods);
  Board other;
  first.run({"iTQ_Init", {}, True});
  first.run({"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_TURBO)}, True});
  second.run({"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_TURBO}});
  // The board with its own table was not initialised by the calls above, so the same query answers
  // False and leaves its variable alone.
  other.run({"iTQ_GetLevel", {Var()}, False, {kUntouched}});
}

}  // namespace
