/*
 * Counts Windows calls made through the core seam and passes each one on to the real system
 * function. Constructing the object installs it as the seam and destroying it passes null to the
 * same setter, so its lifetime brackets what is measured. The wrappers share one pattern:
 * `counted` raises the atomic slot that belongs to the SeamCall, then the system's function runs
 * with the arguments unchanged and its result goes straight back. A count therefore tells how
 * often a function was called, not how often it succeeded. `summary` and `clear` walk the same
 * slots, so a test clears before the step it wants to measure and reads afterwards.
 */
#include "tests/support/seam/counting_win_api.h"

#include <shellapi.h>

namespace testing_support {

// The enumerator's value is the index into the table, so the names have to stand in the order of
// the enum: SeamCall::kOpenEvent is 0 and gives "OpenEventA". The returned pointer is to a string
// literal and stays valid for the whole run.
const char* SeamCallName(SeamCall call) {
  static const char* const kNames[] = {"OpenEventA",
                                       "OpenMutexA",
                                       "CreateMutexA",
                                       "DuplicateHandle",
                                       "WaitForSingleObject",
                                       "ReleaseMutex",
                                       "CloseHandle",
                                       "CreateFileMappingA",
                                       "OpenFileMappingA",
                                       "MapViewOfFile",
                                       "UnmapViewOfFile",
                                       "OpenProcess",
                                       "GetProcessId",
                                       "GetCurrentProcessId",
                                       "GetProcessTimes",
                                       "GetExitCodeProcess",
                                       "QueryFullProcessImageNameA",
                                       "CreateToolhelp32Snapshot",
                                       "Process32First",
                                       "Process32Next",
                                       "RegOpenKeyExA",
                                       "RegQueryValueExA",
                                       "RegCloseKey",
                                       "GetFileAttributesA",
                                       "ShellExecuteExA",
                                       "MessageBoxA",
                                       "Sleep",
                                       "GetTickCount64",
                                       "GetSystemTimeAsFileTime",
                                       "OutputDebugStringA",
                                       "CLSIDFromProgID",
                                       "CoCreateInstance"};
  // Compares lengths only; two names in swapped places would still compile.
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(SeamCall::kCount));
  return kNames[static_cast<std::size_t>(call)];
}

// `counts_` is zeroed before this body runs, so the object can take calls as soon as it is
// installed.
CountingWinApi::CountingWinApi() { core::SetWinApiForTesting(this); }

// Passes null rather than an earlier seam, so of two overlapping instances the outer one is not
// put back when the inner one ends.
CountingWinApi::~CountingWinApi() { core::SetWinApiForTesting(nullptr); }

std::string CountingWinApi::summary() const {
  std::string text;
  // The entries come in the order of the enum, not in the order of the calls. Each slot is read on
  // its own, so calls made by other threads meanwhile may be only partly in the text.
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(SeamCallName(static_cast<SeamCall>(i))) + " " + std::to_string(counts_[i]);
  }
  return text.empty() ? "nothing" : text;
}

// Zeroes slot by slot; a call on another thread during the loop may be kept or lost, so clear
// while the code under test is idle.
void CountingWinApi::clear() {
  for (auto& count : counts_) count = 0;
}

// The `::` matters here and in the wrappers below: without it the name would find this member and
// call itself without end. Counting comes before the system call, so nothing runs between that
// call and the return that could change GetLastError.
HANDLE CountingWinApi::OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
  counted(SeamCall::kOpenEvent);
  return ::OpenEventA(access, inherit, name);
}
HANDLE CountingWinApi::OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  counted(SeamCall::kOpenMutex);
  return ::OpenMutexA(access, inherit, name);
}
HANDLE CountingWinApi::CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                    LPCSTR name) {
  counted(SeamCall::kCreateMutex);
  return ::CreateMutexA(attributes, initialOwner, name);
}
// With DUPLICATE_CLOSE_SOURCE the system closes the source itself, which does not show in the
// count of CloseHandle.
BOOL CountingWinApi::DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                     LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  counted(SeamCall::kDuplicateHandle);
  return ::DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit, options);
}
// Really blocks for up to `milliseconds`. The count is raised before the wait, so another thread
// can already see it while this one is still blocked.
DWORD CountingWinApi::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  counted(SeamCall::kWaitForSingleObject);
  return ::WaitForSingleObject(handle, milliseconds);
}
BOOL CountingWinApi::ReleaseMutex(HANDLE mutex) {
  counted(SeamCall::kReleaseMutex);
  return ::ReleaseMutex(mutex);
}
BOOL CountingWinApi::CloseHandle(HANDLE handle) {
  counted(SeamCall::kCloseHandle);
  return ::CloseHandle(handle);
}
LSTATUS CountingWinApi::RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                                      PHKEY result) {
  counted(SeamCall::kRegOpenKey);
  return ::RegOpenKeyExA(parent, subKey, options, access, result);
}
// Asking for the size with null data and then reading the value are two calls and count as 2.
LSTATUS CountingWinApi::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                         LPBYTE data, LPDWORD size) {
  counted(SeamCall::kRegQueryValue);
  return ::RegQueryValueExA(key, name, reserved, type, data, size);
}
LSTATUS CountingWinApi::RegCloseKey(HKEY key) {
  counted(SeamCall::kRegCloseKey);
  return ::RegCloseKey(key);
}
DWORD CountingWinApi::GetFileAttributesA(LPCSTR path) {
  counted(SeamCall::kGetFileAttributes);
  return ::GetFileAttributesA(path);
}
// Really launches what `info` names, so a test that reaches this line starts a program on the
// machine.
BOOL CountingWinApi::ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  counted(SeamCall::kShellExecute);
  return ::ShellExecuteExA(info);
}
// The box is modal: the call returns only when it is answered, which would hold up an unattended
// run.
int CountingWinApi::MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  counted(SeamCall::kMessageBox);
  return ::MessageBoxA(owner, text, caption, type);
}
void CountingWinApi::Sleep(DWORD milliseconds) {
  counted(SeamCall::kSleep);
  ::Sleep(milliseconds);
}
void CountingWinApi::GetSystemTimeAsFileTime(LPFILETIME now) {
  counted(SeamCall::kGetSystemTimeAsFileTime);
  ::GetSystemTimeAsFileTime(now);
}

// A named mapping is a real system object that other processes in the same namespace can open, so
// state left by another process can change the result.
HANDLE CountingWinApi::CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes,
                                          DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                          LPCSTR name) {
  counted(SeamCall::kCreateFileMapping);
  return ::CreateFileMappingA(file, attributes, protect, sizeHigh, sizeLow, name);
}

HANDLE CountingWinApi::OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) {
  counted(SeamCall::kOpenFileMapping);
  return ::OpenFileMappingA(access, inherit, name);
}

LPVOID CountingWinApi::MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh,
                                     DWORD offsetLow, SIZE_T bytes) {
  counted(SeamCall::kMapViewOfFile);
  return ::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
}

BOOL CountingWinApi::UnmapViewOfFile(LPCVOID view) {
  counted(SeamCall::kUnmapViewOfFile);
  return ::UnmapViewOfFile(view);
}

HANDLE CountingWinApi::OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  counted(SeamCall::kOpenProcess);
  return ::OpenProcess(access, inherit, processId);
}

DWORD CountingWinApi::GetProcessId(HANDLE process) {
  counted(SeamCall::kGetProcessId);
  return ::GetProcessId(process);
}

DWORD CountingWinApi::GetCurrentProcessId() {
  counted(SeamCall::kGetCurrentProcessId);
  return ::GetCurrentProcessId();
}

BOOL CountingWinApi::GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit,
                                     LPFILETIME kernel, LPFILETIME user) {
  counted(SeamCall::kGetProcessTimes);
  return ::GetProcessTimes(process, creation, exit, kernel, user);
}

BOOL CountingWinApi::GetExitCodeProcess(HANDLE process, LPDWORD code) {
  counted(SeamCall::kGetExitCodeProcess);
  return ::GetExitCodeProcess(process, code);
}

BOOL CountingWinApi::QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR name,
                                                PDWORD size) {
  counted(SeamCall::kQueryFullProcessImageName);
  return ::QueryFullProcessImageNameA(process, flags, name, size);
}

// The snapshot's handle is closed with CloseHandle and so adds to that count too.
HANDLE CountingWinApi::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  counted(SeamCall::kCreateToolhelp32Snapshot);
  return ::CreateToolhelp32Snapshot(flags, processId);
}

BOOL CountingWinApi::Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
  counted(SeamCall::kProcess32First);
  return ::Process32First(snapshot, entry);
}

// The count depends on the machine: walking 100 processes to the end takes one Process32First and
// 100 of these, 99 that deliver an entry and a last one that returns FALSE.
BOOL CountingWinApi::Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
  counted(SeamCall::kProcess32Next);
  return ::Process32Next(snapshot, entry);
}

ULONGLONG CountingWinApi::GetTickCount64() {
  counted(SeamCall::kGetTickCount);
  return ::GetTickCount64();
}
void CountingWinApi::OutputDebugStringA(LPCSTR text) {
  counted(SeamCall::kOutputDebugString);
  ::OutputDebugStringA(text);
}
HRESULT CountingWinApi::CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  counted(SeamCall::kClsidFromProgId);
  return ::CLSIDFromProgID(progId, clsid);
}
// Counts the activation alone; calls on the object it returns do not pass through the seam. The
// calling thread must have initialised COM, as for any real activation.
HRESULT CountingWinApi::CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                         LPVOID* object) {
  counted(SeamCall::kCoCreateInstance);
  return ::CoCreateInstance(clsid, outer, context, iid, object);
}

}  // namespace testing_support
