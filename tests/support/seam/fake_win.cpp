/*
 * Stands in for Windows with scripted answers, a clock that moves only when told to, and a text
 * record of the calls. A wrapper usually records its call first and then answers from the script;
 * the two clock reads and GetCurrentProcessId leave no record. `newHandle` enters each handle in
 * `openHandles`, while `processHandles_` and `markerHandles_` say which of them stand for a
 * process or the marker, and CloseHandle removes a handle from all three. ShellExecuteExA can add
 * a process whose end is a point on the clock, and Sleep and WaitForSingleObject move the clock
 * towards it.
 */
#include "tests/support/seam/fake_win.h"

#include <algorithm>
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

// Keeps a null pointer apart from an empty string: null prints as null, "" as a pair of quotes.
std::string Text(LPCSTR text) { return text ? std::string("\"") + text + "\"" : "null"; }

}  // namespace

// This and the next helpers build the very text that the matching wrapper records. Tests compare
// whole strings, so a change of format in a wrapper has to be made here too.
std::string EventProbe() {
  return std::string("OpenEventA(0x100000, 0, \"") + core::kPresenceEventName + "\")";
}
std::string MutexProbe() {
  return std::string("OpenMutexA(0x100000, 0, \"") + core::kDataReadyMutexName + "\")";
}
std::string MarkerProbe() {
  return std::string("OpenFileMappingA(0x4, 0, \"") + core::kStartMarkerName + "\")";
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

// `onCall` runs after the text is stored and, in wrappers that record first, before the answer is
// worked out, so a hook can change the script for the very call it is told about.
void FakeWin::record(const std::string& call) {
  calls.push_back(call);
  if (onCall) onCall(call);
}

HANDLE FakeWin::newHandle() {
  HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_);
  // Values are not handed out twice, so a closed handle stays unknown instead of turning into a
  // newer object.
  nextHandle_ += 4;
  openHandles.insert(handle);
  return handle;
}

// Scripted answers are used up front to back, then `fallback` holds. With {false, true} and a
// fallback of false, the calls give null, a handle, then null from there on.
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
  return probe(eventProbes, eventDefault);
}

// The clock counts milliseconds and a FILETIME counts 100 ns steps, hence the factor 10000: clock
// 5 gives 133000000000050000.
ULONGLONG FakeWin::FileTimeAt(ULONGLONG clock) {
  constexpr ULONGLONG kFileTimeAtZero = 133000000000000000ULL;
  return kFileTimeAtZero + clock * 10000;
}

// The end is exclusive: a process with `endsAt` 500 runs at 499 and no longer at 500, which agrees
// with the `<=` in WaitForSingleObject. Without `endsAt` it runs on for good; an unknown id does
// not run.
bool FakeWin::runs(DWORD processId) const {
  auto found = processes.find(processId);
  return found != processes.end() && (!found->second.endsAt || *found->second.endsAt > now);
}

HANDLE FakeWin::processHandle(DWORD processId) {
  HANDLE handle = newHandle();
  processHandles_[handle] = processId;
  return handle;
}

HANDLE FakeWin::CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                   DWORD, DWORD sizeLow, LPCSTR name) {
  record(std::string("CreateFileMappingA(") +
         (file == INVALID_HANDLE_VALUE ? "paging file" : "file") + ", " +
         (attributes ? "attributes" : "null") + ", " + Hex(protect) + ", " +
         std::to_string(sizeLow) + ", " + Text(name) + ")");
  if (markerNameTakenByOtherKind) return nullptr;
  // An existing marker keeps its bytes and size; only the first creation makes zeroed ones.
  // CloseHandle does not drop the marker, so it outlasts its handles.
  if (!marker) marker = std::vector<uint8_t>(sizeLow);
  HANDLE handle = newHandle();
  markerHandles_.insert(handle);
  return handle;
}

HANDLE FakeWin::OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) {
  record("OpenFileMappingA(" + Hex(access) + ", " + std::to_string(inherit) + ", " + Text(name) +
         ")");
  if (markerNameTakenByOtherKind || !marker) return nullptr;
  HANDLE handle = newHandle();
  markerHandles_.insert(handle);
  return handle;
}

LPVOID FakeWin::MapViewOfFile(HANDLE mapping, DWORD access, DWORD, DWORD, SIZE_T bytes) {
  record("MapViewOfFile(" + Hex(access) + ", " + std::to_string(bytes) + ")");
  if (!markerHandles_.count(mapping) || !marker) return nullptr;
  // Growing may move the bytes, so a pointer from an earlier, smaller view no longer holds. The
  // view points into `marker` itself: what the caller writes is what the test reads, and unmapping
  // has nothing to free.
  if (marker->size() < bytes) marker->resize(bytes);
  return marker->data();
}

BOOL FakeWin::UnmapViewOfFile(LPCVOID) {
  record("UnmapViewOfFile");
  return TRUE;
}

HANDLE FakeWin::OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  record("OpenProcess(" + Hex(access) + ", " + std::to_string(inherit) + ", " +
         std::to_string(processId) + ")");
  // Looks only at whether the id is listed, not whether the process still runs, so an ended one
  // can be opened and asked for its exit code.
  if (!processes.count(processId)) return nullptr;
  return processHandle(processId);
}

DWORD FakeWin::GetProcessId(HANDLE process) {
  record("GetProcessId");
  auto found = processHandles_.find(process);
  return found == processHandles_.end() ? 0 : found->second;
}

DWORD FakeWin::GetCurrentProcessId() { return thisProcessId; }

BOOL FakeWin::GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit,
                              LPFILETIME kernel, LPFILETIME user) {
  record("GetProcessTimes");
  ULONGLONG created = 0;
  // The pseudo handle of this process is not in `processHandles_`; it counts as created at clock
  // 0.
  if (process != ::GetCurrentProcess()) {
    auto found = processHandles_.find(process);
    if (found == processHandles_.end()) return FALSE;
    created = processes[found->second].createdAt;
  }
  const ULONGLONG time = FileTimeAt(created);
  creation->dwLowDateTime = static_cast<DWORD>(time);
  creation->dwHighDateTime = static_cast<DWORD>(time >> 32);
  *exit = *kernel = *user = FILETIME{};
  return TRUE;
}

// While the process runs the code is STILL_ACTIVE (259), so a scripted exit code of 259 could not
// be told from a running process.
BOOL FakeWin::GetExitCodeProcess(HANDLE process, LPDWORD code) {
  record("GetExitCodeProcess");
  auto found = processHandles_.find(process);
  if (found == processHandles_.end()) return FALSE;
  *code = runs(found->second) ? STILL_ACTIVE : processes[found->second].exitCode;
  return TRUE;
}

BOOL FakeWin::QueryFullProcessImageNameA(HANDLE process, DWORD, LPSTR name, PDWORD size) {
  record("QueryFullProcessImageNameA");
  auto found = processHandles_.find(process);
  if (found == processHandles_.end()) return FALSE;
  const std::string& image = processes[found->second].image;
  // On entry `*size` counts the NUL, on return it does not: an image of 10 characters needs 11 and
  // reports 10. If it does not fit, neither the buffer nor `*size` is touched.
  if (image.size() + 1 > *size) return FALSE;
  std::memcpy(name, image.c_str(), image.size() + 1);
  *size = static_cast<DWORD>(image.size());
  return TRUE;
}

HANDLE FakeWin::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  record("CreateToolhelp32Snapshot(" + Hex(flags) + ", " + std::to_string(processId) + ")");
  // There is one list for all snapshots, so taking a new one replaces what was left of the last.
  // Processes that end later stay in it.
  snapshot_.clear();
  for (const auto& [id, process] : processes) {
    if (runs(id)) snapshot_.push_back(id);
  }
  return newHandle();
}

// Takes the front entry off the list, so Process32First does not rewind; it simply delivers the
// next one left.
bool FakeWin::fillEntry(PROCESSENTRY32* entry) {
  if (snapshot_.empty()) return false;
  const DWORD id = snapshot_.front();
  snapshot_.erase(snapshot_.begin());
  const std::string& image = processes[id].image;
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole image is
  // the file name. A name too long for szExeFile is cut and still ends in a NUL.
  const std::string fileName = image.substr(image.find_last_of('\\') + 1);
  entry->th32ProcessID = id;
  std::snprintf(entry->szExeFile, sizeof entry->szExeFile, "%s", fileName.c_str());
  return true;
}

BOOL FakeWin::Process32First(HANDLE, PROCESSENTRY32* entry) {
  record("Process32First");
  return fillEntry(entry);
}

BOOL FakeWin::Process32Next(HANDLE, PROCESSENTRY32* entry) {
  record("Process32Next");
  return fillEntry(entry);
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

BOOL FakeWin::DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                              LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  const bool fromHere = sourceProcess == ::GetCurrentProcess();
  // For a copy out of this process the source handle itself must be open; for a copy out of
  // another one only that process's handle can be checked. It is worked out before the call is
  // recorded, so a hook cannot change it.
  const bool known = openHandles.count(fromHere ? source : sourceProcess) > 0;
  record(std::string("DuplicateHandle(") + (fromHere ? "this process" : "other process") + ", " +
         (targetProcess == ::GetCurrentProcess() ? "this process"
          : targetProcess                        ? "other process"
                                                 : "null") +
         ", " + Hex(access) + ", " + std::to_string(inherit) + ", " + Hex(options) + ")");
  if (!known) return FALSE;
  // A copy into this process is a handle of its own, which must be closed.
  if (target) {
    *target =
        targetProcess == ::GetCurrentProcess() ? newHandle() : reinterpret_cast<HANDLE>(0xD00);
  }
  return TRUE;
}

// A process handle: signalled once the process ended, the clock moving on by
// the time waited; any other handle is the start lock.
DWORD FakeWin::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto found = processHandles_.find(handle);
  if (found == processHandles_.end()) {
    record("WaitForSingleObject(" + std::to_string(milliseconds) + ")");
    return startLockWait;
  }
  record("WaitForSingleObject(process, " + std::to_string(milliseconds) + ")");
  const Process& process = processes[found->second];
  // At clock 100 with a wait of 50, an end at 130 moves the clock to 130 and signals; an end at
  // 200 moves it to 150 and times out. For a process that ended at 80, the max keeps the clock
  // from going back. INFINITE has no special case.
  if (process.endsAt && *process.endsAt <= now + milliseconds) {
    now = std::max(now, *process.endsAt);
    return WAIT_OBJECT_0;
  }
  now += milliseconds;
  return WAIT_TIMEOUT;
}

BOOL FakeWin::ReleaseMutex(HANDLE) {
  record("ReleaseMutex");
  return TRUE;
}

BOOL FakeWin::CloseHandle(HANDLE handle) {
  record("CloseHandle");
  processHandles_.erase(handle);
  markerHandles_.erase(handle);
  // Closing a handle twice, or one never handed out, returns FALSE.
  return openHandles.erase(handle) ? TRUE : FALSE;
}

LSTATUS FakeWin::RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access,
                               PHKEY result) {
  record(std::string("RegOpenKeyExA(") + (parent == HKEY_LOCAL_MACHINE ? "HKLM" : "other") + ", " +
         Text(subKey) + ", " + std::to_string(options) + ", " + Hex(access) + ")");
  if (!keyExists) return ERROR_FILE_NOT_FOUND;
  *result = reinterpret_cast<HKEY>(newHandle());
  // The key takes its unique value from `newHandle` but moves to `openKeys`, so only RegCloseKey
  // closes it and it is not reported as an open handle.
  openHandles.erase(reinterpret_cast<HANDLE>(*result));
  openKeys.insert(*result);
  return ERROR_SUCCESS;
}

LSTATUS FakeWin::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD size) {
  record(std::string("RegQueryValueExA(") + Text(name) + ", " + (data ? "data" : "size") + ")");
  if (!openKeys.count(key) || reserved) return ERROR_INVALID_HANDLE;
  if (!exePath || std::strcmp(name, "EXEPATH") != 0) return ERROR_FILE_NOT_FOUND;
  // Applies to the read of the data alone: the size query before it still succeeds, which lets a
  // test fail the second of the two calls.
  if (data && exePathReadStatus) return *exePathReadStatus;
  if (type) *type = exePath->type;
  DWORD stored = static_cast<DWORD>(exePath->data.size());
  if (data) {
    // A short buffer gets no data but learns the size it needs. The bytes are stored as scripted,
    // so whether they end in a NUL is up to the test.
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
  // ShellExecute's convention: values above 32 mean success, so 32 fails and 33 starts.
  const bool started = shellExecuteResult > 32;
  info->hProcess = nullptr;
  // A start can succeed and still give no process, in which case the caller sees TRUE with a null
  // `hProcess`.
  if (started && startGivesProcess) {
    const DWORD id = nextProcessId++;
    Process& process = processes[id];
    process.image = info->lpFile;
    process.createdAt = now;
    // Started at clock 1000 with 250 ms to live, the process ends at 1250. Without a value it
    // never ends.
    if (startedProcessEndsAfterMs) process.endsAt = now + *startedProcessEndsAfterMs;
    process.exitCode = startedProcessExitCode;
    // This handle is in `openHandles` like any other, so the code under test has to close it.
    info->hProcess = processHandle(id);
  }
  return started ? TRUE : FALSE;
}

int FakeWin::MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  record(std::string("MessageBoxA(") + (owner ? "owner" : "null") + ", " + Text(text) + ", " +
         Text(caption) + ", " + Hex(type) + ")");
  return IDOK;
}

void FakeWin::Sleep(DWORD milliseconds) {
  // The clock moves before the call is recorded, so `onCall` already sees the time after the
  // sleep.
  now += milliseconds;
  record(SleepFor(milliseconds));
}

ULONGLONG FakeWin::GetTickCount64() { return now; }

// Derived from the same clock as GetTickCount64 and the processes' creation times, so the three
// can be compared.
void FakeWin::GetSystemTimeAsFileTime(LPFILETIME time) {
  const ULONGLONG value = FileTimeAt(now);
  time->dwLowDateTime = static_cast<DWORD>(value);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

void FakeWin::OutputDebugStringA(LPCSTR text) {
  // The text is kept apart and the record holds only the function's name, so expected call lists
  // do not depend on the wording.
  debugOutput.push_back(text);
  record("OutputDebugStringA");
}

HRESULT FakeWin::CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  std::string name;
  // Each wide character is cut to one byte, which keeps ASCII names readable in the record.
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
  // A scripted failure wins over the object. In both failing cases the caller's pointer has
  // already been set to null.
  if (FAILED(createResult)) return createResult;
  if (!object) return REGDB_E_CLASSNOTREG;
  // This reference belongs to the caller, who must release it; the class id asked for plays no
  // part in the answer.
  object->AddRef();
  *result = object;
  return S_OK;
}

}  // namespace testing_support
