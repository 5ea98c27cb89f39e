// Serving /metrics until told to stop, as a console program or a service.
#pragma once

#include "tools/exporter/options.h"

namespace exporter {

enum ExitStatus : int {
  kDone = 0,
  kFailed = 1,  // Could not serve, or the service control manager refused.
  kUsage = 2,
};

// Reads the board and serves its metrics until StopServing(), or, with
// options.textfile, writes them to the file once or every interval until
// StopServing(). `ready` runs once the address is bound (the writing begins).
int Serve(const Options& options, void (*ready)());

// From any thread (a console control handler, the service's control handler).
void StopServing();

}  // namespace exporter
