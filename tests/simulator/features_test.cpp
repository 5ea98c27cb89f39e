// The simulated board's features driven through their automation object in
// process: one table of call sequences per feature (sensible order,
// nonsensical order, round-trips, malformed arguments).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"
#include "simulator/families.h"
#include "tests/support/caller/table_client.h"

namespace {

using namespace testing_support;

// One table row. The steps run in order against the same board, so what one step sets is what the
// later ones read, and moving a step changes what its neighbours should expect. `name` becomes
// part of the test's full name, where GoogleTest takes letters, digits and underscores and wants
// it unique within one suite.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// The four features, each as after power-on.
std::shared_ptr<const automation::MethodTable> Features() {
  // A new table on each call. The features' state goes with the table and not with the objects
  // that answer from it, so two calls give two independent boards.
  auto methods = std::make_shared<automation::MethodTable>();
  sim::AddChimeMethods(*methods);
  sim::AddTorqueMethods(*methods);
  sim::AddDozeMethods(*methods);
  sim::AddHushMethods(*methods);
  return methods;
}

// An object answering from fresh features.
class Board : public TableClient {
 public:
  // Makes a table of its own, so nothing done through another board is seen here.
  Board() : TableClient(Features()) {}
  // Shares the caller's table and with it the state: a level set through one such board is read
  // back through another.
  explicit Board(std::shared_ptr<const automation::MethodTable> methods)
      : TableClient(std::move(methods)) {}
};

// One test body for four suites: each feature instantiates this fixture with its own array and
// prefix.
class FeatureSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(FeatureSequence, AnswersEachStep) {
  // Built inside the test body, so each sequence begins with fresh features and the sequences can
  // run in any order or alone.
  Board board;
  int number = 0;
  for (const Step& step : GetParam().steps) {
    // Counted from 1, so "step 3" is the third step of the row. The trace lasts for one pass of
    // the loop.
    SCOPED_TRACE("step " + std::to_string(++number));
    board.run(step);
  }
}

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the same namespace
// as Sequence. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

// Replaces GoogleTest's default index: the second chime row is called StatusRoundTrip and not 1.
std::string SequenceName(const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; }

// --- Chime ---------------------------------------------------------------------------

const PYLIX_SIM_CHIME_PLAY_STATUS kDefaultPlay{PYLIX_SIM_CHIME_STOPPED, 0, 50, 0, 0, 0};
// Differs from kDefaultPlay in every field but the last, so a field lost on the way shows in the
// comparison. The last stays 0 because a block with 1 there is refused.
const PYLIX_SIM_CHIME_PLAY_STATUS kPlaying{PYLIX_SIM_CHIME_PLAYING, 5, 80, 2, 1500, 0};
// The setting as read right after Init, before any write. Its weekday field, 0x1F, has bits 0 to 4
// set.
const PYLIX_SIM_CHIME_TIME_SETTING kDefaultTime{7, 0, 0, 0x1F, 0, 30, 0, 0};
// Differs from kDefaultTime in every field but the last. Its weekday bits, 0x60, are 5 and 6,
// which the default leaves clear.
const PYLIX_SIM_CHIME_TIME_SETTING kEvening{21, 30, 15, 0x60, 3, 600, 1, 0};

// Builds a playing block around the field under test: Play(1, 10, 1) has a melody and a volume in
// range, so its refusal comes from the reserved field alone.
PYLIX_SIM_CHIME_PLAY_STATUS Play(uint32_t melody, uint32_t volume, uint32_t reserved = 0) {
  return {PYLIX_SIM_CHIME_PLAYING, melody, volume, 0, 0, reserved};
}
// The same for a time setting: Time(24, 1, 1) fails on its hour, Time(6, 0x80, 1) on its weekday
// bits and Time(6, 1, 2) on `enabled`, while the other fields are acceptable.
PYLIX_SIM_CHIME_TIME_SETTING Time(uint8_t hour, uint8_t weekdays, uint8_t enabled) {
  return {hour, 0, 0, weekdays, 0, 30, enabled, 0};
}

// A step of the six-slot call: a selector, the reply, the size wanted, then three variables.
// `answer` is the call's result, `values` what the three variables hold afterwards and `reply` the
// bytes delivered, so one row checks every way out.
Step GetInfo(uint32_t selector, uint32_t size, Answer answer, std::vector<uint32_t> values,
             Bytes reply) {
  return {"iChime_GetInfo",
          {U(selector), Reply(), U(size), Var(), Var(), Var()},
          answer,
          std::move(values),
          std::move(reply)};
}
// A call that answers nothing must leave the caller's variables as they were, which shows in the
// marker value they start with.
const std::vector<uint32_t> kThreeUntouched = {kUntouchedVariable, kUntouchedVariable,
                                               kUntouchedVariable};

// Before Init the struct reads still deliver a reply, all zeros, and answer 0. A second Init is
// accepted but resets nothing: the status stays at the 0 set before it. GetInfo answers the
// block's full size whatever size was asked for: 4 gives "Boar" and still 32, 40 gives the name
// padded to 40, and 0 delivers no bytes. A size of 0x10001 is an error, while the unknown selector
// 7 just answers 0. In the play and time rows a read follows the refused writes, to show that the
// earlier value survived.
const Sequence kChimeSequences[] = {
    {"BeforeInitOnlySupportAnswers",
     {
         {"iChime_IsSupport", {Var(0)}, True, {PYLIX_SIM_SUPPORTED}},
         {"iChime_GetStatus", {Var()}, False, {kUntouchedVariable}},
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
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 32, Int(32),
                 {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100}, Padded("Board chime", 32)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 4, Int(32),
                 {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100}, Padded("Boar", 4)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 40, Int(32),
                 {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100}, Padded("Board chime", 40)),
         GetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, 0, Int(32),
                 {PYLIX_SIM_CHIME_FIRMWARE_VERSION, 8, 100}, {}),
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
         {"iChime_GetPlayStatus", {Var()}, Fails(DISP_E_TYPEMISMATCH), {kUntouchedVariable}},
         {"iChime_GetInfo",
          {U(0), Reply(), U(8), Var(), U(0), Var()},
          Fails(DISP_E_TYPEMISMATCH),
          {kUntouchedVariable, kUntouchedVariable}},
         {"iChime_GetPlayStatus", {Reply()}, Int(1), {}, BytesOf(kDefaultPlay)},
     }},
};
// The prefix makes names such as Chime/FeatureSequence.AnswersEachStep/StatusRoundTrip. It must
// differ between the features, because some row names, BeforeInitOnlySupportAnswers for one, occur
// in more than one array.
INSTANTIATE_TEST_SUITE_P(Chime, FeatureSequence, ::testing::ValuesIn(kChimeSequences),
                         SequenceName);

// --- Torque --------------------------------------------------------------------------

const Sequence kTorqueSequences[] = {
    {"BeforeInitOnlySupportAnswers",
     {
         {"iTQ_IsSupport", {Var(0)}, True, {PYLIX_SIM_SUPPORTED}},
         {"iTQ_GetLevel", {Var()}, False, {kUntouchedVariable}},
         {"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_BOOST)}, False},
         {"iTQ_CheckOC", {Var()}, False, {kUntouchedVariable}},
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_EXTREME), Var()}, False, {kUntouchedVariable}},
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
         {"iTQ_CheckReboot", {U(PYLIX_SIM_TORQUE_LEVEL_COUNT), Var()}, False, {kUntouchedVariable}},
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
// In the rows above CheckReboot speaks of the level passed to it and not of the level selected:
// with Turbo selected it says 0 for Standard and 1 for Extreme. CheckOC goes by the level
// selected: 0 for Standard and Boost, 1 for Turbo and Extreme. The level count is itself no level:
// both calls answer False to it, the variable is left alone and Turbo stays selected.
INSTANTIATE_TEST_SUITE_P(Torque, FeatureSequence, ::testing::ValuesIn(kTorqueSequences),
                         SequenceName);

// --- Doze ----------------------------------------------------------------------------

const uint32_t kDozeReady = PYLIX_SIM_SUPPORTED | PYLIX_SIM_DOZE_INITIALISED;

// IsSupport answers a set of bits, so one read checks the whole state. Sleep needs Enable as well
// as Init, and Sleep and Wake answer False when the board is already in that state. Enable may be
// repeated and makes CheckReboot say 1; Disable while asleep clears the enabled and asleep bits
// together and puts CheckReboot back to 0. Sound and Screen switch one bit each, and the sound bit
// set before Sleep is still there after Wake.
const Sequence kDozeSequences[] = {
    {"NothingMovesBeforeInitAndEnable",
     {
         {"iDZ_Sleep", {}, False},
         {"iDZ_Wake", {}, False},
         {"iDZ_Enable", {}, False},
         {"iDZ_Sound", {Flag(true)}, False},
         {"iDZ_CheckReboot", {Var()}, False, {kUntouchedVariable}},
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
         {"iDZ_IsSupport",
          {Var()},
          True,
          {kDozeReady | PYLIX_SIM_DOZE_ENABLED | PYLIX_SIM_DOZE_ASLEEP | PYLIX_SIM_DOZE_SOUND_ON}},
         {"iDZ_Wake", {}, True},
         {"iDZ_Wake", {}, False},
         {"iDZ_Screen", {Flag(true)}, True},
         {"iDZ_IsSupport",
          {Var()},
          True,
          {kDozeReady | PYLIX_SIM_DOZE_ENABLED | PYLIX_SIM_DOZE_SOUND_ON |
           PYLIX_SIM_DOZE_SCREEN_ON}},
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
// The last Doze row ends by reading the state word once more after its malformed calls: kDozeReady
// shows that none of them changed it.
INSTANTIATE_TEST_SUITE_P(Doze, FeatureSequence, ::testing::ValuesIn(kDozeSequences), SequenceName);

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
         {"iHS_CheckReboot", {U(2), Var()}, False, {kUntouchedVariable}},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iHS_CheckReboot", {U(PYLIX_SIM_HUSH_ASLEEP), U(0)}, Fails(DISP_E_TYPEMISMATCH)},
         {"iHS_Wake", {U(0)}, Fails(DISP_E_BADPARAMCOUNT)},
         {"iHS_IsSupport", {NullVar()}, Fails(E_POINTER)},
     }},
};
// Hush needs no Init: its rows call straight into a fresh board. Sleep places a request, which
// sets the requested bit and makes CheckReboot say 1 for Asleep and 0 for Awake. Wake takes the
// request back, so a second Wake has nothing to undo and answers False. Mode 2 is answered False
// with the variable left alone, unlike a wrong argument count or type, which fails the call
// itself.
INSTANTIATE_TEST_SUITE_P(Hush, FeatureSequence, ::testing::ValuesIn(kHushSequences), SequenceName);

// --- The table as a whole ------------------------------------------------------------

TEST(FeatureMethods, ObjectsOfOneTableShareTheBoard) {
  // Held in a variable so that both boards get the very same table; calling Features() twice would
  // give two unrelated ones.
  const auto methods = Features();
  Board first(methods);
  Board second(methods);
  // The control, on a table of its own.
  Board other;
  first.run({"iTQ_Init", {}, True});
  first.run({"iTQ_SetLevel", {U(PYLIX_SIM_TORQUE_TURBO)}, True});
  // `second` made no Init call itself and yet reads Turbo: the initialised state is shared as well
  // as the level.
  second.run({"iTQ_GetLevel", {Var()}, True, {PYLIX_SIM_TORQUE_TURBO}});
  // Still before Init on its own table, so the read answers False and leaves the variable
  // untouched.
  other.run({"iTQ_GetLevel", {Var()}, False, {kUntouchedVariable}});
}

}  // namespace
