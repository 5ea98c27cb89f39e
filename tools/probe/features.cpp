// Board features: what each of Chime, Torque, Doze and Hush reports through
// pylix.dll, and commands that change one and read it back.
#include "pylix_simulated_board.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

// One named bit of a status word. Names within one list must differ, since a repeated JSON key
// overwrites the earlier one.
struct Bit {
  uint32_t mask;
  const char* name;  // Also the bit's key in JSON.
};

// `word` in hex with the names of its set bits; in JSON the word and one
// boolean per bit.
Cell Bits(uint32_t word, const std::vector<Bit>& bits) {
  // The whole word is kept beside the names, so a set bit that no entry covers still shows. With
  // mask 1 named "a" and mask 2 named "b", the word 6 gives the text "0x00000006 b", and in JSON a
  // is false and b true.
  Cell cell{Format("0x%08X", word), Json::Object().set("word", Json::Number(word))};
  for (const Bit& bit : bits) {
    if (word & bit.mask) cell.text += std::string(" ") + bit.name;
    cell.value.set(bit.name, Json::Boolean(word & bit.mask));
  }
  return cell;
}

// A yes-or-no answer left in a variable: its value, and `whenSet` when set.
Cell Answer(uint32_t value, const char* key, const char* whenSet) {
  // Any nonzero value counts as yes, yet the text keeps the number: 2 with "reboot needed" reads
  // "2 reboot needed", while 0 reads just "0".
  return {Format("%u", value) + (value ? std::string(" ") + whenSet : ""),
          Json::Object().set(key, Json::Boolean(value))};
}

// The level is the index, so the table's order must follow the service's numbering and its length
// must match PYLIX_SIM_TORQUE_LEVEL_COUNT. A level outside it gives "?".
const char* LevelName(uint32_t level) {
  static const char* const kNames[] = {"standard", "boost", "turbo", "extreme"};
  return level < PYLIX_SIM_TORQUE_LEVEL_COUNT ? kNames[level] : "?";
}

const char* PlayStateName(uint32_t state) {
  static const char* const kNames[] = {"stopped", "playing", "paused"};
  return state <= PYLIX_SIM_CHIME_PAUSED ? kNames[state] : "?";
}

// Bit 0 of a weekday byte is Monday and bit 6 Sunday; the text and the JSON list both walk the
// bits in this order.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// 0x15 has bits 0, 2 and 4 set and gives "Mon Wed Fri". Bit 7 belongs to no weekday, so 0x80 gives
// "no day", as 0 does.
std::string WeekdayText(uint8_t weekdays) {
  std::string text;
  for (int day = 0; day < 7; ++day) {
    if (weekdays & (1u << day)) text += (text.empty() ? "" : " ") + std::string(kWeekdays[day]);
  }
  return text.empty() ? "no day" : text;
}

Json WeekdayList(uint8_t weekdays) {
  Json days = Json::Array();
  for (int day = 0; day < 7; ++day) {
    if (weekdays & (1u << day)) days.add(Json::String(kWeekdays[day]));
  }
  return days;
}

// A feature's calls: one table row per export called, with what it returned
// and read. In JSON each call is a member {"export", "returns", what it read}.
class Calls {
 public:
  explicit Calls(const char* title)
      : table_(title, {{"Export", "export"}, {"Returns", "returns"}, {"Reads", "reads"}}) {}
  // Adds a call directly under the feature. The key must be new there: a repeated one replaces the
  // JSON entry while the table gets a second row. The default for `read` suits a call that only
  // returns a result.
  void add(const std::string& key, const std::string& call, INT32 returned,
           const Cell& read = {"", Json::Object()}) {
    add(json_, key, call, returned, read);
  }
  // A call made once per argument: members of `group`, one per argument.
  void add(const std::string& group, const std::string& key, const std::string& call,
           INT32 returned, const Cell& read) {
    // The group's object is created on first use and returned as a reference into json_. It is
    // used at once, because adding another member to json_ may move the stored values.
    add(json_.member(group), key, call, returned, read);
  }
  // Belongs after the last add, since the table's text is taken at this moment.
  void report(Report& report, const std::string& key) const {
    report.text(table_.text());
    report.set(key, json_);
  }

 private:
  void add(Json& into, const std::string& key, const std::string& call, INT32 returned,
           const Cell& read) {
    table_.add({Word(call), Integer(returned), read});
    Json entry = Json::Object();
    entry.set("export", Json::String(call)).set("returns", Json::Number(returned));
    // Merged into the entry itself, not nested, so a read value must not use the keys "export" or
    // "returns": merge would overwrite them.
    entry.merge(read.value);  // An object: what the call read.
    into.set(key, std::move(entry));
  }

  Table table_;
  Json json_ = Json::Object();
};

void ReadChime(Report& report) {
  Calls calls("Chime");
  // Init goes first because the reads below depend on it. Its result becomes a row like the others
  // and stops nothing.
  calls.add("init", "ChimeInit()", ChimeInit());
  UINT32 support = 0;
  // The call has a statement of its own, ahead of the formatting. Within one argument list the
  // order of evaluation is unspecified, and the text could be built before the variable was
  // filled.
  const INT32 supported = ChimeIsSupport(&support);
  calls.add("support", "ChimeIsSupport", supported,
            Bits(support, {{PYLIX_SIM_SUPPORTED, "supported"}}));
  UINT32 status = 0;
  const INT32 statusRead = ChimeGetStatus(&status);
  calls.add("status", "ChimeGetStatus", statusRead,
            Bits(status, {{PYLIX_SIM_CHIME_ENABLED, "enabled"},
                          {PYLIX_SIM_CHIME_MUTED, "muted"},
                          {PYLIX_SIM_CHIME_HOURLY, "hourly"}}));

  char identity[PYLIX_SIM_CHIME_IDENTITY_SIZE] = {};
  // The three numbers ChimeGetInfo fills change meaning with the selector: version, melody count
  // and highest volume here; count, name size and current melody in the second call below.
  UINT32 version = 0, melodies = 0, maxVolume = 0;
  const INT32 identitySize = ChimeGetInfo(PYLIX_SIM_CHIME_INFO_IDENTITY, identity, sizeof identity,
                                          &version, &melodies, &maxVolume);
  const std::string identityText = TextOf(identity, sizeof identity);
  // The low byte is the minor number and the bits above it the major: 0x010A gives "1.10".
  const std::string firmware = Format("%u.%u", version >> 8, version & 0xFF);
  calls.add("identity", "ChimeGetInfo(identity)", identitySize,
            {Format("\"%s\", firmware %s, %u melodies, volume up to %u", identityText.c_str(),
                    firmware.c_str(), melodies, maxVolume),
             Json::Object()
                 .set("identity", Json::String(identityText))
                 .set("firmware", Json::String(firmware))
                 .set("melodyCount", Json::Number(melodies))
                 .set("maxVolume", Json::Number(maxVolume))});
  char names[PYLIX_SIM_CHIME_MELODY_COUNT * PYLIX_SIM_CHIME_MELODY_NAME_SIZE] = {};
  UINT32 count = 0, nameSize = 0, current = 0;
  const INT32 namesSize =
      ChimeGetInfo(PYLIX_SIM_CHIME_INFO_MELODIES, names, sizeof names, &count, &nameSize, &current);
  std::string list;
  Json nameList = Json::Array();
  // Names are taken only if the service reports the field size the buffer was laid out for. With
  // another size, or the 0 left by a call that wrote nothing, the list stays empty. The bound is
  // the buffer's capacity, not `count`, so a large count cannot lead past its end.
  for (UINT32 i = 0;
       i < PYLIX_SIM_CHIME_MELODY_COUNT && nameSize == PYLIX_SIM_CHIME_MELODY_NAME_SIZE; ++i) {
    const std::string name = TextOf(names + i * nameSize, nameSize);
    list += (i ? ", " : "") + name;
    nameList.add(Json::String(name));
  }
  calls.add("melodies", "ChimeGetInfo(melodies)", namesSize,
            {Format("%u melodies, playing #%u: ", count, current) + list,
             Json::Object()
                 .set("count", Json::Number(count))
                 .set("current", Json::Number(current))
                 .set("names", std::move(nameList))});

  // Zeroed, so a call that writes nothing shows as state 0, "stopped"; the return value in the
  // same row tells the difference.
  PYLIX_SIM_CHIME_PLAY_STATUS play{};
  const INT32 playRead = ChimeGetPlayStatus(&play);
  calls.add(
      "playStatus", "ChimeGetPlayStatus", playRead,
      {Format("%s, melody %u, volume %u %%, %u repeats left, at %u ms", PlayStateName(play.state),
              play.melody, play.volume, play.repeats, play.positionMs),
       Json::Object()
           .set("state", Json::String(PlayStateName(play.state)))
           .set("melody", Json::Number(play.melody))
           .set("volume", Json::Number(play.volume))
           .set("repeats", Json::Number(play.repeats))
           .set("positionMs", Json::Number(play.positionMs))});
  PYLIX_SIM_CHIME_TIME_SETTING time{};
  const INT32 timeRead = ChimeGetTimeSetting(&time);
  const std::string clock = Format("%02u:%02u:%02u", time.hour, time.minute, time.second);
  calls.add("timeSetting", "ChimeGetTimeSetting", timeRead,
            {clock + " on " + WeekdayText(time.weekdays) +
                 Format(", melody %u for %u s, %s", time.melody, time.durationSeconds,
                        time.enabled ? "on" : "off"),
             Json::Object()
                 .set("time", Json::String(clock))
                 .set("weekdays", WeekdayList(time.weekdays))
                 .set("melody", Json::Number(time.melody))
                 .set("durationSeconds", Json::Number(time.durationSeconds))
                 .set("enabled", Json::Boolean(time.enabled))});
  calls.report(report, "chime");
}

void ReadTorque(Report& report) {
  Calls calls("Torque");
  calls.add("init", "TorqueInit()", TorqueInit());
  UINT32 support = 0;
  const INT32 supported = TorqueIsSupport(&support);
  calls.add("support", "TorqueIsSupport", supported,
            Bits(support, {{PYLIX_SIM_SUPPORTED, "supported"}}));
  UINT32 level = 0;
  const INT32 levelRead = TorqueGetLevel(&level);
  calls.add(
      "level", "TorqueGetLevel", levelRead,
      {Format("%u %s", level, LevelName(level)), Json::Object()
                                                     .set("level", Json::Number(level))
                                                     .set("name", Json::String(LevelName(level)))});
  UINT32 overclocks = 0;
  const INT32 checked = TorqueCheckOC(&overclocks);
  calls.add("checkOc", "TorqueCheckOC", checked, Answer(overclocks, "overclocks", "overclocks"));
  // Asks about each level, not just the current one. The answers form one "checkReboot" group
  // keyed by level name, so LevelName must give every level a different name.
  for (UINT32 wanted = 0; wanted < PYLIX_SIM_TORQUE_LEVEL_COUNT; ++wanted) {
    // Fresh for each level, so a call that writes nothing cannot repeat the previous level's
    // answer.
    UINT32 reboot = 0;
    const INT32 known = TorqueCheckReboot(wanted, &reboot);
    calls.add("checkReboot", LevelName(wanted), Format("TorqueCheckReboot(%s)", LevelName(wanted)),
              known, Answer(reboot, "rebootNeeded", "reboot needed"));
  }
  calls.report(report, "torque");
}

void ReadDoze(Report& report) {
  Calls calls("Doze");
  calls.add("init", "DozeInit()", DozeInit());
  // One word carries both the support bit and the present states, so no separate status call
  // follows.
  UINT32 state = 0;
  const INT32 supported = DozeIsSupport(&state);
  calls.add("support", "DozeIsSupport", supported,
            Bits(state, {{PYLIX_SIM_SUPPORTED, "supported"},
                         {PYLIX_SIM_DOZE_INITIALISED, "initialised"},
                         {PYLIX_SIM_DOZE_ENABLED, "enabled"},
                         {PYLIX_SIM_DOZE_ASLEEP, "asleep"},
                         {PYLIX_SIM_DOZE_SOUND_ON, "soundOn"},
                         {PYLIX_SIM_DOZE_SCREEN_ON, "screenOn"}}));
  UINT32 reboot = 0;
  const INT32 checked = DozeCheckReboot(&reboot);
  calls.add("checkReboot", "DozeCheckReboot", checked,
            Answer(reboot, "rebootNeeded", "reboot needed"));
  calls.report(report, "doze");
}

void ReadHush(Report& report) {
  // There is no init row here, in line with kNoInit in the command table.
  Calls calls("Hush");
  UINT32 state = 0;
  const INT32 supported = HushIsSupport(&state);
  calls.add("support", "HushIsSupport", supported,
            Bits(state, {{PYLIX_SIM_SUPPORTED, "supported"},
                         {PYLIX_SIM_HUSH_RUNS_ASLEEP, "runsAsleep"},
                         {PYLIX_SIM_HUSH_SLEEP_REQUESTED, "sleepRequested"}}));
  for (UINT32 mode : {PYLIX_SIM_HUSH_AWAKE, PYLIX_SIM_HUSH_ASLEEP}) {
    const char* name = mode == PYLIX_SIM_HUSH_AWAKE ? "awake" : "asleep";
    UINT32 reboot = 0;
    const INT32 known = HushCheckReboot(mode, &reboot);
    calls.add("checkReboot", name, Format("HushCheckReboot(%s)", name), known,
              Answer(reboot, "rebootNeeded", "reboot needed"));
  }
  calls.report(report, "hush");
}

// Exact words only: "ON" or "1" throws. The forms call this while the command is being parsed,
// before anything is sent.
bool ParseSwitch(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError{"on or off, not " + text};
}

// A word read, undecoded: hex, and {"word": n} in JSON.
Cell RawWord(uint32_t word) {
  return {Format("0x%08X", word), Json::Object().set("word", Json::Number(word))};
}

// A record read, undecoded: its bytes in hex, also in JSON as {"bytes": "..."}.
Cell RawBytes(const unsigned char* bytes, size_t size) {
  const std::string hex = Hex(bytes, size);
  return {hex, Json::Object().set("bytes", Json::String(hex))};
}

// The features undecoded: each call that takes no selector, with what it
// returned and the words and records it read, in hex.
void ReadRaw(Report& report) {
  // The raw report puts all four features in one table under the single JSON key "raw", so each
  // call's key carries its feature's name to stay distinct.
  Calls calls("Features (raw)");
  UINT32 word = 0;
  calls.add("chimeSupport", "ChimeIsSupport", ChimeIsSupport(&word), RawWord(word));
  calls.add("chimeStatus", "ChimeGetStatus", ChimeGetStatus(&word), RawWord(word));
  unsigned char play[PYLIX_CHIME_PLAY_STATUS_SIZE] = {};
  const INT32 playRead = ChimeGetPlayStatus(play);
  calls.add("chimePlayStatus", "ChimeGetPlayStatus", playRead, RawBytes(play, sizeof play));
  unsigned char time[PYLIX_CHIME_TIME_SETTING_SIZE] = {};
  const INT32 timeRead = ChimeGetTimeSetting(time);
  calls.add("chimeTimeSetting", "ChimeGetTimeSetting", timeRead, RawBytes(time, sizeof time));
  calls.add("torqueSupport", "TorqueIsSupport", TorqueIsSupport(&word), RawWord(word));
  calls.add("torqueLevel", "TorqueGetLevel", TorqueGetLevel(&word), RawWord(word));
  calls.add("torqueCheckOc", "TorqueCheckOC", TorqueCheckOC(&word), RawWord(word));
  calls.add("dozeSupport", "DozeIsSupport", DozeIsSupport(&word), RawWord(word));
  calls.add("dozeCheckReboot", "DozeCheckReboot", DozeCheckReboot(&word), RawWord(word));
  calls.add("hushSupport", "HushIsSupport", HushIsSupport(&word), RawWord(word));
  calls.report(report, "raw");
}

// What a feature command sends, once its value is checked.
using Send = std::function<bool()>;

// A feature's init, which its changes need first, as its reads do.
struct Init {
  const char* name;  // Null: the feature needs none.
  INT32(WINAPI* call)();
};

const Init kChimeInit{"ChimeInit", ChimeInit};
const Init kTorqueInit{"TorqueInit", TorqueInit};
const Init kDozeInit{"DozeInit", DozeInit};
// The null `call` makes FeatureCommand skip the init step.
const Init kNoInit{nullptr, nullptr};

// One row of the command grammar. `parse` checks the value and either throws UsageError or returns
// the step that sends it; `read` shows the feature afterwards. `init` is a reference, so it must
// name an object that lives as long as the table.
struct FeatureForm {
  const char* feature;
  const char* verb;  // Null: the word after the feature is the command's value.
  Send (*parse)(const std::string& value);
  void (*read)(Report& report);
  const Init& init;
};

// A call that returns nothing cannot be refused.
Send Sent(void(WINAPI* call)(), const std::string& what) {
  // Captured by copy, because the returned function runs after Sent has returned. Its true means
  // only that the call was made.
  return [call, what] {
    call();
    std::printf("%s sent\n\n", what.c_str());
    return true;
  };
}

// Searched from the top by feature, word count and verb. The doze rows do not collide: "doze on"
// has two words and fits only the one without a verb, while "doze sound on" has three and fits
// only the one for sound.
const FeatureForm kForms[] = {
    {"chime", "status",
     [](const std::string& value) -> Send {
       const uint32_t status = ParseUnsigned(value);
       return [status] {
         const INT32 result = ChimeSetStatus(status);
         std::printf("ChimeSetStatus(0x%X) returned %d\n\n", status, result);
         return result == 1;
       };
     },
     ReadChime, kChimeInit},
    {"torque", "level",
     [](const std::string& value) -> Send {
       const uint32_t level = ParseUnsigned(value);
       // Checked before the sender is made, so a level out of range never reaches the service. The
       // count is one past the highest level, hence the - 1 in the message.
       if (level >= PYLIX_SIM_TORQUE_LEVEL_COUNT) {
         throw UsageError{Format("a Torque level is 0-%u, not %s", PYLIX_SIM_TORQUE_LEVEL_COUNT - 1,
                                 value.c_str())};
       }
       return [level] {
         const INT32 result = TorqueSetLevel(level);
         std::printf("TorqueSetLevel(%u) returned %d\n\n", level, result);
         return result == 1;
       };
     },
     ReadTorque, kTorqueInit},
    {"doze", nullptr,
     [](const std::string& value) -> Send {
       if (value == "sleep") return Sent(DozeSleep, "Doze sleep");
       if (value == "wake") return Sent(DozeWake, "Doze wake");
       if (value == "on" || value == "off") {
         return Sent(value == "on" ? DozeEnable : DozeDisable, "Doze " + value);
       }
       throw UsageError{"doze is on, off, sleep or wake, not " + value};
     },
     ReadDoze, kDozeInit},
    {"doze", "sound",
     [](const std::string& value) -> Send {
       const bool on = ParseSwitch(value);
       return [on] {
         // DozeSound takes an argument, so it needs a lambda of its own, as DozeScreen and
         // HushSleep do; Sent accepts only functions without parameters.
         DozeSound(on);
         std::printf("DozeSound(%s) sent\n\n", on ? "on" : "off");
         return true;
       };
     },
     ReadDoze, kDozeInit},
    {"doze", "screen",
     [](const std::string& value) -> Send {
       const bool on = ParseSwitch(value);
       return [on] {
         DozeScreen(on);
         std::printf("DozeScreen(%s) sent\n\n", on ? "on" : "off");
         return true;
       };
     },
     ReadDoze, kDozeInit},
    {"hush", nullptr,
     [](const std::string& value) -> Send {
       if (value == "wake") return Sent(HushWake, "Hush wake");
       if (value == "sleep") {
         return [] {
           HushSleep(0);
           std::printf("Hush sleep sent\n\n");
           return true;
         };
       }
       throw UsageError{"hush is sleep or wake, not " + value};
     },
     ReadHush, kNoInit},
};

}  // namespace

void ReadFeatures(Report& report) {
  if (!SimulatedLayouts()) return ReadRaw(report);
  ReadChime(report);
  ReadTorque(report);
  ReadDoze(report);
  ReadHush(report);
}

// FEATURE [VERB] VALUE: changes one feature, then shows it as read back.
Command FeatureCommand(const Arguments& arguments) {
  for (const FeatureForm& form : kForms) {
    if (arguments.empty() || arguments[0] != form.feature) continue;
    const size_t words = form.verb ? 3 : 2;
    if (arguments.size() != words || (form.verb && arguments[1] != form.verb)) continue;
    // Parsing happens now and sending later: a bad value throws here, before the init or the
    // change is sent. The value is the last word in both shapes, "torque level 2" and "doze on".
    const Send send = form.parse(arguments.back());
    void (*read)(Report&) = form.read;
    const Init init = form.init;
    return {true, [send, read, init] {
              // The feature answers a change only once initialised.
              if (init.call) {
                std::printf("%s() returned %d (the feature is initialised before a change)\n",
                            init.name, init.call());
              }
              // The change must come before Show, which then reads the feature anew. The reading
              // is shown after a refusal too, and only the outcome of the change decides the
              // return value.
              const bool accepted = send();
              Show(read);
              return accepted;
            }};
  }
  // Reached when no row fits, as for "torque 2", which lacks its verb, and when there are no
  // arguments at all.
  throw UsageError{};
}

}  // namespace probe
