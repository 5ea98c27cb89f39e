// The system's own Windows services with a count of every call the library
// makes through its seam: start-up checks measured on the real platform.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "core/win_api.h"

namespace reliability {

// The values serve as indexes into counts_, so they must run from 0 without gaps: kOpenEvent is 0
// and kCoCreateInstance 31.
enum class SeamCall {
  // Named after the functions, with a k so that windows.h's A/W macros leave
  // them alone.
  kOpenEvent,
  kOpenMutex,
  kCreateMutex,
  kDuplicateHandle,
  kWaitForSingleObject,
  kReleaseMutex,
  // Events, mutexes, file mappings, processes and snapshots are all closed through this one
  // function, so its count relates to the sum of their opens. Views and registry keys have counts
  // of their own.
  kCloseHandle,
  kCreateFileMapping,
  kOpenFileMapping,
  kMapViewOfFile,
  kUnmapViewOfFile,
  kOpenProcess,
  kGetProcessId,
  kGetCurrentProcessId,
  kGetProcessTimes,
  kGetExitCodeProcess,
  kQueryFullProcessImageName,
  kCreateToolhelp32Snapshot,
  kProcess32First,
  kProcess32Next,
  // Ex, A and 64 endings are dropped in these names: this one belongs to RegOpenKeyExA,
  // kShellExecute to ShellExecuteExA and kGetTickCount to GetTickCount64.
  kRegOpenKey,
  kRegQueryValue,
  kRegCloseKey,
  kGetFileAttributes,
  kShellExecute,
  kMessageBox,
  kSleep,
  kGetTickCount,
  kGetSystemTimeAsFileTime,
  kOutputDebugString,
  kClsidFromProgId,
  kCoCreateInstance,
  // Not a call but the number of calls, 32, which sizes counts_. It has to stay last, with new
  // entries placed before it.
  kCount
};

const char* SeamCallName(SeamCall call);

// Installs itself as the seam for its lifetime; every call goes on to the
// system.
class CountingWinApi final : public core::WinApi {
 public:
  CountingWinApi();
  ~CountingWinApi() override;

  // Passing kCount would read past the end of the array. The value is a snapshot, since other
  // threads may be counting meanwhile.
  int count(SeamCall call) const { return counts_[static_cast<std::size_t>(call)].load(); }
  // "OpenEventA 1, CloseHandle 2, ..." for every function called at least once.
  std::string summary() const;
  void clear();

  // Many of these functions report their error through GetLastError, so work done after the
  // system's call could change the code that the caller reads.
  HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override;
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) override;
  BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                       DWORD access, BOOL inherit, DWORD options) override;
  // One wait counts once, however long it blocks; a loop of short waits counts each round.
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
  // The ANSI form of this function and of PROCESSENTRY32 has no A suffix. With UNICODE defined,
  // tlhelp32.h turns both names into their W forms, so the interface and its users need the same
  // setting.
  BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) override;
  BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) override;
  // The registry functions return their error code directly instead of setting it for
  // GetLastError.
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
                           LPVOID* object) override;

 private:
  // The increment is atomic, so calls arriving on several threads at once are all counted.
  void counted(SeamCall call) { ++counts_[static_cast<std::size_t>(call)]; }

  // The braces matter: before C++20 a default-initialised std::atomic holds no defined value,
  // while this form starts each count at 0.
  std::array<std::atomic<int>, static_cast<std::size_t>(SeamCall::kCount)> counts_{};
};

}  // namespace reliability
