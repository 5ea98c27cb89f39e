// The cost of a call: four representative exports against the same sequence
// made straight against Win32 and COM, the sequence every export must make
// (the two probes, CLSIDFromProgID and CoCreateInstance, the name lookup, one
// Invoke, the trace line through OutputDebugStringA, the copies the call needs,
// release). Both run in the same session, call for call alternately:
//   in process against the fake's DLL (which logs every invocation),
//   in process against a bare service (which does next to nothing),
//   out of process against the simulator, started through EXEPATH.
//
//   pylix_bench_calls.exe [--calls=2000] [--outproc-calls=500] [--skip-outproc=1]
//
// Prints, per export, the median of each, the ratio export / direct and the
// median of the paired differences.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bare_service.h"
#include "bench/bench_support.h"
#include "bench/direct_calls.h"
#include "provider/presence.h"
#include "pylix.h"
#include "tests/support/fake_provider/control.h"
#include "tests/support/fake_provider/identity.h"
#include "tests/support/process/start_process.h"

namespace {

using bench::Check;
using bench::DirectChimeInit;
using bench::DirectItemValue;
using bench::DirectSensorRead;
using bench::DirectSensorWrite;
using bench::Fail;
using bench::Median;
using bench::NowMicroseconds;

constexpr int32_t kSensorRecords = 14;  // As many as the simulator has.
constexpr UINT32 kItem = 0;

// ---- The comparison -----------------------------------------------------------

struct Pair {
  const char* name;
  std::function<int32_t()> exported;
  std::function<int32_t()> direct;
};

struct Figures {
  double exported, direct, difference;
};

// Alternates the two, swapping which goes first, and takes medians.
Figures Compare(const Pair& pair, int calls, const std::function<void(int)>& betweenCalls) {
  for (int warm = 0; warm < 20; ++warm) {
    if (pair.exported() != pair.direct()) Fail(std::string(pair.name) + ": the answers differ");
  }
  std::vector<double> exported, direct, differences;
  for (int call = 0; call < calls; ++call) {
    if (betweenCalls) betweenCalls(call);
    double timeExported = 0, timeDirect = 0;
    auto timeOf = [](const std::function<int32_t()>& work) {
      const double start = NowMicroseconds();
      work();
      return NowMicroseconds() - start;
    };
    if (call % 2 == 0) {
      timeExported = timeOf(pair.exported);
      timeDirect = timeOf(pair.direct);
    } else {
      timeDirect = timeOf(pair.direct);
      timeExported = timeOf(pair.exported);
    }
    exported.push_back(timeExported);
    direct.push_back(timeDirect);
    differences.push_back(timeExported - timeDirect);
  }
  return {Median(exported), Median(direct), Median(differences)};
}

void RunSection(const char* title, const std::vector<Pair>& pairs, int calls,
                const std::function<void(int)>& betweenCalls = nullptr) {
  std::printf("%s, %d calls of each, medians\n", title, calls);
  std::printf("  %-36s %10s %10s %8s %14s\n", "export", "pylix", "direct", "ratio", "paired diff");
  for (const Pair& pair : pairs) {
    const Figures figures = Compare(pair, calls, betweenCalls);
    std::printf("  %-36s %7.1f us %7.1f us %8.4f %+11.1f us\n", pair.name, figures.exported,
                figures.direct, figures.exported / figures.direct, figures.difference);
  }
}

// The four exports and their direct twins, on buffers of the caller's.
struct Caller {
  std::vector<uint8_t> records = std::vector<uint8_t>(kSensorRecords * PYLIX_SENSOR_RECORD_SIZE);
  INT32 count = 0;
  INT32 value = 0;

  std::vector<Pair> pairs() {
    return {
        {"ChimeInit (no-argument boolean)", [] { return ChimeInit(); },
         [] { return DirectChimeInit(); }},
        {"SPAPI_GetItemCurrentValue (by ref)",
         [this] { return SPAPI_GetItemCurrentValue(kItem, &value); },
         [this] { return DirectItemValue(kItem, &value); }},
        {"SPAPI_SENSOR_GetData (14 records)",
         [this] { return SPAPI_SENSOR_GetData("", records.data(), &count); },
         [this] { return DirectSensorRead("", records.data(), &count); }},
        {"SPAPI_SENSOR_SetData (14 records)",
         [this] { return SPAPI_SENSOR_SetData(records.data(), kSensorRecords); },
         [this] { return DirectSensorWrite(records.data(), kSensorRecords); }},
    };
  }
};

// How the fake's DLL answers; scripted again after each reset of its log.
void ScriptFake(testing_support::FakeControl& control) {
  testing_support::ScriptedAnswer read;
  read.result = testing_support::Variant::Int(1);
  read.references = {kSensorRecords};
  read.reply = std::vector<uint8_t>(kSensorRecords * PYLIX_SENSOR_RECORD_SIZE, 0x5A);
  control.script("iSENSOR_GetData", read);
  testing_support::ScriptedAnswer item;
  item.result = testing_support::Variant::Int(1);
  item.references = {1234};
  control.script("iGetItemData", item);
  testing_support::ScriptedAnswer chime;
  chime.result = testing_support::Variant::Bool(true);
  control.script("iChime_Init", chime);
  testing_support::ScriptedAnswer write;
  write.result = testing_support::Variant::Int(1);
  control.script("iSENSOR_SetData", write);
}

using testing_support::RunSimulator;

}  // namespace

int main(int argc, char** argv) {
  const int calls = static_cast<int>(bench::Option(argc, argv, "calls", 2000));
  const int outOfProcessCalls = static_cast<int>(bench::Option(argc, argv, "outproc-calls", 500));
  bench::ComApartment com;
  Caller caller;

  {
    // In process, the fake's DLL; its log is cut back every 200 calls.
    Check(testing_support::RegisterFakeProvider(
              testing_support::FakeVariant::InProcess,
              testing_support::BesideThisProgram(testing_support::kInProcessFileName)),
          "registering the fake's DLL");
    bench::ReadyProviderObjects ready;
    testing_support::FakeControl control(CLSCTX_INPROC_SERVER);
    ScriptFake(control);
    RunSection("in process, the fake's DLL", caller.pairs(), calls, [&](int call) {
      if (call % 200 == 0) {
        control.reset();
        ScriptFake(control);
      }
    });
    if (control.otherObjectsAlive() != 0) Fail("the fake's objects were not all released");
  }
  {
    bench::ReadyProviderObjects ready;
    bench::BareService service(kSensorRecords);
    bench::InProcessRegistration registration(service);
    RunSection("in process, a bare service", caller.pairs(), calls);
  }
  if (!bench::Option(argc, argv, "skip-outproc", 0)) {
    // Out of process, the simulator, which the first call starts from EXEPATH.
    if (RunSimulator(L"/regserver") != 0 || RunSimulator(L"/stop") != 0) {
      Fail("registering the simulator");
    }
    if (SPAPI_SENSOR_GetData("", caller.records.data(), &caller.count) != 1 ||
        caller.count != kSensorRecords) {
      Fail("the simulator's sensors");
    }
    RunSection("out of process, the simulator", caller.pairs(), outOfProcessCalls);
    RunSimulator(L"/stop");
  }
  return 0;
}
