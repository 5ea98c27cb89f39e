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
  // Probes of the library's start marker (a start under way elsewhere).
  std::deque<bool> markerProbes;
  bool markerDefault = false;
  bool keyExists = true;
  std::optional<RegistryValue> exePath;
  // When set, the second (data) query of EXEPATH fails with this status.
  std::optional<LSTATUS> exePathReadStatus;
  std::map<std::string, DWORD> fileAttributes;  // Missing: INVALID_FILE_ATTRIBUTES.
  INT_PTR shellExecuteResult = 42;  // ShellExecuteExA's hInstApp; above 32 it succeeds.
  bool startGivesProcess = true;    // A successful start hands out a process handle.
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
  ULONGLONG now = 1000000;
  std::set<HANDLE> openHandles;
  std::set<HKEY> openKeys;

  // Only the calls whose text starts with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  void clearRecord();

  // --- WinApi ---------------------------------------------------------------
  HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) override;
  HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                      LPCSTR name) override;
  BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                       DWORD access, BOOL inherit, DWORD options) override;
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
  BOOL ReleaseMutex(HANDLE mutex) override;
  BOOL CloseHandle(HANDLE handle) override;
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
  void OutputDebugStringA(LPCSTR text) override;
  HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) override;
  HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                           LPVOID* result) override;

 private:
  void record(const std::string& call);
  HANDLE newHandle();
  HANDLE probe(std::deque<bool>& answers, bool fallback);

  UINT_PTR nextHandle_ = 0x100;
};

// The log lines FakeWin writes, for building expected sequences.
std::string EventProbe();
std::string MutexProbe();
std::string MarkerProbe();
std::string SleepFor(DWORD milliseconds);

}  // namespace testing_support
