#include "core/service_start.h"

#include <shellapi.h>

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
  return static_cast<bool>(UniqueHandle(Win().OpenMutexA(kProbeAccess, FALSE, kDataReadyMutexName)));
}

[[noreturn]] void ThrowNotReady(const std::string& what) {
  throw Failure{FailureKind::NotReady, HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                "The service provider did not become ready: " + what};
}

class Stopwatch {
 public:
  Stopwatch() : start_(Win().GetTickCount64()) {}
  bool expired() const { return Win().GetTickCount64() - start_ >= kServiceWaitTimeoutMs; }

 private:
  ULONGLONG start_;
};

// What the start-up check found and did before its waits; it completes the
// not-ready message, so that "no provider installed", "EXEPATH names no
// file" and "started but never ready" read differently.
struct StartOutcome {
  StartOutcome(bool wait, bool failed, std::string text)
      : waitForPresence(wait), startFailed(failed), note(std::move(text)) {}

  bool waitForPresence;  // A start was made, by this caller or another.
  bool startFailed;      // The start failed: the message box is due.
  std::string note;
  // This caller's start: the process, and the marker's handle held in it.
  UniqueHandle startedProcess;
  HANDLE markerInProcess = nullptr;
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
      return StartOutcome{false, false, "nothing was started: the registry key " + key +
                                            " is missing (no provider is installed)"};
    case ExePathSetting::Found::NoValue:
      return StartOutcome{false, false, std::string("nothing was started: ") + kExePathValue +
                                            " under " + key +
                                            " is missing or empty (no provider is installed)"};
    case ExePathSetting::Found::Path:
      break;
  }
  const DWORD attributes = Win().GetFileAttributesA(setting.path.c_str());
  const std::string named = std::string("nothing was started: ") + kExePathValue + " " +
                            Quoted(setting.path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return StartOutcome{false, false, named + " names no file" + WhyNoFile(setting.path)};
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return StartOutcome{false, false, named + " names a directory, not a file"};
  }
  return std::nullopt;
}

// Keeps the marker object alive while the started process lives and has not
// shown its presence: the process is given a handle to it, which the system
// closes when the process ends, and which this caller closes there once the
// presence event appears. A start through a launcher gives no process, and
// then no marker. Returns the handle's value in the process.
HANDLE MarkStartUnderWay(HANDLE process) {
  if (!process) return nullptr;
  UniqueHandle marker(Win().CreateEventA(nullptr, TRUE, FALSE, kStartMarkerName));
  if (!marker) return nullptr;
  HANDLE held = nullptr;
  if (!Win().DuplicateHandle(::GetCurrentProcess(), marker.get(), process, &held, SYNCHRONIZE,
                             FALSE, 0)) {
    return nullptr;
  }
  return held;
}

// Closes the marker's handle in the started process. It comes back as a copy
// here, closed at once: Wine does not close a source handle without a target.
void UnmarkStart(const StartOutcome& outcome) {
  if (!outcome.markerInProcess) return;
  HANDLE copy = nullptr;
  if (Win().DuplicateHandle(outcome.startedProcess.get(), outcome.markerInProcess,
                            ::GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    UniqueHandle closed(copy);
  }
}

// Runs with the start lock held, after the presence event was found missing
// again: waits for a start still under way, or reads the path and starts it.
StartOutcome StartUnlessStarting() {
  if (EventExists(kStartMarkerName)) {
    return StartOutcome{true, false, "a start of it by another caller was under way"};
  }
  const ExePathSetting setting = ReadServiceExePath();
  if (std::optional<StartOutcome> nothing = NothingToStart(setting)) return std::move(*nothing);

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
    std::snprintf(note, sizeof note, " failed (ShellExecuteEx result %ld)", static_cast<long>(result));
    return StartOutcome{true, true, "starting " + Quoted(setting.path) + note};
  }
  StartOutcome started{true, false, Quoted(setting.path) + " was started"};
  started.markerInProcess = MarkStartUnderWay(process.get());
  started.startedProcess = std::move(process);
  return started;
}

void WaitForPresenceEvent(const std::string& note) {
  Stopwatch stopwatch;
  do {
    if (stopwatch.expired()) ThrowNotReady("its presence event did not appear; " + note);
    Win().Sleep(kPollIntervalMs);
  } while (!PresenceEventExists());
}

// Holds the library's start lock for its lifetime.
class StartLock {
 public:
  StartLock() : mutex_(Win().CreateMutexA(nullptr, FALSE, kStartLockName)) {
    if (!mutex_) return;  // Without a lock, start unserialised rather than not at all.
    DWORD waited = Win().WaitForSingleObject(mutex_.get(), kServiceWaitTimeoutMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_) ThrowNotReady("another caller is still starting it");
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
  Stopwatch stopwatch;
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

void EnsureServiceProvider() {
  if (PresenceEventExists()) return WaitForDataReady("the provider runs");
  StartOutcome outcome{false, false, "another caller had just started it"};
  {
    StartLock lock;
    if (!PresenceEventExists()) outcome = StartUnlessStarting();
  }
  // The lock is released first: the box may stay up until someone answers it,
  // and other callers must meanwhile be able to find the start under way.
  if (outcome.startFailed) {
    Win().MessageBoxA(nullptr, kStartErrorText, kStartErrorCaption, MB_ICONERROR | MB_OK);
  }
  if (outcome.waitForPresence) {
    WaitForPresenceEvent(outcome.note);
    UnmarkStart(outcome);
    outcome.startedProcess.reset();
  }
  WaitForDataReady(outcome.note);
}

}  // namespace core
