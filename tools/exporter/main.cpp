// pylix_exporter: serves the board's readings through pylix.dll as
// Prometheus metrics on /metrics, as a console program or a Windows service.
// Run it with --help.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/exporter/build_info.h"
#include "tools/exporter/log.h"
#include "tools/exporter/options.h"
#include "tools/exporter/serve.h"
#include "tools/exporter/service.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD) {
  // Windows calls the handler on a thread of its own while main is inside Serve, so it does no
  // more than ask for the stop.
  exporter::StopServing();
  // TRUE marks the event as handled; otherwise the default handler would end the process.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  exporter::Options options;
  try {
    options = exporter::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const exporter::UsageError& error) {
    // The logger is not configured yet, so the complaint goes straight to stderr, whatever
    // --log.file says.
    std::fprintf(stderr, "pylix_exporter: %s\n(pylix_exporter --help tells more)\n",
                 error.message.c_str());
    return exporter::kUsage;
  }
  // Done before the switch, so that each command logs with the chosen level, format and output.
  exporter::SetProcessLogger(options.logLevel, options.logFormat, options.logOutput);
  try {
    switch (options.command) {
      case exporter::Command::Help:
        std::fputs(exporter::HelpText(), stdout);
        return exporter::kDone;
      case exporter::Command::Version:
        std::fputs(exporter::VersionText(exporter::ThisBuild()).c_str(), stdout);
        return exporter::kDone;
      case exporter::Command::Install:
        return exporter::InstallService(options);
      case exporter::Command::Remove:
        return exporter::RemoveService();
      case exporter::Command::Service:
        return exporter::RunAsService(options);
      case exporter::Command::Serve:
        ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
        return exporter::Serve(options, nullptr);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pylix_exporter: %s\n", error.what());
  }
  // Reached after an exception caught above; the commands return a status of their own.
  return exporter::kFailed;
}
