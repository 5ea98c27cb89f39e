#include "tests/support/seam/fake_win.h"

#include <cstdio>
#include <cstring>

#include "core/service_names.h"

namespace testing_support {
namespace {

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

std::string Text(LPCSTR text) { return text ? std::string("\"") + text + "\"" : "null"; }

}  // namespace

std::string EventProbe() {
  return std::string("OpenEventA(0x100000, 0, \"") + core::kPresenceEventName + "\")";
}
std::string MutexProbe() {
  return std::string("OpenMutexA(0x100000, 0, \"") + core::kDataReadyMutexName + "\")";
}
std::string MarkerProbe() {
  return std::string("OpenEventA(0x100000, 0, \"") + core::kStartMarkerName + "\")";
}
std::string SleepFor(DWORD milliseconds) { return "Sleep(" + std::to_string(milliseconds) + ")"; }

FakeWin::FakeWin() { core::SetWinApiForTesting(this); }

FakeWin::~FakeWin() { core::SetWinApiForTesting(nullptr); }

std::vector<std::string> FakeWin::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) matching.push_back(call);
  }
  return matching;
}

void FakeWin::clearRecord() {
  calls.clear();
  debugOutput.clear();
}

void FakeWin::record(const std::string& call) {
  calls.push_back(call);
  if (onCall) onCall(call);
}

HANDLE FakeWin::newHandle() {
  HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_);
  nextHandle_ += 4;
  openHandles.insert(handle);
  return handle;
}

HANDLE FakeWin::probe(std::deque<bool>& answers, bool fallback) {
  bool exists = fallback;
  if (!answers.empty()) {
    exists = answers.front();
    answers.pop_front();
  }
  return exists ? newHandle() : nullptr;
}

HANDLE FakeWin::OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
  record("OpenEventA(" + Hex(access) + ", " + std::to_string(inherit) + ", " + Text(name) + ")");
  if (name && std::strcmp(name, core::kStartMarkerName) == 0) {
    return probe(markerProbes, markerDefault);
  }
  return probe(eventProbes, eventDefault);
}

HANDLE FakeWin::OpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  record("OpenMutexA(" + Hex(access) + ", " + std::to_string(inherit) + ", " + Text(name) + ")");
  return probe(mutexProbes, mutexDefault);
}

HANDLE FakeWin::CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  record(std::string("CreateMutexA(") + (attributes ? "attributes" : "null") + ", " +
         std::to_string(initialOwner) + ", " + Text(name) + ")");
  return newHandle();
}

HANDLE FakeWin::CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                             BOOL initialState, LPCSTR name) {
  record(std::string("CreateEventA(") + (attributes ? "attributes" : "null") + ", " +
         std::to_string(manualReset) + ", " + std::to_string(initialState) + ", " + Text(name) +
         ")");
  return newHandle();
}

BOOL FakeWin::DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                              LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  const bool fromHere = sourceProcess == ::GetCurrentProcess();
  const bool known = openHandles.count(fromHere ? source : sourceProcess) > 0;
  record(std::string("DuplicateHandle(") + (fromHere ? "this process" : "other process") + ", " +
         (targetProcess == ::GetCurrentProcess() ? "this process"
          : targetProcess                      ? "other process"
                                               : "null") +
         ", " + Hex(access) + ", " +
         std::to_string(inherit) + ", " + Hex(options) + ")");
  if (!known) return FALSE;
  // A copy into this process is a handle of its own, which must be closed.
  if (target) {
    *target = targetProcess == ::GetCurrentProcess() ? newHandle() : reinterpret_cast<HANDLE>(0xD00);
  }
  return TRUE;
}

DWORD FakeWin::WaitForSingleObject(HANDLE, DWORD milliseconds) {
  record("WaitForSingleObject(" + std::to_string(milliseconds) + ")");
  return startLockWait;
}

BOOL FakeWin::ReleaseMutex(HANDLE) {
  record("ReleaseMutex");
  return TRUE;
}

BOOL FakeWin::CloseHandle(HANDLE handle) {
  record("CloseHandle");
  return openHandles.erase(handle) ? TRUE : FALSE;
}

LSTATUS FakeWin::RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                               PHKEY result) {
  record(std::string("RegOpenKeyExA(") + (parent == HKEY_LOCAL_MACHINE ? "HKLM" : "other") + ", " +
         Text(subKey) + ", " + std::to_string(options) + ", " + Hex(access) + ")");
  if (!keyExists) return ERROR_FILE_NOT_FOUND;
  *result = reinterpret_cast<HKEY>(newHandle());
  openHandles.erase(reinterpret_cast<HANDLE>(*result));
  openKeys.insert(*result);
  return ERROR_SUCCESS;
}

LSTATUS FakeWin::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD size) {
  record(std::string("RegQueryValueExA(") + Text(name) + ", " + (data ? "data" : "size") + ")");
  if (!openKeys.count(key) || reserved) return ERROR_INVALID_HANDLE;
  if (!exePath || std::strcmp(name, "EXEPATH") != 0) return ERROR_FILE_NOT_FOUND;
  if (data && exePathReadStatus) return *exePathReadStatus;
  if (type) *type = exePath->type;
  DWORD stored = static_cast<DWORD>(exePath->data.size());
  if (data) {
    if (*size < stored) {
      *size = stored;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, exePath->data.data(), stored);
  }
  *size = stored;
  return ERROR_SUCCESS;
}

LSTATUS FakeWin::RegCloseKey(HKEY key) {
  record("RegCloseKey");
  return openKeys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD FakeWin::GetFileAttributesA(LPCSTR path) {
  record("GetFileAttributesA(" + Text(path) + ")");
  auto found = fileAttributes.find(path);
  return found == fileAttributes.end() ? INVALID_FILE_ATTRIBUTES : found->second;
}

BOOL FakeWin::ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  record("ShellExecuteExA(" + Hex(info->fMask) + ", " + (info->hwnd ? "owner" : "null") + ", " +
         Text(info->lpVerb) + ", " + Text(info->lpFile) + ", " + Text(info->lpParameters) + ", " +
         Text(info->lpDirectory) + ", " + std::to_string(info->nShow) + ")");
  info->hInstApp = reinterpret_cast<HINSTANCE>(shellExecuteResult);
  const bool started = shellExecuteResult > 32;
  info->hProcess = started && startGivesProcess ? newHandle() : nullptr;
  return started ? TRUE : FALSE;
}

int FakeWin::MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  record(std::string("MessageBoxA(") + (owner ? "owner" : "null") + ", " + Text(text) + ", " +
         Text(caption) + ", " + Hex(type) + ")");
  return IDOK;
}

void FakeWin::Sleep(DWORD milliseconds) {
  now += milliseconds;
  record(SleepFor(milliseconds));
}

ULONGLONG FakeWin::GetTickCount64() { return now; }

void FakeWin::OutputDebugStringA(LPCSTR text) {
  debugOutput.push_back(text);
  record("OutputDebugStringA");
}

HRESULT FakeWin::CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  std::string name;
  for (LPCOLESTR c = progId; *c; ++c) name.push_back(static_cast<char>(*c));
  record("CLSIDFromProgID(" + Text(name.c_str()) + ")");
  if (FAILED(progIdResult)) return progIdResult;
  *clsid = CLSID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  return S_OK;
}

HRESULT FakeWin::CoCreateInstance(REFCLSID, LPUNKNOWN outer, DWORD context, REFIID iid,
                                  LPVOID* result) {
  record(std::string("CoCreateInstance(") + (outer ? "outer" : "null") + ", " +
         std::to_string(context) + ", " + (IsEqualIID(iid, IID_IDispatch) ? "IDispatch" : "other") +
         ")");
  *result = nullptr;
  if (FAILED(createResult)) return createResult;
  if (!object) return REGDB_E_CLASSNOTREG;
  object->AddRef();
  *result = object;
  return S_OK;
}

}  // namespace testing_support
