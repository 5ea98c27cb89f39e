#include "core/service_start.h"

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/failure.h"
#include "core/owners.h"
#include "core/service_names.h"
#include "core/win_api.h"

namespace core {
namespace {

// Existence probes ask for the least access that opening needs.
constexpr DWORD kProbeAccess = SYNCHRONIZE;

#ifdef _WIN64
// A 64-bit caller reads the value where the 32-bit installer wrote it.
constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kRegistryView = 0;
#endif

bool EventExists(const char* name) {
  return static_cast<bool>(UniqueHandle(Win().OpenEventA(kProbeAccess, FALSE, name)));
}

bool PresenceEventExists() { return EventExists(kPresenceEventName); }

bool DataReadyMutexExists() {
  return static_cast<bool>(
      UniqueHandle(Win().OpenMutexA(kProbeAccess, FALSE, kDataReadyMutexName)));
}

[[noreturn]] void ThrowNotReady(const std::string& what) {
  throw Failure{FailureKind::NotReady, HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                "The service provider did not become ready: " + what};
}

class Stopwatch {
 public:
  explicit Stopwatch(ULONGLONG bound) : start_(Win().GetTickCount64()), bound_(bound) {}
  bool expired() const { return Win().GetTickCount64() - start_ >= bound_; }

 private:
  ULONGLONG start_;
  ULONGLONG bound_;
};

// A start that a caller waits for: the provider's process when it is known,
// the time of the start, and the words that say whose start it is.
struct StartUnderWay {
  UniqueHandle process;  // Null for a start through a launcher or a failed one.
  DWORD processId = 0;
  ULONGLONG startedAt = 0;  // FILETIME.
  std::string what;
};

// What the start-up check found and did before its waits; it completes the
// not-ready message, so that "no provider installed", "EXEPATH names no
// file" and "started but never ready" read differently.
struct StartOutcome {
  StartOutcome(bool wait, bool failed, std::string text)
      : waitForPresence(wait), startFailed(failed), note(std::move(text)) {}

  bool waitForPresence;           // A start was made, by this caller or another.
  bool startFailed;               // The start failed: the message box is due.
  bool runningElsewhere = false;  // A process of "EXEPATH" runs, not started by the library.
  std::string note;
  StartUnderWay start;  // What the wait for presence waits on.
  // This caller's start: the marker's handle held in the started process, or
  // the marker of a start through a launcher, held here during the wait.
  HANDLE markerInProcess = nullptr;
  UniqueHandle launchMarker;
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Why a path that names no file names none, where the stored text shows it.
std::string WhyNoFile(const std::string& path) {
  if (!path.empty() && path.front() == '"') return "; the path is stored in quotes";
  const std::size_t percent = path.find('%');
  if (percent != std::string::npos && path.find('%', percent + 2) != std::string::npos) {
    return "; its environment reference is not expanded";
  }
  return "";
}

// The outcome when "EXEPATH" names nothing to start, or nothing at all.
std::optional<StartOutcome> NothingToStart(const ExePathSetting& setting) {
  const std::string key = std::string("HKLM\\") + kServiceRegistryKey;
  switch (setting.found) {
    case ExePathSetting::Found::NoKey:
      return StartOutcome{false, false,
                          "nothing was started: the registry key " + key +
                              " is missing (no provider is installed)"};
    case ExePathSetting::Found::NoValue:
      return StartOutcome{false, false,
                          std::string("nothing was started: ") + kExePathValue + " under " + key +
                              " is missing or empty (no provider is installed)"};
    case ExePathSetting::Found::Path:
      break;
  }
  const DWORD attributes = Win().GetFileAttributesA(setting.path.c_str());
  const std::string named =
      std::string("nothing was started: ") + kExePathValue + " " + Quoted(setting.path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return StartOutcome{false, false, named + " names no file" + WhyNoFile(setting.path)};
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return StartOutcome{false, false, named + " names a directory, not a file"};
  }
  return std::nullopt;
}

constexpr ULONGLONG kFileTimeUnitsPerMs = 10000;

ULONGLONG FileTimeNow() {
  FILETIME now{};
  Win().GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::optional<ULONGLONG> CreationTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!Win().GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

ULONGLONG MillisecondsSince(ULONGLONG fileTime) {
  const ULONGLONG now = FileTimeNow();
  return now > fileTime ? (now - fileTime) / kFileTimeUnitsPerMs : 0;
}

std::string Seconds(ULONGLONG milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const char x = a[i] == '/' ? '\\' : a[i];
    const char y = b[i] == '/' ? '\\' : b[i];
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ImageOf(HANDLE process) {
  char image[2 * MAX_PATH];
  DWORD size = sizeof image;
  if (!Win().QueryFullProcessImageNameA(process, 0, image, &size)) return {};
  return std::string(image, size);
}

// What a caller waits on for a provider process: its end, its exit code, its
// start and its image.
constexpr DWORD kProcessAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

// A running process of `processId` created at `created`, or null.
UniqueHandle LiveProcess(DWORD processId, ULONGLONG created) {
  UniqueHandle process(Win().OpenProcess(kProcessAccess, FALSE, processId));
  if (!process || CreationTimeOf(process.get()) != created ||
      Win().WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) {
    return {};
  }
  return process;
}

// The start recorded by the marker, when it is one this library made and it
// is still under way: the provider process of "EXEPATH" that a caller
// started, alive; or a start through a launcher whose caller is alive and
// still within its bound. Anything else (no marker, an object of another kind
// or a record of another form under its name, a process gone or of another
// image) is no start under way.
std::optional<StartUnderWay> MarkedStart(const std::string& path) {
  UniqueHandle section(Win().OpenFileMappingA(FILE_MAP_READ, FALSE, kStartMarkerName));
  if (!section) return std::nullopt;
  StartRecord record{};
  {
    const UniqueMappedView view(
        Win().MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, sizeof record));
    if (!view) return std::nullopt;
    std::memcpy(&record, view.get(), sizeof record);
  }
  if (record.magic != kStartRecordMagic || record.startedAt > FileTimeNow()) return std::nullopt;
  UniqueHandle process = LiveProcess(record.processId, record.processCreated);
  if (!process) return std::nullopt;
  StartUnderWay start;
  start.processId = record.processId;
  start.startedAt = record.startedAt;
  if (record.kind == kProviderStarted && SamePath(ImageOf(process.get()), path)) {
    start.what = Quoted(path) + " was started by another caller as process " +
                 std::to_string(record.processId);
    start.process = std::move(process);
    return start;
  }
  if (record.kind == kStarterWaits && MillisecondsSince(record.startedAt) < kServiceWaitTimeoutMs) {
    start.what = "a start of it by another caller (process " + std::to_string(record.processId) +
                 ") was under way";
    return start;
  }
  return std::nullopt;
}

// A process of "EXEPATH" that runs already, started by something other than
// this library, and not longer than one bound (an older one without its
// presence is no start under way: stuck, or ending).
std::optional<StartUnderWay> RunningProvider(const std::string& path) {
  UniqueHandle snapshot(Win().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::string fileName = FileNameOf(path);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Win().Process32First(snapshot.get(), &entry); more;
       more = Win().Process32Next(snapshot.get(), &entry)) {
    if (!SamePath(FileNameOf(entry.szExeFile), fileName)) continue;
    UniqueHandle process(Win().OpenProcess(kProcessAccess, FALSE, entry.th32ProcessID));
    if (!process || !SamePath(ImageOf(process.get()), path)) continue;
    const std::optional<ULONGLONG> created = CreationTimeOf(process.get());
    if (!created || MillisecondsSince(*created) >= kServiceWaitTimeoutMs) continue;
    StartUnderWay start;
    start.processId = entry.th32ProcessID;
    start.startedAt = *created;
    start.what = Quoted(path) + " runs already as process " + std::to_string(start.processId) +
                 ", not started by this library";
    start.process = std::move(process);
    return start;
  }
  return std::nullopt;
}

// Writes the marker's record; null when the name is taken by an object of
// another kind (the start then goes ahead unmarked).
UniqueHandle WriteMarker(const StartRecord& record) {
  UniqueHandle section(Win().CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof record, kStartMarkerName));
  if (!section) return {};
  {
    const UniqueMappedView view(
        Win().MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, sizeof record));
    if (!view) return {};
    std::memcpy(view.get(), &record, sizeof record);
  }
  return section;
}

// Keeps the marker alive while the started process lives and has not shown
// its presence: the process is given a handle to it, which the system closes
// when the process ends, and which this caller closes there once the
// presence event appears. Returns the handle's value in the process.
HANDLE MarkStartUnderWay(const StartUnderWay& start) {
  StartRecord record{kStartRecordMagic, kProviderStarted, start.processId, 0,
                     start.startedAt,   start.startedAt};
  UniqueHandle marker = WriteMarker(record);
  if (!marker) return nullptr;
  HANDLE held = nullptr;
  if (!Win().DuplicateHandle(::GetCurrentProcess(), marker.get(), start.process.get(), &held,
                             SYNCHRONIZE, FALSE, 0)) {
    return nullptr;
  }
  return held;
}

// A start through a launcher gives no process: the marker names this caller,
// which holds it while it waits.
UniqueHandle MarkLaunchedStart() {
  const ULONGLONG created = CreationTimeOf(::GetCurrentProcess()).value_or(0);
  StartRecord record{kStartRecordMagic, kStarterWaits, Win().GetCurrentProcessId(), 0,
                     created,           FileTimeNow()};
  return WriteMarker(record);
}

// Closes the marker's handle in the started process. It comes back as a copy
// here, closed at once: Wine does not close a source handle without a target.
void UnmarkStart(const StartOutcome& outcome) {
  if (!outcome.markerInProcess) return;
  HANDLE copy = nullptr;
  if (Win().DuplicateHandle(outcome.start.process.get(), outcome.markerInProcess,
                            ::GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    UniqueHandle closed(copy);
  }
}

// Runs with the start lock held (or after it could not be had), after the
// presence event was found missing again: finds a start under way or (when
// `lookForRunning`) a provider that runs already, or reads the path and
// starts it.
StartOutcome StartUnlessStarting(bool lookForRunning) {
  const ExePathSetting setting = ReadServiceExePath();
  if (std::optional<StartOutcome> nothing = NothingToStart(setting)) return std::move(*nothing);
  if (std::optional<StartUnderWay> marked = MarkedStart(setting.path)) {
    StartOutcome waiting{true, false, marked->what};
    waiting.start = std::move(*marked);
    return waiting;
  }
  if (std::optional<StartUnderWay> running =
          lookForRunning ? RunningProvider(setting.path) : std::nullopt) {
    StartOutcome waiting{false, false, running->what};
    waiting.runningElsewhere = true;
    waiting.start = std::move(*running);
    return waiting;
  }

  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = setting.path.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL executed = Win().ShellExecuteExA(&info);
  UniqueHandle process(info.hProcess);
  const INT_PTR result = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (!executed || result <= 32) {
    char note[64];
    std::snprintf(note, sizeof note, " failed (ShellExecuteEx result %ld)",
                  static_cast<long>(result));
    StartOutcome failed{true, true, "starting " + Quoted(setting.path) + note};
    failed.start.startedAt = FileTimeNow();
    failed.start.what = failed.note;
    return failed;
  }
  StartOutcome started{true, false, Quoted(setting.path) + " was started"};
  started.start.startedAt = FileTimeNow();
  started.start.what = started.note;
  if (!process) {
    started.launchMarker = MarkLaunchedStart();
    return started;
  }
  started.start.processId = Win().GetProcessId(process.get());
  started.start.startedAt = CreationTimeOf(process.get()).value_or(started.start.startedAt);
  started.start.what += " as process " + std::to_string(started.start.processId);
  started.note = started.start.what;
  started.start.process = std::move(process);
  started.markerInProcess = MarkStartUnderWay(started.start);
  return started;
}

// Waits for the presence event of the start under way, within the bound from
// the start on: at once when the bound is over already, and as soon as the
// provider's process ends, with its exit code.
void WaitForPresenceEvent(const StartUnderWay& start) {
  const std::string missing = "its presence event did not appear; ";
  const ULONGLONG alreadyWaited = MillisecondsSince(start.startedAt);
  if (alreadyWaited >= kServiceWaitTimeoutMs) {
    ThrowNotReady(missing + start.what + ", which still runs " + Seconds(alreadyWaited) +
                  " after its start; it is not started again");
  }
  Stopwatch stopwatch(kServiceWaitTimeoutMs - alreadyWaited);
  do {
    if (stopwatch.expired()) {
      ThrowNotReady(missing + start.what +
                    (start.process
                         ? ", which still runs " + Seconds(MillisecondsSince(start.startedAt)) +
                               " after its start"
                         : std::string()));
    }
    if (!start.process) {
      Win().Sleep(kPollIntervalMs);
    } else if (Win().WaitForSingleObject(start.process.get(), kPollIntervalMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      Win().GetExitCodeProcess(start.process.get(), &code);
      char ended[96];
      std::snprintf(ended, sizeof ended,
                    ", which ended with exit code %lu (0x%lX) %s after its start",
                    static_cast<unsigned long>(code), static_cast<unsigned long>(code),
                    Seconds(MillisecondsSince(start.startedAt)).c_str());
      ThrowNotReady(missing + start.what + ended);
    }
  } while (!PresenceEventExists());
}

// Waits for the presence of a provider that something else started, within
// its bound from its start: false when it ends first or the bound passes, and
// it is then no start to wait for.
bool PresenceOfRunningProvider(const StartUnderWay& running) {
  const ULONGLONG alreadyWaited = MillisecondsSince(running.startedAt);
  Stopwatch stopwatch(alreadyWaited < kServiceWaitTimeoutMs ? kServiceWaitTimeoutMs - alreadyWaited
                                                            : 0);
  do {
    if (stopwatch.expired()) return false;
    if (Win().WaitForSingleObject(running.process.get(), kPollIntervalMs) == WAIT_OBJECT_0) {
      return false;
    }
  } while (!PresenceEventExists());
  return true;
}

// Holds the library's start lock for its lifetime, when it can be had within
// its bound. A lock that another holds beyond it (a caller stuck in its
// start, or any process that took the name) must not deny every start: the
// caller goes on without it, and finds a start of another caller through the
// marker or the running process.
class StartLock {
 public:
  StartLock() : mutex_(Win().CreateMutexA(nullptr, FALSE, kStartLockName)) {
    if (!mutex_) return;  // Without a lock, start unserialised rather than not at all.
    DWORD waited = Win().WaitForSingleObject(mutex_.get(), kStartLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  ~StartLock() {
    if (held_) Win().ReleaseMutex(mutex_.get());
  }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

void WaitForDataReady(const std::string& note) {
  if (DataReadyMutexExists()) return;
  Stopwatch stopwatch(kServiceWaitTimeoutMs);
  while (!DataReadyMutexExists()) {
    if (stopwatch.expired()) ThrowNotReady("its data-ready mutex did not appear; " + note);
    Win().Sleep(kPollIntervalMs);
  }
  Win().Sleep(kReadySettleMs);
}

[[noreturn]] void ThrowExePathError(const char* format, LSTATUS status) {
  char message[64];
  std::snprintf(message, sizeof message, format, kExePathValue);
  throw Failure{FailureKind::Configuration, HRESULT_FROM_WIN32(status), message};
}

}  // namespace

ExePathSetting ReadServiceExePath() {
  UniqueHkey key;
  if (Win().RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServiceRegistryKey, 0,
                          KEY_QUERY_VALUE | kRegistryView, key.put()) != ERROR_SUCCESS) {
    return {ExePathSetting::Found::NoKey, {}};
  }
  DWORD type = 0;
  DWORD size = 0;
  if (Win().RegQueryValueExA(key.get(), kExePathValue, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return {ExePathSetting::Found::NoValue, {}};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    ThrowExePathError("Invalid data type for '%s'", ERROR_INVALID_DATATYPE);
  }
  std::string path(size, '\0');
  DWORD read = size;
  LSTATUS status = Win().RegQueryValueExA(key.get(), kExePathValue, nullptr, &type,
                                          reinterpret_cast<LPBYTE>(&path[0]), &read);
  if (status != ERROR_SUCCESS) ThrowExePathError("Failed to get data for '%s'", status);
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    ThrowExePathError("Invalid data type for '%s'", ERROR_INVALID_DATATYPE);
  }
  path.resize(strnlen(path.c_str(), read < size ? read : size));
  if (path.empty()) return {ExePathSetting::Found::NoValue, {}};
  return {ExePathSetting::Found::Path, path};
}

namespace {

// Takes the start lock and, when the provider still shows no presence, finds
// or makes its start.
StartOutcome StartUnderLock(bool lookForRunning) {
  StartLock lock;
  if (PresenceEventExists())
    return StartOutcome{false, false, "another caller had just started it"};
  return StartUnlessStarting(lookForRunning);
}

}  // namespace

void EnsureServiceProvider() {
  if (PresenceEventExists()) return WaitForDataReady("the provider runs");
  StartOutcome outcome = StartUnderLock(true);
  // A process of "EXEPATH" started elsewhere: its presence is waited for; one
  // that ends first or stays without it is not a start, and one is made.
  if (outcome.runningElsewhere && !PresenceOfRunningProvider(outcome.start)) {
    outcome = StartUnderLock(false);
  }
  // The lock is released first: the box may stay up until someone answers it,
  // and other callers must meanwhile be able to find the start under way.
  if (outcome.startFailed) {
    Win().MessageBoxA(nullptr, kStartErrorText, kStartErrorCaption, MB_ICONERROR | MB_OK);
  }
  if (outcome.waitForPresence) {
    WaitForPresenceEvent(outcome.start);
    UnmarkStart(outcome);
    outcome.start.process.reset();
    outcome.launchMarker.reset();
  }
  WaitForDataReady(outcome.note);
}

}  // namespace core
