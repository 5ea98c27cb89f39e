// pylix_reliability_client: one of several processes that load pylix.dll at
// the same moment. It waits for the named gate event, loads the DLL, reads
// the sensor records and exits 0 when it got them whole, 2 when pylix raised
// its failure, 1 for anything else.
//
//   pylix_reliability_client.exe GATE_NAME
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <vector>

#include "pylix.h"
#include "tests/support/memory/sentinels.h"

namespace {

using testing_support::kUntouched;

constexpr DWORD kGateTimeoutMs = 60000;

LONG CALLBACK ExitOnPylixFailure(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode != PYLIX_EXCEPTION_CODE) return EXCEPTION_CONTINUE_SEARCH;
  std::printf(
      "pylix raised: %s\n",
      reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]));
  std::fflush(stdout);
  ::ExitProcess(2);
}

using SensorRead = INT32(WINAPI*)(const char*, void*, INT32*);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  ::AddVectoredExceptionHandler(1, ExitOnPylixFailure);
  HANDLE gate = ::OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
  if (!gate || ::WaitForSingleObject(gate, kGateTimeoutMs) != WAIT_OBJECT_0) return 1;
  ::CloseHandle(gate);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  HMODULE library = ::LoadLibraryW(L"pylix.dll");
  if (!library) return 1;
  auto read = reinterpret_cast<SensorRead>(
      reinterpret_cast<void*>(::GetProcAddress(library, "SPAPI_SENSOR_GetData")));
  if (!read) return 1;
  INT32 count = 0;
  if (read("", nullptr, &count) != 1 || count <= 0) return 1;
  std::vector<unsigned char> records(static_cast<size_t>(count) * PYLIX_SENSOR_RECORD_SIZE,
                                     kUntouched);
  INT32 again = count;
  if (read("", records.data(), &again) != 1 || again != count) return 1;
  // Every record carries its name in its first bytes.
  for (INT32 i = 0; i < count; ++i) {
    if (records[static_cast<size_t>(i) * PYLIX_SENSOR_RECORD_SIZE] == kUntouched) return 1;
  }
  std::printf("client %lu: %d sensor records\n", ::GetCurrentProcessId(), count);
  ::CoUninitialize();
  return 0;
}
