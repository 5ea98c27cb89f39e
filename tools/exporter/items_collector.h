// Lists and items: what every service provider gives without knowing its
// record layouts (the name lists, the items' support and values, the sensor
// status word).
#pragma once

#include <memory>

#include "tools/exporter/collector.h"

namespace exporter {

std::unique_ptr<BoardCollector> MakeItemsCollector();

}  // namespace exporter
