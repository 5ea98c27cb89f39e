// The exporter's own memory, handles and CPU time, for its process metrics.
#pragma once

#include "tools/exporter/exposition.h"

namespace exporter {

ProcessFigures MeasureProcess();

}  // namespace exporter
