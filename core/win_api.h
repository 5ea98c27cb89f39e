// The Windows services that the library reaches, one virtual per OS function.
// The seam holds no logic: the system's implementation forwards each call, and
// tests substitute a scripted fake to check the exact sequence of calls.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

namespace core {

class WinApi {
 public:
  virtual ~WinApi() = default;

  // Kernel objects.
  virtual HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) = 0;
  virtual HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) = 0;
  virtual HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) = 0;
  virtual BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                               LPHANDLE target, DWORD access, BOOL inherit, DWORD options) = 0;
  virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
  virtual BOOL ReleaseMutex(HANDLE mutex) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                    DWORD sizeHigh, DWORD sizeLow, LPCSTR name) = 0;
  virtual HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) = 0;
  virtual LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                               SIZE_T bytes) = 0;
  virtual BOOL UnmapViewOfFile(LPCVOID view) = 0;

  // Processes.
  virtual HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) = 0;
  virtual DWORD GetProcessId(HANDLE process) = 0;
  virtual DWORD GetCurrentProcessId() = 0;
  virtual BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit,
                               LPFILETIME kernel, LPFILETIME user) = 0;
  virtual BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) = 0;
  virtual BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR name, PDWORD size) = 0;
  virtual HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) = 0;
  virtual BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) = 0;
  virtual BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) = 0;

  // Registry.
  virtual LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                                PHKEY result) = 0;
  virtual LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD size) = 0;
  virtual LSTATUS RegCloseKey(HKEY key) = 0;

  // Files, processes, user interface, time, diagnostics.
  virtual DWORD GetFileAttributesA(LPCSTR path) = 0;
  virtual BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) = 0;
  virtual int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  virtual ULONGLONG GetTickCount64() = 0;
  virtual void GetSystemTimeAsFileTime(LPFILETIME now) = 0;
  virtual void OutputDebugStringA(LPCSTR text) = 0;

  // COM object creation.
  virtual HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) = 0;
  virtual HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                   LPVOID* object) = 0;
};

// The services in force: the system's, unless a test installed its own.
WinApi& Win();

// Tests only: installs `fake` (not owned); nullptr restores the system's services.
void SetWinApiForTesting(WinApi* fake);

}  // namespace core
