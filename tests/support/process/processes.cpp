/*
 * Finds, stops and counts processes by executable name, compared without folder or case.
 * KillProcessesNamed() works from the snapshots of ProcessesNamed(). ProcessLaunchWatch instead
 * ties a job to a completion port: a collector thread turns the job's messages into process
 * handles in seen_, guarded by mutex_, and startsOf() asks those handles for their names.
 */
#include "tests/support/process/processes.h"

#include <tlhelp32.h>

#include <cwctype>
#include <stdexcept>

#include "tests/support/process/start_process.h"

namespace testing_support {
namespace {

constexpr DWORD kExitTimeoutMs = 10000;
// The completion key that ends a launch watch's collector.
constexpr ULONG_PTR kStopCollecting = ~ULONG_PTR{0};

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// The file name part of a path, lower case.
std::wstring FileNameOf(const std::wstring& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // text.
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

}  // namespace

std::vector<DWORD> ProcessesNamed(const wchar_t* fileName) {
  std::vector<DWORD> found;
  win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // A failed snapshot gives an empty list, which callers cannot tell from no match.
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const std::wstring wanted = FileNameOf(fileName);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (FileNameOf(entry.szExeFile) == wanted) found.push_back(entry.th32ProcessID);
  }
  return found;
}

int KillProcessesNamed(std::initializer_list<const wchar_t*> fileNames) {
  // Opened first, then terminated back to back, then waited for: no other
  // process gets a moment between two of the deaths.
  std::vector<win::UniqueHandle> processes;
  for (const wchar_t* fileName : fileNames) {
    for (DWORD id : ProcessesNamed(fileName)) {
      // A process that ended since the snapshot gives an empty handle, which both loops below pass
      // over.
      processes.emplace_back(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    }
  }
  int killed = 0;
  for (const win::UniqueHandle& process : processes) {
    // Adds 1 only for a process that was opened and accepted the termination; 9 becomes its exit
    // code.
    killed += process && ::TerminateProcess(process.get(), 9);
  }
  for (const win::UniqueHandle& process : processes) {
    // TerminateProcess returns before the process is gone, hence the wait, for each process up to
    // the timeout.
    if (process) ::WaitForSingleObject(process.get(), kExitTimeoutMs);
  }
  return killed;
}

ProcessLaunchWatch::ProcessLaunchWatch()
    : job_(::CreateJobObjectW(nullptr, nullptr)),
      port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
  Require(job_ && port_, "creating the job");
  // The job's handle doubles as the completion key of its messages, which keeps them apart from
  // kStopCollecting.
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job_.get(), port_.get()};
  Require(::SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation,
                                    &association, sizeof association),
          "watching the job");
  // Started last, when all that collect() uses is ready. Were a later step to throw, destroying
  // the joinable thread would end the program.
  collector_ = std::thread([this] { collect(); });
}

ProcessLaunchWatch::~ProcessLaunchWatch() {
  ::PostQueuedCompletionStatus(port_.get(), 0, kStopCollecting, nullptr);
  // The join comes before the handles are closed, because the collector may still be adding to
  // seen_; after it no lock is needed.
  collector_.join();
  for (HANDLE process : seen_) ::CloseHandle(process);
}

win::UniqueHandle ProcessLaunchWatch::start(const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job; a process already running could start a child outside the
  // job, which would go uncounted.
  Require(StartProcess(commandLine, FALSE, CREATE_SUSPENDED, &startup, &started),
          "starting a process");
  win::UniqueHandle thread(started.hThread);
  win::UniqueHandle process(started.hProcess);
  Require(::AssignProcessToJobObject(job_.get(), process.get()), "putting a process in the job");
  ::ResumeThread(thread.get());
  return process;
}

void ProcessLaunchWatch::collect() {
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  while (::GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, INFINITE) &&
         key != kStopCollecting) {
    if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
    // The id comes with the message; its name is set only later, so the
    // handle is kept and asked at the end.
    const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    // An open handle keeps the process object after the exit, so even a short-lived process can be
    // named later. This access right is enough for that.
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(process);
    }
  }
}

// Counts what the collector has handled so far, ended processes and those from start() included.
int ProcessLaunchWatch::startsOf(const wchar_t* fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::wstring wanted = FileNameOf(fileName);
  int starts = 0;
  for (HANDLE process : seen_) {
    wchar_t path[MAX_PATH] = {};
    // The call overwrites this with the length it wrote, so it is set again for each process.
    DWORD length = MAX_PATH;
    if (::QueryFullProcessImageNameW(process, 0, path, &length) && FileNameOf(path) == wanted) {
      ++starts;
    }
  }
  return starts;
}

}  // namespace testing_support
