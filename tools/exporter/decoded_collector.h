// Sensors, fans and CPU decoded with the simulated board's layouts, where the
// service's records have them.
#pragma once

#include <memory>

#include "tools/exporter/collector.h"

namespace exporter {

std::unique_ptr<BoardCollector> MakeDecodedCollector();

}  // namespace exporter
