// What this exporter is: its version, the source's revision it was built
// from, and the version of the pylix.dll it runs with; for --version and the
// pylix_exporter_build_info gauge.
#pragma once

#include <string>

#include "tools/exporter/text_format.h"

namespace exporter {

struct BuildInfo {
  std::string version;       // The project's version ("1.0.0").
  std::string revision;      // The source's git revision at configure time, or "unknown".
  std::string pylixVersion;  // The loaded pylix.dll's file version, or "unknown".
};

// This program's, the DLL's version read once.
const BuildInfo& ThisBuild();

// --version's text.
std::string VersionText(const BuildInfo& build);

void WriteBuildInfo(MetricWriter& out, const BuildInfo& build);

}  // namespace exporter
