// Block transfer: each export against the hand-written sequence that does the
// same (the probes, the object, the lookup, Invoke, the trace line, and for a
// write: create the n + 1 array, copy, invoke, destroy; for a read: invoke,
// lock, copy, unlock, clear), call for call alternately, at 1 KB, 64 KB, 1 MB
// and 13.6 MB of sensor records, against a service that costs next to
// nothing: in this process, and in a process of its own (this program with
// --serve, started by COM).
//
//   pylix_bench_blocks.exe [--records=N] [--rounds=15] [--skip-outproc=1]
//
// Prints, per size, the medians of each, the ratio export / hand-written and
// the median of the paired differences, then the process's memory peaks.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "automation/local_server.h"
#include "automation/registration.h"
#include "bench/bare_service.h"
#include "bench/bench_support.h"
#include "bench/direct_calls.h"
#include "provider/service_names.h"
#include "pylix.h"
#include "tests/support/memory/process_probes.h"
#include "win/owners.h"

namespace {

using bench::Fail;
using bench::Median;
using bench::NowMicroseconds;

// The block service's own class when it serves from a process of its own.
// {3B0E6F52-9D41-4C8A-B7E3-5A2F1C9D8E61}
constexpr CLSID kOutOfProcessClsid = {
    0x3b0e6f52, 0x9d41, 0x4c8a, {0xb7, 0xe3, 0x5a, 0x2f, 0x1c, 0x9d, 0x8e, 0x61}};
constexpr char kStopEventName[] = "PYLIX_BENCH_BLOCKS_STOP";
constexpr char kAliveMutexName[] = "PYLIX_BENCH_BLOCKS_ALIVE";
constexpr DWORD kStopTimeoutMs = 10000;

// 1 KB, 64 KB, 1 MB and 13.6 MB of 136-byte records.
constexpr int32_t kSizes[] = {8, 482, 7710, 100000};

double Megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

double TimeOnce(const std::function<void()>& work) {
  const double start = NowMicroseconds();
  work();
  return NowMicroseconds() - start;
}

struct Figures {
  double exported, direct, difference;
};

// Alternates the two, swapping which goes first, and takes medians.
Figures Compare(int rounds, const std::function<void()>& exported,
                const std::function<void()>& direct) {
  std::vector<double> exportTimes, directTimes, differences;
  for (int round = 0; round < rounds; ++round) {
    double e = 0, d = 0;
    if (round % 2 == 0) {
      e = TimeOnce(exported);
      d = TimeOnce(direct);
    } else {
      d = TimeOnce(direct);
      e = TimeOnce(exported);
    }
    exportTimes.push_back(e);
    directTimes.push_back(d);
    differences.push_back(e - d);
  }
  return {Median(exportTimes), Median(directTimes), Median(differences)};
}

void Row(const char* what, const Figures& figures) {
  std::printf(
      "  %-6s export %9.0f us   hand-written %9.0f us   ratio %5.2f   difference %+7.0f us\n", what,
      figures.exported, figures.direct, figures.exported / figures.direct, figures.difference);
}

// Reads and writes `records` records both ways; the service answers with
// `table` (its first records bytes).
void CompareAtSize(const char* where, int32_t records, int rounds,
                   const std::vector<uint8_t>& table) {
  const std::size_t bytes = static_cast<std::size_t>(records) * PYLIX_SENSOR_RECORD_SIZE;
  std::vector<uint8_t> destination(bytes, 0);
  const std::vector<uint8_t> expected(table.begin(), table.begin() + bytes);
  auto checkRead = [&](INT32 count, const char* how) {
    if (count != records || destination != expected) {
      Fail(std::string(how) + " read copied other bytes (count " + std::to_string(count) + ")");
    }
    std::memset(destination.data(), 0, bytes);
  };
  const Figures read = Compare(
      rounds,
      [&] {
        INT32 count = 0;
        SPAPI_SENSOR_GetData("", destination.data(), &count);
        checkRead(count, "the export's");
      },
      [&] {
        INT32 count = 0;
        bench::DirectSensorRead("", destination.data(), &count);
        checkRead(count, "the hand-written");
      });
  const Figures write = Compare(
      rounds,
      [&] {
        if (SPAPI_SENSOR_SetData(expected.data(), records) != 1) Fail("the export's write");
      },
      [&] {
        if (bench::DirectSensorWrite(expected.data(), records) != 1) Fail("the hand-written write");
      });
  std::printf("block transfer: %d sensor records (%.3f MB), %s, %d rounds, medians\n", records,
              Megabytes(bytes), where, rounds);
  Row("read", read);
  Row("write", write);
}

// --serve=N: the block service in a process of its own until the stop event.
int Serve(int32_t records) {
  win::UniqueHandle alive(::CreateMutexA(nullptr, TRUE, kAliveMutexName));
  win::UniqueHandle stop(::CreateEventA(nullptr, TRUE, FALSE, kStopEventName));
  if (!alive || !stop) return 1;
  win::ComApartment com;
  if (!com.ok()) return 1;
  bench::BareService service(records);
  return FAILED(automation::ServeLocal(kOutOfProcessClsid, static_cast<IClassFactory*>(&service),
                                       stop.get()))
             ? 1
             : 0;
}

// Stops the block service's process and waits until it is gone.
void StopServer() {
  win::UniqueHandle alive(::OpenMutexA(SYNCHRONIZE, FALSE, kAliveMutexName));
  win::UniqueHandle stop(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName));
  if (!alive || !stop) return;
  ::SetEvent(stop.get());
  if (::WaitForSingleObject(alive.get(), kStopTimeoutMs) == WAIT_TIMEOUT) {
    Fail("the block service did not stop");
  }
}

// Makes the service's ProgID start this program with --serve=records.
void RegisterServer(int32_t records) {
  const std::wstring path = automation::ModulePath();
  const std::wstring command = L"\"" + path + L"\" --serve=" + std::to_wstring(records);
  bench::Check(automation::RegisterClass(kOutOfProcessClsid, provider::kServiceProgId,
                                         automation::ServerKind::LocalServer, command),
               "registering the block service's process");
}

}  // namespace

int main(int argc, char** argv) {
  if (const uint64_t served = bench::Option(argc, argv, "serve", 0)) {
    return Serve(static_cast<int32_t>(served));
  }
  const int32_t chosen = static_cast<int32_t>(bench::Option(argc, argv, "records", 0));
  const int rounds = static_cast<int>(bench::Option(argc, argv, "rounds", 15));
  const bool outOfProcess = bench::Option(argc, argv, "skip-outproc", 0) == 0;
  std::vector<int32_t> sizes(std::begin(kSizes), std::end(kSizes));
  if (chosen > 0) sizes = {chosen};

  bench::ComApartment com;
  bench::ReadyProviderObjects ready;
  for (int32_t records : sizes) {
    bench::BareService service(records);
    {
      bench::InProcessRegistration registration(service);
      const LONG heldByCom = service.references();  // The registered class object.
      CompareAtSize("in process", records, rounds, service.table());
      if (!service.writesWhole()) Fail("a write arrived cut short");
      if (service.references() != heldByCom) Fail("the service object was not released");
    }
    if (outOfProcess) {
      RegisterServer(records);
      CompareAtSize("out of process", records, rounds, service.table());
      StopServer();
    }
  }
  std::printf(
      "memory: peak working set %.1f MB (a true peak); private bytes now %.1f MB "
      "(PeakPagefileUsage, which Wine reports as the current value, says %.1f MB)\n",
      Megabytes(testing_support::PeakWorkingSetBytes()), Megabytes(testing_support::PrivateBytes()),
      Megabytes(testing_support::PeakPrivateBytes()));
  return 0;
}
