// pylix_probe [FAMILY [COMMAND...]]: with no argument shows every family;
// with a family's name shows that family or runs its command.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "pylix.h"
#include "tools/probe/probe.h"

namespace {

struct Family {
  const char* name;
  void (*show)();
  void (*command)(const probe::Arguments&);  // Null: the family takes no command.
};

const Family kFamilies[] = {
    {"items", probe::ShowItems, probe::ItemCommand},
    {"sensors", probe::ShowSensors, probe::SensorCommand},
    {"fans", probe::ShowFans, probe::FanCommand},
    {"cpu", probe::ShowCpu, nullptr},
    {"oc", probe::ShowOc, probe::OcCommand},
    {"kick", probe::ShowKick, probe::KickCommand},
    {"features", probe::ShowFeatures, probe::FeatureCommand},
};

// pylix reports a failure as a structured exception: print it and leave.
LONG CALLBACK ReportPylixFailure(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode != PYLIX_EXCEPTION_CODE ||
      record.NumberParameters < PYLIX_EXCEPTION_PARAM_COUNT) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* message =
      reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  std::fflush(stdout);
  std::fprintf(
      stderr, "pylix: %s (HRESULT 0x%08lX)\n", message ? message : "(no message)",
      static_cast<unsigned long>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]));
  std::fflush(stderr);
  ::ExitProcess(3);
}

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "pylix_probe: %s\n", problem);
  std::fprintf(stderr, "usage: pylix_probe [FAMILY [COMMAND...]]; families:");
  for (const Family& family : kFamilies) std::fprintf(stderr, " %s", family.name);
  std::fprintf(stderr, "\n");
  return 2;
}

int Run(const probe::Arguments& arguments) {
  if (arguments.empty()) {
    for (const Family& family : kFamilies) family.show();
    return 0;
  }
  for (const Family& family : kFamilies) {
    if (arguments[0] != family.name) continue;
    if (arguments.size() == 1) {
      family.show();
    } else if (family.command) {
      family.command(probe::Arguments(arguments.begin() + 1, arguments.end()));
    } else {
      return Usage("this family takes no command");
    }
    return 0;
  }
  return Usage(("unknown family " + arguments[0]).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::AddVectoredExceptionHandler(1, ReportPylixFailure);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "pylix_probe: CoInitializeEx failed\n");
    return 1;
  }
  int status;
  try {
    status = Run(probe::Arguments(argv + 1, argv + argc));
  } catch (const probe::UsageError& error) {
    status = Usage(error.message.c_str());
  }
  ::CoUninitialize();
  return status;
}
