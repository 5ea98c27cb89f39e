// A host that loads pylix.dll and the shared GCC runtime as plug-ins, in
// either order, and loads and frees pylix again and again.
//   plugin_host.exe before CYCLES   the runtime first, then CYCLES loads of pylix
//   plugin_host.exe after CYCLES    pylix first, a call, then the runtime, calls,
//                                   then CYCLES loads of pylix
// Each load makes the calls of host_calls.h.
#include "tests/hosts/host_calls.h"

namespace {

constexpr char kSharedRuntime[] = "libstdc++-6.dll";  // Brings the shared libgcc.

HMODULE Load(const char* name, host::Outcome failure) {
  HMODULE module = ::LoadLibraryA(name);
  if (!module) host::End(failure, name);
  return module;
}

void Free(HMODULE module) {
  if (!::FreeLibrary(module)) host::End(host::kLibraryNotFreed, "FreeLibrary failed");
}

void LoadCallFree(int cycles) {
  for (int cycle = 0; cycle < cycles; ++cycle) {
    HMODULE pylix = Load("pylix.dll", host::kLibraryNotLoaded);
    host::Calls(host::ExportsOf(pylix));
    Free(pylix);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return host::kUsage;
  const std::string order = argv[1];
  const int cycles = host::Count(argc, argv, 2, 3);
  host::Com com;
  if (order == "before") {
    Load(kSharedRuntime, host::kRuntimeNotLoaded);
  } else if (order == "after") {
    HMODULE pylix = Load("pylix.dll", host::kLibraryNotLoaded);
    host::Calls(host::ExportsOf(pylix));
    Load(kSharedRuntime, host::kRuntimeNotLoaded);
    host::Calls(host::ExportsOf(pylix));
    Free(pylix);
  } else {
    return host::kUsage;
  }
  LoadCallFree(cycles);
  std::printf("host: runtime %s, %d cycles\n", order.c_str(), cycles);
  return host::kAllWell;
}
