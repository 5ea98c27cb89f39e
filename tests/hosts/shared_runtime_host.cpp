// A host built as most MinGW programs are: plain g++, the shared GCC runtime
// (libgcc_s, libstdc++) loaded before pylix.dll, which it imports. Calls on
// its main thread and on a thread of its own, N rounds each.
//   shared_runtime_host.exe [ROUNDS]
#include <thread>

#include "tests/hosts/host_calls.h"

int main(int argc, char** argv) {
  const int rounds = host::Count(argc, argv, 1, 3);
  const host::Exports exports{&SPAPI_SENSOR_GetStatus, &SPAPI_BREEZE_GetData};
  host::Com com;
  for (int round = 0; round < rounds; ++round) {
    host::Calls(exports);
    std::thread worker([&] {
      host::Com workerCom;
      host::Calls(exports);
    });
    worker.join();
  }
  std::printf("host: %d rounds\n", rounds);
  return host::kAllWell;
}
