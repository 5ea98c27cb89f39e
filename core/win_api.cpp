#include "core/win_api.h"

namespace core {
namespace {

class SystemWinApi final : public WinApi {
 public:
  HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) override {
    return ::OpenEventA(access, inherit, name);
  }
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override {
    return ::OpenMutexA(access, inherit, name);
  }
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) override {
    return ::CreateMutexA(attributes, initialOwner, name);
  }
  HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                      LPCSTR name) override {
    return ::CreateEventA(attributes, manualReset, initialState, name);
  }
  BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                       DWORD access, BOOL inherit, DWORD options) override {
    return ::DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit, options);
  }
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
    return ::WaitForSingleObject(handle, milliseconds);
  }
  BOOL ReleaseMutex(HANDLE mutex) override { return ::ReleaseMutex(mutex); }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }

  LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                        PHKEY result) override {
    return ::RegOpenKeyExA(parent, subKey, options, access, result);
  }
  LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override {
    return ::RegQueryValueExA(key, name, reserved, type, data, size);
  }
  LSTATUS RegCloseKey(HKEY key) override { return ::RegCloseKey(key); }

  DWORD GetFileAttributesA(LPCSTR path) override { return ::GetFileAttributesA(path); }
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override { return ::ShellExecuteExA(info); }
  int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override {
    return ::MessageBoxA(owner, text, caption, type);
  }
  void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
  ULONGLONG GetTickCount64() override { return ::GetTickCount64(); }
  void OutputDebugStringA(LPCSTR text) override { ::OutputDebugStringA(text); }

  HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) override {
    return ::CLSIDFromProgID(progId, clsid);
  }
  HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                           LPVOID* object) override {
    return ::CoCreateInstance(clsid, outer, context, iid, object);
  }
};

SystemWinApi g_system;
WinApi* g_current = &g_system;

}  // namespace

WinApi& Win() { return *g_current; }

void SetWinApiForTesting(WinApi* fake) { g_current = fake ? fake : &g_system; }

}  // namespace core
