/*
 * Runs a child program to its end and returns its exit status and output. RunToEnd() hands the
 * child two temporary files as its output streams and reads them afterwards; unlike a pipe, a file
 * cannot fill up and block the child while the parent only waits. RunSimulator() keeps just the
 * status.
 */
#include "tests/support/process/start_process.h"

namespace testing_support {
namespace {

constexpr DWORD kSimulatorCommandTimeoutMs = 30000;

// A file that a child process writes its output into, deleted afterwards.
class OutputFile {
 public:
  OutputFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"out", 0, name);
    path_ = name;
    // TRUE makes the handle inheritable; the child could not write to it otherwise.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // GetTempFileNameW has already made an empty file to claim the name, so CREATE_ALWAYS opens
    // that one again.
    handle_.reset(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr));
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    // Closed first, because the file was opened without FILE_SHARE_DELETE and could not be deleted
    // while open.
    handle_.reset();
    ::DeleteFileW(path_.c_str());
  }

  HANDLE handle() const { return handle_.get(); }
  // The child's inherited handle shares its file position with this one, so the position stands
  // after the child's output and must go back to the start.
  std::string read() const {
    std::string text;
    ::SetFilePointer(handle(), 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    // Erases just the "\r", so "a\r\nb" becomes "a\nb".
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

 private:
  std::wstring path_;
  win::UniqueHandle handle_;
};

}  // namespace

Finished RunToEnd(const std::wstring& commandLine, DWORD timeoutMs) {
  OutputFile out;
  OutputFile err;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const win::UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                              OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = out.handle();
  startup.hStdError = err.handle();
  PROCESS_INFORMATION started{};
  Finished finished;
  if (!StartProcess(commandLine, TRUE, 0, &startup, &started)) return finished;
  const win::UniqueHandle thread(started.hThread);
  const win::UniqueHandle process(started.hProcess);
  // After a timeout the status stays kDidNotRun, but the output written so far is still read. The
  // second wait lets the termination take effect first.
  if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), timeoutMs);
  } else {
    ::GetExitCodeProcess(process.get(), &finished.status);
  }
  finished.out = out.read();
  finished.err = err.read();
  return finished;
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) {
    // Widens char by char and escapes nothing, so arguments must be plain ASCII without double
    // quotes.
    line += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
  }
  return line;
}

DWORD RunSimulator(const std::wstring& arguments) {
  // The arguments go in unquoted, so one string can carry several switches.
  return RunToEnd(L"\"" + SimulatorPath() + L"\" " + arguments, kSimulatorCommandTimeoutMs).status;
}

}  // namespace testing_support
