// The exporter process's own memory, handles and CPU time.
#pragma once

#include "tools/exporter/text_format.h"

namespace exporter {

struct ProcessFigures {
  double residentBytes = 0;
  double privateBytes = 0;
  double handles = 0;
  double cpuSeconds = 0;
  double startTimeSeconds = 0;
};

ProcessFigures ReadProcessFigures();
void WriteProcess(MetricWriter& out, const ProcessFigures& process);

}  // namespace exporter
