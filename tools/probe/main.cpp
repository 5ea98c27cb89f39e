// pylix_probe: the first thing to run against the board's service. It reads
// every family through pylix.dll (or the families named) and prints tables,
// or one JSON document; `watch` shows the readings again every second; a
// family's command changes a setting and reads it back. Run it with --help.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/common/board_layouts.h"
#include "tools/probe/probe.h"
#include "tools/probe/record.h"
#include "tools/probe/watch.h"
#include "win/owners.h"

namespace {

using probe::Arguments;
using probe::Format;
using probe::UsageError;

// The exit statuses that --help promises.
enum ExitStatus : int {
  kDone = 0,         // Also a watch that Ctrl-C ended.
  kProbeFailed = 1,  // The probe itself could not run (COM, the console).
  kUsage = 2,        // The command line was not understood.
  kPylixFailed = 3,  // pylix raised a failure: see the line on stderr.
  kRefused = 4,      // The service refused the change (its answer is printed).
  kNotSent = 5,      // The change was not sent: the provider is not the simulator.
};

// How long the first call may take before the probe says that it waits.
constexpr DWORD kWaitNoticeAfterMs = 5000;

struct Family {
  const char* name;
  const char* summary;
  void (*read)(probe::Report&);
  const char* commandUsage;  // Null: the family takes no command. One form a line.
  probe::Command (*command)(const Arguments&);
};

const Family kFamilies[] = {
    {"items", "the item lists, each item's value and support", probe::ReadItems,
     "polling on|off [all|sensors|cpu]", probe::ItemCommand},
    {"sensors", "temperatures, voltages and fan speeds, with their alarms", probe::ReadSensors,
     "NAME|Temperature|Voltage|Fan", probe::SensorCommand},
    {"fans", "fan speeds, duties, modes and curves", probe::ReadFans,
     "set INDEX auto|manual|full [DUTY]", probe::FanCommand},
    {"cpu", "the processor, and each core's clock, load, temperature and power", probe::ReadCpu,
     nullptr, nullptr},
    {"oc", "overclocking settings", probe::ReadOc, "set INDEX RAW_VALUE [OPTION]",
     probe::OcCommand},
    {"kick", "KICK presets", probe::ReadKick, "select INDEX", probe::KickCommand},
    {"features", "the Chime, Torque, Doze and Hush features", probe::ReadFeatures,
     "chime status WORD\n"
     "torque level 0-3\n"
     "doze on|off|sleep|wake\n"
     "doze sound on|off\n"
     "doze screen on|off\n"
     "hush sleep|wake",
     probe::FeatureCommand},
};

// The readings that move: what `watch` shows when no family is named.
const char* const kWatchedByDefault[] = {"sensors", "fans", "cpu"};

// The family's command forms, each as `lead` + "pylix_probe FAMILY FORM".
std::string CommandForms(const Family& family, const char* lead) {
  std::string text;
  const std::string forms = family.commandUsage;
  for (size_t start = 0; start < forms.size();) {
    const size_t end = std::min(forms.find('\n', start), forms.size());
    text += Format("%s%s %s\n", lead, family.name, forms.substr(start, end - start).c_str());
    start = end + 1;
  }
  return text;
}

const Family* FindFamily(const std::string& name) {
  for (const Family& family : kFamilies) {
    if (name == family.name) return &family;
  }
  return nullptr;
}

void PrintHelp() {
  std::printf(
      "pylix_probe: shows what pylix.dll reads from the board's monitoring service.\n"
      "\n"
      "Usage:\n"
      "  pylix_probe [--json] [--layouts L] [FAMILY...]\n"
      "      Reads the families named (every family when none is) and prints them.\n"
      "  pylix_probe watch [--json] [--layouts L] [--count N] [--interval-ms N] [FAMILY...]\n"
      "      Reads the families again every second until Ctrl-C (sensors, fans and\n"
      "      cpu when none is named).\n"
      "  pylix_probe [--layouts L] FAMILY COMMAND...\n"
      "      Changes a setting, prints what the service answered and the family as\n"
      "      read back (sensors NAME only reads the sensors that NAME chooses).\n"
      "  pylix_probe record --out FILE [--samples N] [--interval-ms N]\n"
      "      Records what the service provider answers, call by call, into FILE\n"
      "      (JSON, docs/recording.md): every read once, then the readings that move\n"
      "      N times (1), --interval-ms apart (1000). It changes no setting; it\n"
      "      initialises the Chime, Torque and Doze features, as the reads here do.\n"
      "  pylix_probe --help\n"
      "\n"
      "Families:\n");
  for (const Family& family : kFamilies) std::printf("  %-9s  %s\n", family.name, family.summary);
  std::printf("\nCommands:\n");
  for (const Family& family : kFamilies) {
    if (family.commandUsage) std::printf("%s", CommandForms(family, "  ").c_str());
  }
  std::printf(
      "\n"
      "Options:\n"
      "  --json            One JSON document on stdout: an object with one member per\n"
      "                    family, keyed by its name. With watch, one document per\n"
      "                    snapshot, each on a line of its own.\n"
      "                    A command takes no --json.\n"
      "  --layouts L       auto (default), simulated or raw. The records' layouts are\n"
      "                    the service provider's; the probe knows only the simulated\n"
      "                    board's. auto decodes fields when the provider is pylix's\n"
      "                    simulator (its CPU name is \"" PYLIX_SIM_CPU_NAME
      "\") and\n"
      "                    otherwise shows counts, results and raw record bytes;\n"
      "                    simulated always decodes, raw never does. A command sends\n"
      "                    the simulated board's layouts and words: with raw layouts\n"
      "                    it is not sent.\n"
      "  --count N         watch: stop after N snapshots (default: until Ctrl-C).\n"
      "  --interval-ms N   watch, record: milliseconds from one snapshot or sample to\n"
      "                    the next (1000).\n"
      "  --out FILE        record: the recording's file (replaced when it exists).\n"
      "  --samples N       record: how many times the readings that move are read (1).\n"
      "  --help, -h        This text.\n"
      "\n"
      "watch draws each snapshot over the previous one on a console; when stdout is\n"
      "a file or a pipe, snapshots follow one another, separated by a blank line.\n"
      "Ctrl-C ends the watch after the snapshot being read; a second Ctrl-C ends the\n"
      "probe at once.\n"
      "\n"
      "Exit status:\n"
      "  0  done (a watch also when Ctrl-C ended it)\n"
      "  1  the probe itself could not run (COM could not be initialised, the\n"
      "     recording could not be written)\n"
      "  2  the command line was not understood\n"
      "  3  pylix reported a failure: the service provider cannot be reached, did not\n"
      "     become ready, or failed a call. One line on stderr gives pylix's message\n"
      "     and HRESULT. record: a call failed or the provider stopped answering;\n"
      "     the file keeps every call recorded, the failed ones marked.\n"
      "  4  the service refused the change; what it answered and the family as read\n"
      "     back are printed\n"
      "  5  the change was not sent: the layouts are raw (the provider is not the\n"
      "     simulator, or --layouts raw)\n"
      "While pylix waits for the service provider to become ready (up to 30 s), one\n"
      "line on stderr says so.\n");
}

// The family's command, parsed: every argument checked before anything is sent.
probe::Command ParseCommand(const Family& family, const Arguments& arguments) {
  try {
    return family.command(arguments);
  } catch (UsageError& error) {
    if (error.message.empty()) {
      error.message = "usage:\n" + CommandForms(family, "  pylix_probe ");
      error.message.pop_back();
    }
    throw;
  }
}

int UsageProblem(const std::string& problem) {
  std::fprintf(stderr, "pylix_probe: %s\n(pylix_probe --help tells more)\n", problem.c_str());
  return kUsage;
}

// --- Failures reported by pylix ---------------------------------------------------

// The family being read when pylix raises a failure.
const char* volatile g_reading = "the service";

// record: the file that says why nothing could be recorded, when pylix could
// not reach the provider.
const std::string* volatile g_recordingFile = nullptr;

// Why the service provider cannot be reached, or null when it was reached.
const char* UnreachableBecause(ULONG_PTR kind, DWORD hr) {
  switch (kind) {
    case PYLIX_FAILURE_CONFIGURATION:
      return "its registry value EXEPATH cannot be read";
    case PYLIX_FAILURE_AUTOMATION:
      return probe::WhyUnreachable(hr);
    default:
      return nullptr;
  }
}

// pylix reports a failure as a structured exception: say what it means in one
// line and leave.
LONG CALLBACK ReportPylixFailure(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode != PYLIX_EXCEPTION_CODE ||
      record.NumberParameters < PYLIX_EXCEPTION_PARAM_COUNT) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const ULONG_PTR kind = record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND];
  const DWORD hr = static_cast<DWORD>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]);
  const char* message =
      reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  const char* because = UnreachableBecause(kind, hr);
  // pylix's own message says why when the service never became ready.
  const std::string what =
      because ? Format("cannot reach the service provider (%s)", because)
      : kind == PYLIX_FAILURE_NOT_READY
          ? std::string("cannot reach the service provider")
          : std::string(kind == PYLIX_FAILURE_AUTOMATION ? "the service provider failed a call"
                                                         : "a pylix call failed");
  const std::string text =
      Format("%s: %s", what.c_str(), message && *message ? message : "(no message)");
  std::fflush(stdout);
  std::fprintf(stderr, "pylix_probe: %s: %s (HRESULT 0x%08lX)\n", g_reading, text.c_str(),
               static_cast<unsigned long>(hr));
  if (g_recordingFile) {
    if (probe::WriteUnreachableRecording(*g_recordingFile, hr, text)) {
      std::fprintf(stderr, "pylix_probe: record: nothing recorded; %s says why\n",
                   g_recordingFile->c_str());
    } else {
      std::fprintf(stderr, "pylix_probe: record: cannot write %s\n", g_recordingFile->c_str());
    }
  }
  std::fflush(stderr);
  ::ExitProcess(kPylixFailed);
}

// --- The command line -------------------------------------------------------------

struct Options {
  bool help = false;
  bool json = false;
  bool watch = false;
  bool watchOptionGiven = false;   // --count
  bool intervalGiven = false;      // --interval-ms, for watch or record
  bool recordOptionGiven = false;  // --out, --samples
  bool layoutsGiven = false;
  bool record = false;
  probe::RecordOptions recording;
  probe::WatchPlan plan;
  std::vector<const Family*> families;
  tools::Layouts layouts = tools::Layouts::Auto;
  const Family* commandFamily = nullptr;
  probe::Command command;
};

uint32_t ParsePositive(const std::string& option, const Arguments& arguments, size_t& i) {
  if (++i == arguments.size()) throw UsageError{option + " needs a number"};
  const uint32_t value = probe::ParseUnsigned(arguments[i]);
  if (value == 0) throw UsageError{option + " needs a number of at least 1"};
  return value;
}

bool IsHelp(const std::string& argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

Options ParseCommandLine(const Arguments& arguments) {
  Options options;
  // Asking for help is never a mistake, whatever else the line holds.
  for (const std::string& argument : arguments) options.help = options.help || IsHelp(argument);
  if (options.help) return options;
  Arguments words;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--count") {
      options.plan.count = ParsePositive(argument, arguments, i);
      options.watchOptionGiven = true;
    } else if (argument == "--interval-ms") {
      options.plan.intervalMs = ParsePositive(argument, arguments, i);
      options.recording.plan.intervalMs = options.plan.intervalMs;
      options.intervalGiven = true;
    } else if (argument == "--samples") {
      options.recording.plan.samples = ParsePositive(argument, arguments, i);
      options.recordOptionGiven = true;
    } else if (argument == "--out") {
      if (++i == arguments.size() || arguments[i].empty())
        throw UsageError{"--out needs a file name"};
      options.recording.out = arguments[i];
      options.recordOptionGiven = true;
    } else if (argument == "--layouts") {
      if (++i == arguments.size() || !tools::ParseLayouts(arguments[i], &options.layouts)) {
        throw UsageError{"--layouts is auto, simulated or raw"};
      }
      options.layoutsGiven = true;
    } else if (argument.compare(0, 2, "--") == 0) {
      throw UsageError{"unknown option " + argument};
    } else {
      words.push_back(argument);
    }
  }
  options.record = !words.empty() && words[0] == "record";
  if (options.record) {
    if (words.size() > 1) throw UsageError{"record reads every family; it takes no " + words[1]};
    if (options.json || options.layoutsGiven || options.watchOptionGiven) {
      throw UsageError{"record takes --out, --samples and --interval-ms only"};
    }
    if (options.recording.out.empty()) throw UsageError{"record needs --out FILE"};
    return options;
  }
  if (options.recordOptionGiven) throw UsageError{"--out and --samples go with record"};
  options.watch = !words.empty() && words[0] == "watch";
  if (options.watch) words.erase(words.begin());
  if ((options.watchOptionGiven || options.intervalGiven) && !options.watch) {
    throw UsageError{"--count and --interval-ms go with watch"};
  }
  options.plan.jsonLines = options.json;

  bool allFamilies = true;
  for (const std::string& word : words) allFamilies = allFamilies && FindFamily(word);
  if (allFamilies) {
    for (const std::string& word : words) {
      const Family* family = FindFamily(word);
      if (std::find(options.families.begin(), options.families.end(), family) ==
          options.families.end()) {
        options.families.push_back(family);
      }
    }
    if (options.families.empty()) {
      if (options.watch) {
        for (const char* name : kWatchedByDefault) options.families.push_back(FindFamily(name));
      } else {
        for (const Family& family : kFamilies) options.families.push_back(&family);
      }
    }
    return options;
  }

  options.commandFamily = FindFamily(words[0]);
  if (!options.commandFamily) throw UsageError{"unknown family " + words[0]};
  if (!options.commandFamily->command) throw UsageError{words[0] + " takes no command"};
  if (options.watch || options.json) {
    throw UsageError{"watch and --json read families; they take no command"};
  }
  options.command = ParseCommand(*options.commandFamily, Arguments(words.begin() + 1, words.end()));
  return options;
}

// --- Running ----------------------------------------------------------------------

probe::Report Read(const Family& family) {
  g_reading = family.name;
  probe::Report report;
  family.read(report);
  return report;
}

std::string JsonOf(const std::vector<const Family*>& families, int indent) {
  probe::Json document = probe::Json::Object();
  const probe::Json layouts = probe::Json::String(probe::SimulatedLayouts() ? "simulated" : "raw");
  for (const Family* family : families) {
    probe::Json json = Read(*family).json();
    json.set("layouts", layouts);
    document.set(family->name, std::move(json));
  }
  return document.dump(indent);
}

std::string TextOf(const std::vector<const Family*>& families) {
  std::string text;
  for (const Family* family : families) text += Read(*family).text();
  return text;
}

// Returns the exit status.
int Run(const Options& options) {
  if (options.commandFamily) {
    return options.command.run() ? kDone : kRefused;
  } else if (options.watch) {
    std::string title;
    for (const Family* family : options.families) {
      title += (title.empty() ? "" : " ") + std::string(family->name);
    }
    probe::Watch(options.plan, title, [&] {
      return options.json ? JsonOf(options.families, 0) : TextOf(options.families);
    });
  } else if (options.json) {
    std::printf("%s\n", JsonOf(options.families, 2).c_str());
  } else {
    for (const Family* family : options.families) {
      g_reading = family->name;
      probe::Show(family->read);
    }
  }
  return kDone;
}

// Says once on stderr that pylix is waiting, when the first call into it takes
// longer than kWaitNoticeAfterMs: pylix may then wait up to its bound for a
// service provider that does not start.
class WaitNotice {
 public:
  WaitNotice() {
    ::CreateTimerQueueTimer(&timer_, nullptr, Say, nullptr, kWaitNoticeAfterMs, 0,
                            WT_EXECUTEONLYONCE);
  }
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;
  // Waits for a notice being written.
  ~WaitNotice() {
    if (timer_) ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
  }

 private:
  static VOID CALLBACK Say(PVOID, BOOLEAN) {
    std::fprintf(stderr,
                 "pylix_probe: waiting for the service provider to become ready "
                 "(pylix waits up to %d s)\n",
                 PYLIX_SERVICE_WAIT_TIMEOUT_MS / 1000);
    std::fflush(stderr);
  }

  HANDLE timer_ = nullptr;
};

// The first call into pylix, which starts the service provider when needed
// and waits until it is ready: it tells whether the provider is the simulator.
bool ProviderIsSimulator(const Options& options) {
  g_reading = options.commandFamily ? options.commandFamily->name : options.families[0]->name;
  WaitNotice notice;
  return tools::ProviderIsSimulator();
}

// record: pylix makes sure that the provider runs and is ready, as for any
// caller, before the recorder calls the provider's object itself. A fan write
// with nothing to write does exactly that: it answers before it invokes any
// method, so the provider sees nothing of it.
void EnsureProviderReady() {
  g_reading = "record";
  WaitNotice notice;
  SPAPI_BREEZE_SetData(nullptr, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseCommandLine(Arguments(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    return UsageProblem(error.message);
  }
  if (options.help) {
    PrintHelp();
    return kDone;
  }
  ::AddVectoredExceptionHandler(1, ReportPylixFailure);
  win::ComApartment com;
  if (!com.ok()) {
    std::fprintf(stderr, "pylix_probe: CoInitializeEx failed\n");
    return kProbeFailed;
  }
  try {
    if (options.record) {
      // pylix makes sure the provider runs and is ready, as for any caller;
      // then the recorder calls the provider's object itself.
      g_recordingFile = &options.recording.out;
      EnsureProviderReady();
      g_recordingFile = nullptr;
      return probe::Record(options.recording);
    }
    const tools::Layouts layouts = tools::Resolve(options.layouts, ProviderIsSimulator(options));
    if (options.commandFamily && options.command.changes && layouts == tools::Layouts::Raw) {
      std::fprintf(stderr,
                   "pylix_probe: %s: not sent: the service provider is not pylix's simulator, and "
                   "the command is written in the simulated board's layouts and words "
                   "(--layouts simulated sends it anyway)\n",
                   options.commandFamily->name);
      return kNotSent;
    }
    probe::UseSimulatedLayouts(layouts == tools::Layouts::Simulated);
    if (layouts == tools::Layouts::Raw && !options.json) {
      std::printf("Layouts: raw (%s): counts, results and record bytes as read\n\n",
                  options.layouts == tools::Layouts::Raw
                      ? "--layouts raw"
                      : "the service provider is not the simulator");
    }
    return Run(options);
  } catch (const UsageError& error) {
    return UsageProblem(error.message);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pylix_probe: %s\n", error.what());
    return kProbeFailed;
  }
}
