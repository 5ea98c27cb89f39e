/*
 * Makes one recording of the board, writes it to a file and turns its outcome into one line of
 * text and an exit status. Record lets RecordBoard build the whole recording in memory, writes it
 * before looking at how it went, and then reads the counts and any stop back from the recording's
 * own "outcome" object. It tests for a stop first, then for failed calls, then reports success, so
 * the gravest result decides the line and the status. WriteUnreachableRecording fills in an
 * outcome of the same form by hand when no call was made.
 */
#include "tools/probe/record.h"

#include <cstdio>
#include <fstream>

#include "recording/recording.h"
#include "tools/probe/probe.h"
#include "tools/probe/watch.h"

namespace probe {
namespace {

// The exit statuses of the probe that a recording can end with.
constexpr int kRecorded = 0;
constexpr int kNotWritten = 1;
constexpr int kCallsFailed = 3;

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

uint64_t FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

// The first failed call of the recording, or null.
const recording::Json* FirstFailure(const recording::Json& recording) {
  auto inList = [](const recording::Json& calls) -> const recording::Json* {
    for (const recording::Json& call : calls) {
      // The loop variable is a reference, so this address points into the recording itself and
      // stays valid as long as the recording does.
      if (CallFailed(call)) return &call;
    }
    return nullptr;
  };
  // The calls made once come before every sample, so searching them first gives the earliest
  // failure in time.
  if (const recording::Json* found = inList(recording["calls"])) return found;
  for (const recording::Json& sample : recording["samples"]) {
    if (const recording::Json* found = inList(sample["calls"])) return found;
  }
  return nullptr;
}

}  // namespace

int Record(const RecordOptions& options) {
  CtrlCStop ctrlC;
  const recording::Json recording = RecordBoard(
      options.plan, RecordServiceCall, [&](DWORD waitMs) { return ctrlC.requested(waitMs); });
  std::string error;
  // The file is written before the outcome is examined, so a recording with failures is kept too.
  // Only a failed write returns before the calls are judged.
  if (!recording::WriteRecording(recording, options.out, &error)) {
    std::fprintf(stderr, "pylix_probe: record: %s\n", error.c_str());
    return kNotWritten;
  }
  const recording::Json& outcome = recording["outcome"];
  const uint64_t calls = outcome["calls"].get<uint64_t>();
  const uint64_t failed = outcome["failedCalls"].get<uint64_t>();
  const uint64_t samples = outcome["samplesRecorded"].get<uint64_t>();
  // The call that stopped the recording also counts in "failedCalls", so this test must come
  // before the one for failed calls.
  if (outcome.contains("stoppedAt")) {
    const recording::Json& at = outcome["stoppedAt"];
    std::fprintf(stderr,
                 "pylix_probe: record: the service provider stopped answering at %s: %s "
                 "(HRESULT %s); %s keeps the %s recorded, the failed one last\n",
                 at["method"].get<std::string>().c_str(), at["text"].get<std::string>().c_str(),
                 at["hresult"].get<std::string>().c_str(), options.out.c_str(),
                 Plural(calls, "call", "calls").c_str());
    return kCallsFailed;
  }
  if (failed > 0) {
    // Not null here: RecordBoard counts a failure only for a call that it also stores in "calls"
    // or in a sample.
    const recording::Json& first = *FirstFailure(recording);
    std::fprintf(stderr,
                 "pylix_probe: record: %s of %s failed, the first %s: %s (HRESULT %s); %s keeps "
                 "them as failed calls\n",
                 std::to_string(failed).c_str(), Plural(calls, "call", "calls").c_str(),
                 first["method"].get<std::string>().c_str(), FailureText(first).c_str(),
                 first["hresult"].get<std::string>().c_str(), options.out.c_str());
    return kCallsFailed;
  }
  // Stays empty unless Ctrl-C ended the sampling; after 3 of 10 rounds it reads ", Ctrl-C ended it
  // after 3 of 10 samples".
  const std::string interrupted = outcome.contains("interrupted")
                                      ? Format(", Ctrl-C ended it after %u of %u samples",
                                               static_cast<unsigned>(samples), options.plan.samples)
                                      : "";
  std::printf("pylix_probe: record: %s, %s, written to %s (%llu bytes, %.1f s%s)\n",
              Plural(calls, "call", "calls").c_str(), Plural(samples, "sample", "samples").c_str(),
              options.out.c_str(), static_cast<unsigned long long>(FileSize(options.out)),
              outcome["durationMs"].get<int64_t>() / 1000.0, interrupted.c_str());
  return kRecorded;
}

bool WriteUnreachableRecording(const std::string& path, DWORD hr, const std::string& why) {
  recording::Json recording = recording::NewRecording();
  // No method was called, so the method is null and the counts are 0; `why` takes the place of the
  // text that RecordBoard gets from FailureText.
  recording["outcome"] = {{"complete", false},
                          {"calls", 0},
                          {"failedCalls", 0},
                          {"samplesRecorded", 0},
                          {"stoppedAt",
                           {{"method", nullptr},
                            {"hresult", recording::HresultText(static_cast<HRESULT>(hr))},
                            {"text", why}}}};
  recording["calls"] = recording::Json::array();
  recording["samples"] = recording::Json::array();
  std::string error;
  return recording::WriteRecording(recording, path, &error);
}

}  // namespace probe
