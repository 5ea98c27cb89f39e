/*
 * Registers the exporter with the service control manager, unregisters it, and runs it under the
 * manager's control. Installing stores a command line that starts this program again with the
 * service command and the serving options. Run that way, RunAsService gives its thread to the
 * dispatcher, and ServiceMain serves on another thread until a stop or shutdown control reaches
 * OnServiceControl, which calls StopServing. Options, status handle and exit status pass between
 * them in globals, as ServiceMain's signature has no room for them, so the options must be set
 * before the dispatcher starts.
 */
#include "tools/exporter/service.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "tools/exporter/log.h"
#include "tools/exporter/serve.h"
#include "win/owners.h"

namespace exporter {
namespace {

// Creating, opening and handling the service all go by this name: after a change, RemoveService no
// longer finds a service installed under the old one.
const wchar_t kServiceName[] = L"pylix_exporter";
const wchar_t kServiceDisplayName[] = L"pylix exporter";
const wchar_t kServiceDescription[] =
    L"Serves the board's readings through pylix.dll as Prometheus metrics.";

using win::UniqueHkey;
using win::UniqueServiceHandle;

// Where the Event Log finds the exporter's event source.
const wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\pylix_exporter";

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The event source of the service's log: its messages in this program.
LONG RegisterEventLogSource() {
  UniqueHkey key;
  // Opens the key if it is there already, so a key left from an earlier install just has its
  // values rewritten.
  LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, key.put(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  const std::wstring path = ProgramPath();
  // The size is in bytes and includes the terminating null: a path of 20 characters gives (20 + 1)
  // * 2 = 42.
  result = ::RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  if (result != ERROR_SUCCESS) return result;
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  return ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&types), sizeof types);
}

// What the service control manager refused, in words for the errors an
// operator meets, with the number for every error.
std::string ServiceError(DWORD error) {
  switch (error) {
    case ERROR_SERVICE_EXISTS:
      return "the service pylix_exporter already exists (pylix_exporter remove, or an uninstall of "
             "the MSI, "
             "removes it)";
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return "the service pylix_exporter does not exist";
    case ERROR_ACCESS_DENIED:
      return "access denied: run it as an administrator";
    case ERROR_SERVICE_MARKED_FOR_DELETE:
      return "the service pylix_exporter is being removed: close what holds it open (the Services "
             "console) "
             "and try again";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
      return "not started by the service control manager (the service command is for it alone)";
    default:
      return "the service control manager refused";
  }
}

// "pylix_exporter: cannot install: the service ... already exists (CreateService: error 1073)"
int ServiceControlFailed(const char* action, const char* call) {
  // Taken before anything else here, since the printing may overwrite the thread's last error; for
  // the same reason callers come here straight from the failed call.
  const DWORD error = ::GetLastError();
  std::fprintf(stderr, "pylix_exporter: cannot %s: %s (%s: error %lu)\n", action,
               ServiceError(error).c_str(), call, error);
  return kFailed;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The quotes keep a path or argument with spaces in one piece: the argument --a=b c gives
// "C:\\dir\\pylix_exporter.exe" service "--a=b c".
std::wstring ServiceCommandLine(const Options& options) {
  std::wstring line = L"\"" + ProgramPath() + L"\" service";
  for (const std::string& argument : options.serveArguments)
    line += L" \"" + Widened(argument) + L"\"";
  return line;
}

// The running service's state, reported to the service control manager.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
Options g_serviceOptions;
// Written by ServiceMain before it reports the stop, and read by RunAsService once the dispatcher
// has returned.
int g_serviceStatus = kDone;

// `status`: the exporter's exit status, which a stopped service reports as
// its service-specific exit code (sc query: SERVICE_EXIT_CODE).
void ReportServiceState(DWORD state, int exitStatus = kDone) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // No control is accepted while starting or stopping, so the manager sends a stop only to a
  // service that has reported itself running.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  // Exit status 1 is reported as ERROR_SERVICE_SPECIFIC_ERROR with the specific code 1; status 0
  // as NO_ERROR, where the specific code is ignored.
  status.dwWin32ExitCode = exitStatus == kDone ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
  // Milliseconds: a pending state asks the manager for ten seconds of patience before the next
  // report.
  status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 10000 : 0;
  ::SetServiceStatus(g_statusHandle, &status);
}

// Runs on the dispatcher's thread and must return soon, so it only requests the stop; ServiceMain
// reports the stopped state when Serve has returned.
DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Reported before StopServing: the other way round, ServiceMain could report the stop first
      // and this pending state would then replace it.
      ReportServiceState(SERVICE_STOP_PENDING);
      StopServing();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_statusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName, OnServiceControl, nullptr);
  if (!g_statusHandle) return;
  ReportServiceState(SERVICE_START_PENDING);
  // Whatever ends the serving, the service manager hears that the service stopped, and why.
  try {
    // The service counts as running only when Serve calls back, so an address that cannot be bound
    // takes it from start pending straight to stopped.
    g_serviceStatus = Serve(g_serviceOptions, [] { ReportServiceState(SERVICE_RUNNING); });
  } catch (const std::exception& error) {
    ProcessLog().error("service stopped", {{"error", error.what()}});
    g_serviceStatus = kFailed;
  }
  // Comes last, as the process may end soon after the manager hears of the stop.
  ReportServiceState(SERVICE_STOPPED, g_serviceStatus);
}

}  // namespace

int InstallService(const Options& options) {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return ServiceControlFailed("install", "OpenSCManager");
  const std::wstring commandLine = ServiceCommandLine(options);
  // The null account name makes the service run as LocalSystem.
  UniqueServiceHandle service(
      ::CreateServiceW(manager.get(), kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return ServiceControlFailed("install", "CreateService");
  SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kServiceDescription)};
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
  // The service exists by now and can run without the event source, so a failure here is only a
  // warning and the install still succeeds.
  if (const LONG result = RegisterEventLogSource(); result != ERROR_SUCCESS) {
    std::fprintf(stderr,
                 "pylix_exporter: the Event Log's source pylix_exporter could not be registered, "
                 "error %ld; the service logs without its message texts\n",
                 result);
  }
  std::printf("pylix_exporter: service installed: %ls\n", commandLine.c_str());
  return kDone;
}

int RemoveService() {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceControlFailed("remove", "OpenSCManager");
  UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return ServiceControlFailed("remove", "OpenService");
  SERVICE_STATUS status{};
  // Fails for a service that is not running, which is then deleted without a wait.
  if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    // Waits at most 100 * 100 ms, ten seconds; the deletion goes ahead even if the service has not
    // stopped by then.
    for (int i = 0; i < 100 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
      ::Sleep(100);
      if (!::QueryServiceStatus(service.get(), &status)) break;
    }
  }
  // Only marks the service for deletion: it disappears once it has stopped and its last open
  // handle is closed.
  if (!::DeleteService(service.get())) return ServiceControlFailed("remove", "DeleteService");
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
  std::printf("pylix_exporter: service removed\n");
  return kDone;
}

int RunAsService(const Options& options) {
  g_serviceOptions = options;
  // The table takes a writable string, hence the copy; the array's size counts the terminating
  // null (14 characters + 1).
  wchar_t name[sizeof kServiceName / sizeof kServiceName[0]];
  std::wcscpy(name, kServiceName);
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped; started from a console, it fails at once with
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
  if (!::StartServiceCtrlDispatcherW(table)) {
    return ServiceControlFailed("run as a service", "StartServiceCtrlDispatcher");
  }
  return g_serviceStatus;
}

}  // namespace exporter
