// The simulator's registration, serving process and stop.
//
// A simulator that is to serve first starts itself again, detached, with no
// standard handles and no inherited ones, and leaves: a background server
// must not hold its starter's standard output and error (under Wine the
// starter's pipes, so that `program 2>&1 | cat` would never end).
#include "simulator/service.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>

#include "automation/class_factory.h"
#include "automation/local_server.h"
#include "automation/registration.h"
#include "provider/presence.h"
#include "provider/service_names.h"
#include "recording/variant_json.h"
#include "simulator/replayed_board.h"
#include "win/owners.h"

namespace sim {
namespace {

// {6F1D5A8E-3C2B-4E7A-9B1F-0A2C4D6E8F10}
constexpr CLSID kSimulatorClsid = {
    0x6F1D5A8E, 0x3C2B, 0x4E7A, {0x9B, 0x1F, 0x0A, 0x2C, 0x4D, 0x6E, 0x8F, 0x10}};

// The simulator's own objects: /stop sets the stop event; the alive mutex is
// owned by the serving thread until the process ends, so that /stop can wait
// for the process to be gone, not only for its presence event.
constexpr char kStopEventName[] = "PYLIX_SIMULATOR_STOP";
constexpr char kAliveMutexName[] = "PYLIX_SIMULATOR_ALIVE";

// Where /regserver keeps the replay for the copy that COM or pylix starts
// (HKEY_LOCAL_MACHINE, 32-bit view, beside nothing of the service's own),
// under pylix's key, which other pylix programs share.
constexpr wchar_t kPylixKey[] = L"SOFTWARE\\pylix";
constexpr wchar_t kReplayKey[] = L"SOFTWARE\\pylix\\pylix_simulator";
constexpr wchar_t kReplayValue[] = L"Replay";
constexpr wchar_t kReplayTimingValue[] = L"ReplayTiming";

constexpr DWORD kStopTimeoutMs = 10000;
// How long a starter waits for its detached copy beyond the ready delay.
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kReadyPollMs = 50;

std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::string Narrow(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? size : 1, '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

int Report(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) {
    std::printf("pylix_simulator: %s\n", what);
    return 0;
  }
  std::fprintf(stderr, "pylix_simulator: %s failed (HRESULT 0x%08lX)\n", what,
               static_cast<unsigned long>(hr));
  return 1;
}

// Wine's way to start a host program (ntdll's __wine_unix_spawnvp); absent
// on Windows.
using HostSpawn = LONG(WINAPI*)(char* const argv[], int wait);

HostSpawn WineHostSpawn() {
  // Through void*: GetProcAddress gives every function one type.
  return reinterpret_cast<HostSpawn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
}

// Under Wine every process inherits its creator's host standard error (Wine's
// own diagnostics channel), whatever its Windows handles say; only a start
// from the host side with its descriptors on /dev/null leaves the starter's
// pipes alone. The host's environment names the prefix and the Wine loader.
int StartDetachedUnderWine(HostSpawn spawn, const std::string& path,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {
      "/bin/sh", "-c",
      "unset WINESERVERSOCKET WINELOADERNOEXEC WINEPRELOADRESERVE; "
      "exec \"${WINELOADER:-wine}\" \"$@\" </dev/null >/dev/null 2>&1",
      "pylix_simulator", path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  words.push_back(kDetachedArgument);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const LONG status = spawn(argv.data(), FALSE);
  return status == 0 ? 0 : Report(HRESULT_FROM_NT(status), "starting the detached simulator");
}

// Starts the copy: from the host side under Wine, else with CreateProcess.
int StartDetached(const std::vector<std::string>& arguments) {
  const std::wstring path = automation::ModulePath();
  if (const HostSpawn spawn = WineHostSpawn()) {
    return StartDetachedUnderWine(spawn, Narrow(path), arguments);
  }
  // Every argument quoted: a recording's path may hold spaces.
  std::wstring commandLine = L"\"" + path + L"\"";
  for (const std::string& argument : arguments)
    commandLine += L" \"" + Widen(argument.c_str()) + L"\"";
  commandLine += L" " + Widen(kDetachedArgument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // All three null: the copy has none.
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
    return Report(HRESULT_FROM_WIN32(::GetLastError()), "starting the detached simulator");
  }
  // Nothing here waits on the copy: its handles close at once.
  win::UniqueHandle thread(process.hThread);
  win::UniqueHandle started(process.hProcess);
  return 0;
}

// Waits until a simulator's data are ready (its class object is registered
// by then): COM, which started this process for a client, gives up on the
// class once this process is gone. False after `boundMs`.
bool WaitUntilReady(DWORD boundMs) {
  for (DWORD waited = 0;; waited += kReadyPollMs) {
    if (provider::DataReadyMutexExists()) return true;
    if (waited >= boundMs) return false;
    ::Sleep(kReadyPollMs);
  }
}

// Removes the replay that /regserver stored, if any, with the keys it made.
HRESULT ForgetReplay() {
  HRESULT hr = automation::DeleteMachineValue(kReplayKey, kReplayTimingValue);
  if (SUCCEEDED(hr)) hr = automation::DeleteMachineValue(kReplayKey, kReplayValue);
  if (SUCCEEDED(hr)) hr = automation::DeleteMachineKeyIfEmpty(kPylixKey);
  return hr;
}

}  // namespace

std::string FullPath(const std::string& path) {
  char full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full, length) : path;
}

std::shared_ptr<const automation::MethodTable> LoadReplay(const ReplaySetting& replay) {
  try {
    return ReplayedBoardOf(replay.path, ReplayOptions{replay.timing});
  } catch (const std::exception& failure) {  // FormatError, or no memory for it.
    std::fprintf(stderr, "pylix_simulator: cannot replay %s: %s\n", replay.path.c_str(),
                 failure.what());
    return nullptr;
  }
}

std::optional<ReplaySetting> RegisteredReplay() {
  const std::optional<std::wstring> path = automation::ReadMachineString(kReplayKey, kReplayValue);
  if (!path || path->empty()) return std::nullopt;
  const std::optional<DWORD> timing = automation::ReadMachineDword(kReplayKey, kReplayTimingValue);
  return ReplaySetting{Narrow(*path), timing.value_or(0) != 0};
}

int RegisterServer(const std::optional<ReplaySetting>& replay) {
  // Refused before anything is written: the registry stays as it was.
  if (replay && !LoadReplay(*replay)) return 1;
  const std::wstring path = automation::ModulePath();
  // COM reads LocalServer32 as a command line; the library reads EXEPATH as a
  // plain path.
  const std::wstring command = path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
  HRESULT hr = automation::RegisterClass(kSimulatorClsid, provider::kServiceProgId,
                                         automation::ServerKind::LocalServer, command);
  if (SUCCEEDED(hr)) {
    hr = automation::WriteMachineString(Widen(provider::kServiceRegistryKey).c_str(),
                                        Widen(provider::kExePathValue).c_str(), path);
  }
  if (SUCCEEDED(hr) && replay) {
    hr = automation::WriteMachineString(kReplayKey, kReplayValue, Widen(replay->path.c_str()));
    if (SUCCEEDED(hr)) {
      hr = replay->timing ? automation::WriteMachineDword(kReplayKey, kReplayTimingValue, 1)
                          : automation::DeleteMachineValue(kReplayKey, kReplayTimingValue);
    }
  } else if (SUCCEEDED(hr)) {
    hr = ForgetReplay();
  }
  std::string what = "registered " + Narrow(path);
  if (replay) what += ", replaying " + replay->path + (replay->timing ? " with its timing" : "");
  return Report(hr, what.c_str());
}

// EXEPATH only while it names this simulator, since another provider's
// installer may have written it since.
int UnregisterServer() {
  HRESULT hr = automation::UnregisterClass(kSimulatorClsid, provider::kServiceProgId);
  if (SUCCEEDED(hr)) {
    hr = automation::DeleteMachineStringIf(Widen(provider::kServiceRegistryKey).c_str(),
                                           Widen(provider::kExePathValue).c_str(),
                                           automation::ModulePath());
  }
  if (SUCCEEDED(hr)) hr = ForgetReplay();
  return Report(hr, "unregistered");
}

int StopRunning() {
  win::UniqueHandle alive(::OpenMutexA(SYNCHRONIZE, FALSE, kAliveMutexName));
  win::UniqueHandle stop(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName));
  if (!alive || !stop) {
    std::printf("pylix_simulator: not running\n");
    return 0;
  }
  ::SetEvent(stop.get());
  const DWORD waited = ::WaitForSingleObject(alive.get(), kStopTimeoutMs);
  if (waited == WAIT_ABANDONED || waited == WAIT_OBJECT_0) {
    std::printf("pylix_simulator: stopped\n");
    return 0;
  }
  std::fprintf(stderr, "pylix_simulator: still running after %lu ms\n",
               static_cast<unsigned long>(kStopTimeoutMs));
  return 1;
}

int Serve(std::shared_ptr<const automation::MethodTable> board, DWORD readyDelayMs) {
  // Created, not opened, so that two instances starting at once cannot both
  // serve: the second sees the first one's event and leaves.
  win::UniqueHandle presence(::CreateEventA(nullptr, TRUE, FALSE, provider::kPresenceEventName));
  if (!presence) return Report(HRESULT_FROM_WIN32(::GetLastError()), "presence event");
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  win::UniqueHandle alive(::CreateMutexA(nullptr, TRUE, kAliveMutexName));
  win::UniqueHandle stop(::CreateEventA(nullptr, TRUE, FALSE, kStopEventName));
  if (!alive || !stop) return Report(HRESULT_FROM_WIN32(::GetLastError()), "stop event");
  ::ResetEvent(stop.get());  // A stale /stop of an earlier instance is not for us.

  win::ComApartment com;
  if (FAILED(com.result())) return Report(com.result(), "CoInitializeEx");
  automation::ClassFactory factory(std::move(board));
  win::UniqueHandle dataReady;
  // Readiness is signalled only after the class object is registered, so a
  // client that saw the data-ready mutex always finds the class.
  const HRESULT hr = automation::ServeLocal(kSimulatorClsid, &factory, stop.get(), [&] {
    if (::WaitForSingleObject(stop.get(), readyDelayMs) == WAIT_TIMEOUT) {
      dataReady.reset(::CreateMutexA(nullptr, FALSE, provider::kDataReadyMutexName));
    }
  });
  // NOTE: dataReady closes before presence (reverse order), so no client sees
  // "ready" without "present".
  return FAILED(hr) ? Report(hr, "CoRegisterClassObject") : 0;
}

int ServeDetached(const std::vector<std::string>& arguments, DWORD readyDelayMs) {
  const int started = StartDetached(arguments);
  if (started != 0) return started;
  const DWORD boundMs =
      readyDelayMs > MAXDWORD - kStartTimeoutMs ? MAXDWORD : readyDelayMs + kStartTimeoutMs;
  if (WaitUntilReady(boundMs)) return 0;
  std::fprintf(stderr, "pylix_simulator: the detached simulator was not ready after %lu ms\n",
               static_cast<unsigned long>(boundMs));
  return 1;
}

}  // namespace sim
