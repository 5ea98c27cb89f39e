// A scripted stand-in for the Windows services. It records every call as a
// line of text, answers from its script, keeps a clock that only Sleep moves,
// and tracks the handles and keys it gave out.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/win_api.h"

namespace testing_support {

struct RegistryValue {
  DWORD type;
  std::string data;  // Stored bytes, terminators included as the test wants them.
};

class FakeWin final : public core::WinApi {
 public:
  // Installs itself as the seam; the destructor restores the system's.
  FakeWin();
  ~FakeWin() override;

  // --- Script ---------------------------------------------------------------
  // Answers of successive probes (true: the object exists). When a queue is
  // empty, the default answers.
  std::deque<bool> eventProbes;
  bool eventDefault = true;
  std::deque<bool> mutexProbes;
  bool mutexDefault = true;
  // The start marker's section: its bytes while it exists. A name taken by
  // an object of another kind makes opening and creating it fail.
  std::optional<std::vector<uint8_t>> marker;
  bool markerNameTakenByOtherKind = false;
  bool keyExists = true;
  std::optional<RegistryValue> exePath;
  // When set, the second (data) query of EXEPATH fails with this status.
  std::optional<LSTATUS> exePathReadStatus;
  std::map<std::string, DWORD> fileAttributes;  // Missing: INVALID_FILE_ATTRIBUTES.
  INT_PTR shellExecuteResult = 42;              // ShellExecuteExA's hInstApp; above 32 it succeeds.
  bool startGivesProcess = true;                // A successful start hands out a process handle.
  // Processes, by id; a successful start with a process adds one of the file
  // started, which ends after startedProcessEndsAfterMs (never when empty).
  struct Process {
    std::string image;                // Full path.
    ULONGLONG createdAt = 0;          // On the clock below.
    std::optional<ULONGLONG> endsAt;  // On the clock below; runs for ever without.
    DWORD exitCode = 0;
  };
  std::map<DWORD, Process> processes;
  std::optional<ULONGLONG> startedProcessEndsAfterMs;
  DWORD startedProcessExitCode = 0;
  DWORD nextProcessId = 500;
  DWORD thisProcessId = 100;
  DWORD startLockWait = WAIT_OBJECT_0;
  HRESULT progIdResult = S_OK;
  HRESULT createResult = S_OK;
  IDispatch* object = nullptr;  // Handed out (AddRef'd) by CoCreateInstance.
  // Runs on every call into the seam, after it is logged (e.g. to make an
  // object appear after a given number of sleeps).
  std::function<void(const std::string& call)> onCall;

  // --- Record ---------------------------------------------------------------
  std::vector<std::string> calls;
  std::vector<std::string> debugOutput;
  ULONGLONG now = 1000000;  // Milliseconds; the system time is kFileTimeAtZero + now.
  std::set<HANDLE> openHandles;
  std::set<HKEY> openKeys;

  // The system time of `clock` (FILETIME units).
  static ULONGLONG FileTimeAt(ULONGLONG clock);
  bool runs(DWORD processId) const;

  // Only the calls whose text starts with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  void clearRecord();

  // --- WinApi ---------------------------------------------------------------
  HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) override;
  BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                       DWORD access, BOOL inherit, DWORD options) override;
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
  BOOL ReleaseMutex(HANDLE mutex) override;
  BOOL CloseHandle(HANDLE handle) override;
  HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                            DWORD sizeHigh, DWORD sizeLow, LPCSTR name) override;
  HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) override;
  LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                       SIZE_T bytes) override;
  BOOL UnmapViewOfFile(LPCVOID view) override;
  HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) override;
  DWORD GetProcessId(HANDLE process) override;
  DWORD GetCurrentProcessId() override;
  BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                       LPFILETIME user) override;
  BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) override;
  BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR name, PDWORD size) override;
  HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) override;
  BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) override;
  BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) override;
  LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                        PHKEY result) override;
  LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override;
  LSTATUS RegCloseKey(HKEY key) override;
  DWORD GetFileAttributesA(LPCSTR path) override;
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override;
  int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;
  void Sleep(DWORD milliseconds) override;
  ULONGLONG GetTickCount64() override;
  void GetSystemTimeAsFileTime(LPFILETIME now) override;
  void OutputDebugStringA(LPCSTR text) override;
  HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) override;
  HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                           LPVOID* result) override;

 private:
  void record(const std::string& call);
  HANDLE newHandle();
  HANDLE probe(std::deque<bool>& answers, bool fallback);
  HANDLE processHandle(DWORD processId);
  bool fillEntry(PROCESSENTRY32* entry);

  UINT_PTR nextHandle_ = 0x100;
  std::map<HANDLE, DWORD> processHandles_;  // Handle -> process id.
  std::set<HANDLE> markerHandles_;
  std::vector<DWORD> snapshot_;  // Ids still to be listed.
};

// The log lines FakeWin writes, for building expected sequences.
std::string EventProbe();
std::string MutexProbe();
std::string MarkerProbe();  // Opening the start marker's section to read it.
std::string SleepFor(DWORD milliseconds);

}  // namespace testing_support
