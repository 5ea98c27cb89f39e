/*
 * Each override hands its arguments to the global function of the same name and returns that
 * result as it is. Code that needs the operating system calls Win(), which follows one pointer to
 * the implementation in force. That pointer starts at the built-in object here and moves only
 * through SetWinApiForTesting. The forwarders do nothing after the system call, so a caller can
 * read GetLastError straight after one of them, just as after the direct call.
 */
#include "core/win_api.h"

namespace core {
namespace {

// Has no data members, so one shared instance serves every caller. The leading :: in each body is
// essential: without it the name would resolve to the member itself and the call would recurse
// without end.
class SystemWinApi final : public WinApi {
 public:
  HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) override {
    return ::OpenEventA(access, inherit, name);
  }
  HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) override {
    return ::OpenMutexA(access, inherit, name);
  }
  // A name that already exists still yields a handle, and only the last error,
  // ERROR_ALREADY_EXISTS, tells the caller that it did not create the mutex.
  HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) override {
    return ::CreateMutexA(attributes, initialOwner, name);
  }
  BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                       DWORD access, BOOL inherit, DWORD options) override {
    return ::DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit,
                             options);
  }
  DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
    return ::WaitForSingleObject(handle, milliseconds);
  }
  BOOL ReleaseMutex(HANDLE mutex) override { return ::ReleaseMutex(mutex); }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                            DWORD sizeHigh, DWORD sizeLow, LPCSTR name) override {
    return ::CreateFileMappingA(file, attributes, protect, sizeHigh, sizeLow, name);
  }
  HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) override {
    return ::OpenFileMappingA(access, inherit, name);
  }
  LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                       SIZE_T bytes) override {
    return ::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
  }
  BOOL UnmapViewOfFile(LPCVOID view) override { return ::UnmapViewOfFile(view); }

  HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) override {
    return ::OpenProcess(access, inherit, processId);
  }
  DWORD GetProcessId(HANDLE process) override { return ::GetProcessId(process); }
  DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
  BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                       LPFILETIME user) override {
    return ::GetProcessTimes(process, creation, exit, kernel, user);
  }
  BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) override {
    return ::GetExitCodeProcess(process, code);
  }
  BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR name, PDWORD size) override {
    return ::QueryFullProcessImageNameA(process, flags, name, size);
  }
  // Failure here is INVALID_HANDLE_VALUE, not the null that OpenProcess gives, and it is passed on
  // unchanged, so the two results need different tests.
  HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) override {
    return ::CreateToolhelp32Snapshot(flags, processId);
  }
  // The caller must set entry->dwSize before this call, since nothing here fills it in.
  BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) override {
    return ::Process32First(snapshot, entry);
  }
  BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) override {
    return ::Process32Next(snapshot, entry);
  }

  // The registry functions return their error code directly; callers check it against
  // ERROR_SUCCESS and not through GetLastError.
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
  // Counts from system start and is unaffected by clock changes, unlike GetSystemTimeAsFileTime,
  // so it suits measuring a wait.
  ULONGLONG GetTickCount64() override { return ::GetTickCount64(); }
  void GetSystemTimeAsFileTime(LPFILETIME now) override { ::GetSystemTimeAsFileTime(now); }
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
// Initialised with a constant address, so it is already set when other files' dynamic initialisers
// run.
WinApi* g_current = &g_system;

}  // namespace

WinApi& Win() { return *g_current; }

// The pointer is swapped without a lock, so switch only while no other thread uses Win(). The fake
// must outlive its installation.
void SetWinApiForTesting(WinApi* fake) { g_current = fake ? fake : &g_system; }

}  // namespace core
