#include "core/service_start.h"

#include <shellapi.h>

#include <cstring>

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

bool PresenceEventExists() {
  return static_cast<bool>(UniqueHandle(Win().OpenEventA(kProbeAccess, FALSE, kPresenceEventName)));
}

bool DataReadyMutexExists() {
  return static_cast<bool>(UniqueHandle(Win().OpenMutexA(kProbeAccess, FALSE, kDataReadyMutexName)));
}

[[noreturn]] void ThrowNotReady(const char* what) {
  throw Failure{FailureKind::NotReady, HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                std::string("The service provider did not become ready: ") + what};
}

class Stopwatch {
 public:
  Stopwatch() : start_(Win().GetTickCount64()) {}
  bool expired() const { return Win().GetTickCount64() - start_ >= kServiceWaitTimeoutMs; }

 private:
  ULONGLONG start_;
};

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = Win().GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WaitForPresenceEvent() {
  Stopwatch stopwatch;
  do {
    if (stopwatch.expired()) ThrowNotReady("its presence event did not appear after the start");
    Win().Sleep(kPollIntervalMs);
  } while (!PresenceEventExists());
}

// Runs with the start lock held, after the presence event was found missing
// again: reads the path, starts the executable, waits for it to show up.
void StartServiceProvider() {
  const std::string path = ReadServiceExePath();
  if (!IsExistingFile(path)) return;
  HINSTANCE started = Win().ShellExecuteA(nullptr, nullptr, path.c_str(), nullptr, nullptr,
                                          SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(started) <= 32) {
    Win().MessageBoxA(nullptr, kStartErrorText, kStartErrorCaption, MB_ICONERROR | MB_OK);
  }
  WaitForPresenceEvent();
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

void WaitForDataReady() {
  if (DataReadyMutexExists()) return;
  Stopwatch stopwatch;
  while (!DataReadyMutexExists()) {
    if (stopwatch.expired()) ThrowNotReady("its data-ready mutex did not appear");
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

std::string ReadServiceExePath() {
  UniqueHkey key;
  if (Win().RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServiceRegistryKey, 0,
                          KEY_QUERY_VALUE | kRegistryView, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0;
  DWORD size = 0;
  if (Win().RegQueryValueExA(key.get(), kExePathValue, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return {};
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
  return path;
}

void EnsureServiceProvider() {
  if (!PresenceEventExists()) {
    StartLock lock;
    if (!PresenceEventExists()) StartServiceProvider();
  }
  WaitForDataReady();
}

}  // namespace core
