// pylix_exporter: serves the board's readings through pylix.dll as
// Prometheus metrics on /metrics, as a console program or a Windows service.
// Run it with --help.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "tools/exporter/exposition.h"
#include "tools/exporter/http_server.h"
#include "tools/exporter/options.h"
#include "tools/exporter/process_figures.h"
#include "tools/exporter/reader.h"
#include "win/owners.h"

namespace {

using exporter::Options;

enum ExitStatus : int {
  kDone = 0,
  kFailed = 1,  // Could not serve, or the service control manager refused.
  kUsage = 2,
};

const wchar_t kServiceName[] = L"pylix_exporter";
const wchar_t kServiceDisplayName[] = L"pylix exporter";
const wchar_t kServiceDescription[] =
    L"Serves the board's readings through pylix.dll as Prometheus metrics.";

// The server that Ctrl-C or the service's stop request ends.
std::atomic<exporter::MetricsServer*> g_server{nullptr};

void StopServing() {
  if (exporter::MetricsServer* server = g_server.load()) server->Stop();
}

std::string ScrapeAnswer(exporter::Reader& reader, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  const exporter::Reader::Outcome outcome = reader.Scrape(wait);
  exporter::Health health;
  health.reading = outcome.reading.get();
  health.readInProgress = outcome.readInProgress;
  health.readsTotal = outcome.readsTotal;
  health.readFailuresTotal = outcome.readFailuresTotal;
  health.lastReadSeconds = outcome.lastReadSeconds;
  health.lastReadCalls = outcome.lastReadCalls;
  const exporter::ProcessFigures process = exporter::MeasureProcess();
  health.scrapeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return exporter::RenderMetrics(health, process);
}

// Serves until StopServing(). `ready` runs once the address is bound.
int Serve(const Options& options, void (*ready)()) {
  exporter::Reader reader(options.layouts);
  const std::chrono::milliseconds wait(options.readWaitMs);
  try {
    exporter::MetricsServer server(
        options.address, options.port, [&reader, wait] { return ScrapeAnswer(reader, wait); },
        exporter::ServerLimits{});
    g_server = &server;
    std::fprintf(stderr, "pylix_exporter: serving http://%s%s%s:%u/metrics\n",
                 options.address.find(':') != std::string::npos ? "[" : "", options.address.c_str(),
                 options.address.find(':') != std::string::npos ? "]" : "", server.port());
    std::fflush(stderr);
    if (ready) ready();
    server.Run();
    g_server = nullptr;
  } catch (const std::system_error& error) {
    g_server = nullptr;
    std::fprintf(stderr, "pylix_exporter: cannot serve at %s port %u: %s\n", options.address.c_str(),
                 options.port, error.what());
    return kFailed;
  }
  return kDone;
}

// --- Console ----------------------------------------------------------------------

BOOL WINAPI OnConsoleControl(DWORD) {
  StopServing();
  return TRUE;
}

// --- Service ----------------------------------------------------------------------

using win::UniqueServiceHandle;

int ServiceControlFailed(const char* what) {
  std::fprintf(stderr, "pylix_exporter: %s failed, error %lu\n", what, ::GetLastError());
  return kFailed;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ServiceCommandLine(const Options& options) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(path) + L"\" service";
  for (const std::string& argument : options.serveArguments) line += L" \"" + Widened(argument) + L"\"";
  return line;
}

int Install(const Options& options) {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return ServiceControlFailed("OpenSCManager");
  const std::wstring commandLine = ServiceCommandLine(options);
  UniqueServiceHandle service(::CreateServiceW(manager.get(), kServiceName, kServiceDisplayName,
                                               SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               commandLine.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr));
  if (!service) return ServiceControlFailed("CreateService");
  SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kServiceDescription)};
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
  std::printf("pylix_exporter: service installed: %ls\n", commandLine.c_str());
  return kDone;
}

int Remove() {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceControlFailed("OpenSCManager");
  UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return ServiceControlFailed("OpenService");
  SERVICE_STATUS status{};
  if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    for (int i = 0; i < 100 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
      ::Sleep(100);
      if (!::QueryServiceStatus(service.get(), &status)) break;
    }
  }
  if (!::DeleteService(service.get())) return ServiceControlFailed("DeleteService");
  std::printf("pylix_exporter: service removed\n");
  return kDone;
}

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
Options g_serviceOptions;
int g_serviceStatus = kDone;

void ReportServiceState(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 10000 : 0;
  ::SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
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
  g_serviceStatus = Serve(g_serviceOptions, [] { ReportServiceState(SERVICE_RUNNING); });
  ReportServiceState(SERVICE_STOPPED, g_serviceStatus == kDone ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

int RunAsService(const Options& options) {
  g_serviceOptions = options;
  wchar_t name[sizeof kServiceName / sizeof kServiceName[0]];
  std::wcscpy(name, kServiceName);
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) return ServiceControlFailed("StartServiceCtrlDispatcher");
  return g_serviceStatus;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = exporter::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const exporter::UsageError& error) {
    std::fprintf(stderr, "pylix_exporter: %s\n(pylix_exporter --help tells more)\n",
                 error.message.c_str());
    return kUsage;
  }
  try {
    switch (options.command) {
      case exporter::Command::Help:
        std::fputs(exporter::HelpText(), stdout);
        return kDone;
      case exporter::Command::Install:
        return Install(options);
      case exporter::Command::Remove:
        return Remove();
      case exporter::Command::Service:
        return RunAsService(options);
      case exporter::Command::Serve:
        ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
        return Serve(options, nullptr);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pylix_exporter: %s\n", error.what());
  }
  return kFailed;
}
