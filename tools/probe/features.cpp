// Board features: what each of Chime, Torque, Doze and Hush reports through
// pylix.dll, and commands that change one and read it back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pylix.h"
#include "simulator/features/features.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

using namespace features;

struct Bit {
  uint32_t mask;
  const char* name;
};

// `word` in hex with the names of its set bits.
std::string Bits(uint32_t word, const std::vector<Bit>& bits) {
  std::string text = Format("0x%08X", word);
  for (const Bit& bit : bits) {
    if (word & bit.mask) text += std::string(" ") + bit.name;
  }
  return text;
}

std::string Answer(uint32_t value, const char* whenSet) {
  return Format("%u", value) + (value ? std::string(" ") + whenSet : "");
}

std::string Text(const char* bytes, size_t size) {
  std::string text(bytes, size);
  return text.substr(0, text.find('\0'));
}

const char* LevelName(uint32_t level) {
  static const char* const kNames[] = {"standard", "boost", "turbo", "extreme"};
  return level < kTorqueLevelCount ? kNames[level] : "?";
}

const char* PlayStateName(uint32_t state) {
  static const char* const kNames[] = {"stopped", "playing", "paused"};
  return state <= kChimePaused ? kNames[state] : "?";
}

std::string Weekdays(uint8_t weekdays) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  std::string text;
  for (int day = 0; day < 7; ++day) {
    if (weekdays & (1u << day)) text += (text.empty() ? "" : " ") + std::string(kDays[day]);
  }
  return text.empty() ? "no day" : text;
}

// A feature's table: one row per export called, with what it returned and read.
class Report {
 public:
  void add(const std::string& call, const std::string& returned, const std::string& read = "") {
    table_.add({call, returned, read});
  }
  void print(const char* title) const { table_.print(title); }

 private:
  Table table_{{"Export", "Returns", "Reads"}};
};

void ShowChime() {
  Report report;
  report.add("ChimeInit()", Format("%d", ChimeInit()));
  UINT32 support = 0;
  const INT32 supported = ChimeIsSupport(&support);
  report.add("ChimeIsSupport", Format("%d", supported), Bits(support, {{kSupported, "supported"}}));
  UINT32 status = 0;
  const INT32 statusRead = ChimeGetStatus(&status);
  report.add("ChimeGetStatus", Format("%d", statusRead),
             Bits(status, {{kChimeEnabled, "enabled"}, {kChimeMuted, "muted"},
                           {kChimeHourly, "hourly"}}));

  char identity[kChimeIdentitySize] = {};
  UINT32 version = 0, melodies = 0, maxVolume = 0;
  const INT32 identitySize =
      ChimeGetInfo(kChimeInfoIdentity, identity, sizeof identity, &version, &melodies, &maxVolume);
  report.add("ChimeGetInfo(identity)", Format("%d", identitySize),
             Format("\"%s\", firmware %u.%u, %u melodies, volume up to %u",
                    Text(identity, sizeof identity).c_str(), version >> 8, version & 0xFF,
                    melodies, maxVolume));
  char names[kChimeMelodyCount * kChimeMelodyNameSize] = {};
  UINT32 count = 0, nameSize = 0, current = 0;
  const INT32 namesSize =
      ChimeGetInfo(kChimeInfoMelodies, names, sizeof names, &count, &nameSize, &current);
  std::string list;
  for (UINT32 i = 0; i < kChimeMelodyCount && nameSize == kChimeMelodyNameSize; ++i) {
    list += (i ? ", " : "") + Text(names + i * nameSize, nameSize);
  }
  report.add("ChimeGetInfo(melodies)", Format("%d", namesSize),
             Format("%u melodies, playing #%u: ", count, current) + list);

  ChimePlayStatus play{};
  const INT32 playRead = ChimeGetPlayStatus(&play);
  report.add("ChimeGetPlayStatus", Format("%d", playRead),
             Format("%s, melody %u, volume %u %%, %u repeats left, at %u ms",
                    PlayStateName(play.state), play.melody, play.volume, play.repeats,
                    play.positionMs));
  ChimeTimeSetting time{};
  const INT32 timeRead = ChimeGetTimeSetting(&time);
  report.add("ChimeGetTimeSetting", Format("%d", timeRead),
             Format("%02u:%02u:%02u on ", time.hour, time.minute, time.second) +
                 Weekdays(time.weekdays) +
                 Format(", melody %u for %u s, %s", time.melody, time.durationSeconds,
                        time.enabled ? "on" : "off"));
  report.print("Chime");
}

void ShowTorque() {
  Report report;
  report.add("TorqueInit()", Format("%d", TorqueInit()));
  UINT32 support = 0;
  const INT32 supported = TorqueIsSupport(&support);
  report.add("TorqueIsSupport", Format("%d", supported), Bits(support, {{kSupported, "supported"}}));
  UINT32 level = 0;
  const INT32 levelRead = TorqueGetLevel(&level);
  report.add("TorqueGetLevel", Format("%d", levelRead), Format("%u %s", level, LevelName(level)));
  UINT32 overclocks = 0;
  const INT32 checked = TorqueCheckOC(&overclocks);
  report.add("TorqueCheckOC", Format("%d", checked), Answer(overclocks, "overclocks"));
  for (UINT32 wanted = 0; wanted < kTorqueLevelCount; ++wanted) {
    UINT32 reboot = 0;
    const INT32 known = TorqueCheckReboot(wanted, &reboot);
    report.add(Format("TorqueCheckReboot(%s)", LevelName(wanted)), Format("%d", known),
               Answer(reboot, "reboot needed"));
  }
  report.print("Torque");
}

void ShowDoze() {
  Report report;
  report.add("DozeInit()", Format("%d", DozeInit()));
  UINT32 state = 0;
  const INT32 supported = DozeIsSupport(&state);
  report.add("DozeIsSupport", Format("%d", supported),
             Bits(state, {{kSupported, "supported"}, {kDozeInitialised, "initialised"},
                          {kDozeEnabled, "enabled"}, {kDozeAsleep, "asleep"},
                          {kDozeSoundOn, "sound-on"}, {kDozeScreenOn, "screen-on"}}));
  UINT32 reboot = 0;
  const INT32 checked = DozeCheckReboot(&reboot);
  report.add("DozeCheckReboot", Format("%d", checked), Answer(reboot, "reboot needed"));
  report.print("Doze");
}

void ShowHush() {
  Report report;
  UINT32 state = 0;
  const INT32 supported = HushIsSupport(&state);
  report.add("HushIsSupport", Format("%d", supported),
             Bits(state, {{kSupported, "supported"}, {kHushRunsAsleep, "runs-asleep"},
                          {kHushSleepRequested, "sleep-requested"}}));
  for (UINT32 mode : {kHushAwake, kHushAsleep}) {
    UINT32 reboot = 0;
    const INT32 known = HushCheckReboot(mode, &reboot);
    report.add(Format("HushCheckReboot(%s)", mode == kHushAwake ? "awake" : "asleep"),
               Format("%d", known), Answer(reboot, "reboot needed"));
  }
  report.print("Hush");
}

uint32_t ParseWord(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') throw UsageError{"not a number: " + text};
  return static_cast<uint32_t>(value);
}

bool ParseSwitch(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError{"on or off, not " + text};
}

struct Command {
  const char* feature;
  const char* verb;  // Null: the word after the feature is the command's value.
  const char* usage;
  void (*run)(const std::string& value);
  void (*show)();
};

const Command kCommands[] = {
    {"chime", "status", "chime status WORD",
     [](const std::string& value) {
       const uint32_t status = ParseWord(value);
       std::printf("ChimeSetStatus(0x%X) returned %d\n\n", status, ChimeSetStatus(status));
     },
     ShowChime},
    {"torque", "level", "torque level 0-3",
     [](const std::string& value) {
       const uint32_t level = ParseWord(value);
       std::printf("TorqueSetLevel(%u) returned %d\n\n", level, TorqueSetLevel(level));
     },
     ShowTorque},
    {"doze", nullptr, "doze on|off|sleep|wake",
     [](const std::string& value) {
       if (value == "sleep") {
         DozeSleep();
       } else if (value == "wake") {
         DozeWake();
       } else if (ParseSwitch(value)) {
         DozeEnable();
       } else {
         DozeDisable();
       }
       std::printf("Doze %s sent\n\n", value.c_str());
     },
     ShowDoze},
    {"doze", "sound", "doze sound on|off",
     [](const std::string& value) {
       DozeSound(ParseSwitch(value));
       std::printf("DozeSound(%s) sent\n\n", value.c_str());
     },
     ShowDoze},
    {"doze", "screen", "doze screen on|off",
     [](const std::string& value) {
       DozeScreen(ParseSwitch(value));
       std::printf("DozeScreen(%s) sent\n\n", value.c_str());
     },
     ShowDoze},
    {"hush", nullptr, "hush sleep|wake",
     [](const std::string& value) {
       if (value == "sleep") {
         HushSleep(0);
       } else if (value == "wake") {
         HushWake();
       } else {
         throw UsageError{"hush sleep|wake"};
       }
       std::printf("Hush %s sent\n\n", value.c_str());
     },
     ShowHush},
};

std::string CommandUsage() {
  std::string usage = "features";
  for (const Command& command : kCommands) usage += std::string(" | ") + command.usage;
  return usage;
}

}  // namespace

void ShowFeatures() {
  ShowChime();
  ShowTorque();
  ShowDoze();
  ShowHush();
}

// FEATURE [VERB] VALUE: changes one feature, then shows it as read back.
void FeatureCommand(const Arguments& arguments) {
  for (const Command& command : kCommands) {
    if (arguments[0] != command.feature) continue;
    const size_t words = command.verb ? 3 : 2;
    if (arguments.size() != words || (command.verb && arguments[1] != command.verb)) continue;
    command.run(arguments.back());
    command.show();
    return;
  }
  throw UsageError{CommandUsage()};
}

}  // namespace probe
