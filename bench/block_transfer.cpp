// Block transfer through the exports, beside plain memcpy of the same bytes
// in the same run: SPAPI_SENSOR_GetData and SPAPI_SENSOR_SetData with 100,000
// sensor records (13.6 MB) against an in-process service that costs next to
// nothing, so that the export's time is the library's work.
//
//   pylix_bench_blocks.exe [--records=100000] [--rounds=15]
//
// Prints the median of each, the ratios to one memcpy, what a write needs
// that a memcpy into warm memory does not (a new, zero-filled array), and the
// peak private bytes.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bare_service.h"
#include "pylix.h"
#include "tests/support/process_probes.h"

namespace {

using bench::Median;
using bench::NowMicroseconds;

double TimeOnce(const std::function<void()>& work) {
  const double start = NowMicroseconds();
  work();
  return NowMicroseconds() - start;
}

double Megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Row(const char* what, double microseconds, double reference) {
  std::printf("  %-50s %7.0f us  %5.2f x memcpy\n", what, microseconds, microseconds / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t records = static_cast<int32_t>(bench::Option(argc, argv, "records", 100000));
  const int rounds = static_cast<int>(bench::Option(argc, argv, "rounds", 15));
  const std::size_t bytes = static_cast<std::size_t>(records) * PYLIX_SENSOR_RECORD_SIZE;
  const std::size_t peakAtStart = reliability::PeakPrivateBytes();
  const std::size_t privateAtStart = reliability::PrivateBytes();

  bench::ComApartment com;
  bench::ReadyProviderObjects ready;
  bench::BareService service(records);
  service.sampleMemory();
  bench::InProcessRegistration registration(service);
  const LONG heldByCom = service.references();  // The registered class object.

  std::vector<uint8_t> destination(bytes, 0);
  std::vector<uint8_t> source(service.table());
  const std::size_t privateWithBlocks = reliability::PrivateBytes();
  std::vector<double> reads, readService, writes, copies, freshCopies, creates, destroys;
  std::vector<double> smallReads, smallReadService, smallWrites;
  for (int round = 0; round < rounds; ++round) {
    INT32 count = 0;
    reads.push_back(TimeOnce([&] { SPAPI_SENSOR_GetData("", destination.data(), &count); }));
    readService.push_back(service.takeServiceMicroseconds());
    if (count != records || destination != service.table()) {
      bench::Fail("the read copied other bytes (count " + std::to_string(count) + ")");
    }

    writes.push_back(TimeOnce([&] {
      if (SPAPI_SENSOR_SetData(source.data(), records) != 1) bench::Fail("the write was refused");
    }));
    service.takeServiceMicroseconds();

    // The same calls with one record: what a call costs whatever it copies.
    service.answerWith(1);
    smallReads.push_back(TimeOnce([&] { SPAPI_SENSOR_GetData("", destination.data(), &count); }));
    smallReadService.push_back(service.takeServiceMicroseconds());
    smallWrites.push_back(TimeOnce([&] { SPAPI_SENSOR_SetData(source.data(), 1); }));
    service.takeServiceMicroseconds();
    service.answerWith(records);

    copies.push_back(TimeOnce([&] { std::memcpy(destination.data(), source.data(), bytes); }));
    // A copy into memory that is new, as any copy into a new array is.
    uint8_t* fresh = static_cast<uint8_t*>(std::malloc(bytes));
    freshCopies.push_back(TimeOnce([&] { std::memcpy(fresh, source.data(), bytes); }));
    if (fresh[bytes / 2] != source[bytes / 2]) bench::Fail("the fresh copy");
    std::free(fresh);
    // The array a write sends (n + 1 elements, zero-filled by the system), and
    // destroying a filled one, as every read and write does.
    SAFEARRAYBOUND bound{static_cast<ULONG>(bytes + 1), 0};
    SAFEARRAY* array = nullptr;
    creates.push_back(TimeOnce([&] { array = ::SafeArrayCreate(VT_UI1, 1, &bound); }));
    std::memcpy(array->pvData, source.data(), bytes);
    destroys.push_back(TimeOnce([&] { ::SafeArrayDestroy(array); }));
  }
  if (!service.writesWhole()) bench::Fail("a write arrived cut short");
  if (service.references() != heldByCom) bench::Fail("the service object was not released");

  const double memcpyTime = Median(copies);
  const double create = Median(creates), destroy = Median(destroys);
  const double readWork = Median(reads) - Median(readService);
  const double smallRead = Median(smallReads) - Median(smallReadService);
  const double smallWrite = Median(smallWrites);
  std::printf("block transfer: %d sensor records, %.1f MB, %d rounds, medians\n", records,
              Megabytes(bytes), rounds);
  Row("memcpy into warm memory (the reference)", memcpyTime, memcpyTime);
  Row("memcpy into new memory", Median(freshCopies), memcpyTime);
  Row("SafeArrayCreate of n + 1 bytes (zero-filled)", create, memcpyTime);
  Row("SafeArrayDestroy of a filled array", destroy, memcpyTime);
  std::printf(" read\n");
  Row("SPAPI_SENSOR_GetData", Median(reads), memcpyTime);
  Row("  inside the service's Invoke (it makes the array)", Median(readService), memcpyTime);
  Row("  the library's work: export - service", readWork, memcpyTime);
  Row("  one record: the call's fixed cost", smallRead, memcpyTime);
  Row("  the copy: library's work - fixed cost - destroy", readWork - smallRead - destroy,
      memcpyTime);
  std::printf(" write\n");
  Row("SPAPI_SENSOR_SetData", Median(writes), memcpyTime);
  Row("  one record: the call's fixed cost", smallWrite, memcpyTime);
  Row("  the copy: export - fixed cost - create - destroy",
      Median(writes) - smallWrite - create - destroy, memcpyTime);
  std::printf(" private bytes\n");
  std::printf(
      "  %.1f MB before the run; %.1f MB with the caller's two blocks and the service's "
      "table (3 x %.1f MB)\n  %.1f MB at most inside a call (one array more); "
      "PeakPagefileUsage %.1f MB at the start, %.1f MB at the end\n",
      Megabytes(privateAtStart), Megabytes(privateWithBlocks), Megabytes(bytes),
      Megabytes(service.privateBytesInCalls()), Megabytes(peakAtStart),
      Megabytes(reliability::PeakPrivateBytes()));
  return 0;
}
