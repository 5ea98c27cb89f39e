// pylix_exporter as a Windows service: installed, removed, and run by the
// service control manager.
#pragma once

#include "tools/exporter/options.h"

namespace exporter {

// Creates the service "pylix_exporter", started automatically, whose command
// line serves with `options`.
int InstallService(const Options& options);
// Stops the service and deletes it.
int RemoveService();
// What the service control manager starts: serves until the service is stopped.
int RunAsService(const Options& options);

}  // namespace exporter
