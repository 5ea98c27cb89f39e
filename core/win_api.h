// The Windows services that the library reaches, one virtual per OS function.
// The seam holds no logic: the system's implementation forwards each call, and
// tests substitute a scripted fake to check the exact sequence of calls.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace core {

class WinApi {
 public:
  virtual ~WinApi() = default;

  // Kernel objects.
  virtual HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) = 0;
  virtual HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) = 0;
  virtual HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) = 0;
  virtual HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                              LPCSTR name) = 0;
  virtual BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                               LPHANDLE target, DWORD access, BOOL inherit, DWORD options) = 0;
  virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
  virtual BOOL ReleaseMutex(HANDLE mutex) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;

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
