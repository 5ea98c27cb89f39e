/*
 * Joins the exporter's compiled-in version and revision with the version of the loaded pylix.dll,
 * and renders them as text or as a gauge. ThisBuild makes the record once; the two writers only
 * format the record they are given.
 */
#include "tools/exporter/build_info.h"

#include <windows.h>

#include <vector>

namespace exporter {
namespace {

// The file version (major.minor.patch) of the module loaded as `name`.
std::string ModuleVersion(const wchar_t* name) {
  const HMODULE module = ::GetModuleHandleW(name);
  wchar_t path[MAX_PATH] = {};
  if (!module || !::GetModuleFileNameW(module, path, MAX_PATH)) return "unknown";
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
  std::vector<char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!size || !::GetFileVersionInfoW(path, 0, size, data.data()) ||
      !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
    return "unknown";
  }
  // Each DWORD packs two 16-bit parts: dwFileVersionMS 0x00010002 with dwFileVersionLS 0x00030004
  // gives "1.2.3", and the fourth part is dropped.
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
         "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace

const BuildInfo& ThisBuild() {
  // The first call fixes the result, so an "unknown" from before pylix.dll was loaded would stay
  // for the life of the process.
  static const BuildInfo build{PYLIX_EXPORTER_VERSION, PYLIX_EXPORTER_REVISION, ModuleVersion(L"pylix.dll")};
  return build;
}

std::string VersionText(const BuildInfo& build) {
  return "pylix_exporter, version " + build.version + " (revision: " + build.revision + ")\n  pylix.dll: " +
         build.pylixVersion + "\n";
}

void WriteBuildInfo(MetricWriter& out, const BuildInfo& build) {
  out.gauge("pylix_exporter_build_info",
            "Always 1: the exporter's version, the source revision it was built from, and the version of "
            "the pylix.dll it runs with.");
  out.sample({{"version", build.version}, {"revision", build.revision}, {"pylix_version", build.pylixVersion}},
             int64_t{1});
}

}  // namespace exporter
