// The system's own Windows services with a count of every call the library
// makes through its seam: start-up checks measured on the real platform.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "core/win_api.h"

namespace testing_support {

enum class SeamCall {
  // Named after the functions, with a k so that windows.h's A/W macros leave
  // them alone.
  kOpenEvent,
  kOpenMutex,
  kCreateMutex,
  kCreateEvent,
  kDuplicateHandle,
  kWaitForSingleObject,
  kReleaseMutex,
  kCloseHandle,
  kRegOpenKey,
  kRegQueryValue,
  kRegCloseKey,
  kGetFileAttributes,
  kShellExecute,
  kMessageBox,
  kSleep,
  kGetTickCount,
  kOutputDebugString,
  kClsidFromProgId,
  kCoCreateInstance,
  kCount
};

const char* SeamCallName(SeamCall call);

// Installs itself as the seam for its lifetime; every call goes on to the
// system.
class CountingWinApi final : public core::WinApi {
 public:
  CountingWinApi();
  ~CountingWinApi() override;

  int count(SeamCall call) const { return counts_[static_cast<std::size_t>(call)].load(); }
  // "OpenEventA 1, CloseHandle 2, ..." for every function called at least once.
  std::string summary() const;
  void clear();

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
                           LPVOID* object) override;

 private:
  void counted(SeamCall call) { ++counts_[static_cast<std::size_t>(call)]; }

  std::array<std::atomic<int>, static_cast<std::size_t>(SeamCall::kCount)> counts_{};
};

}  // namespace testing_support
