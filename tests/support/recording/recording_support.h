// Recordings in tests: a board recorded in process as pylix_probe record
// records one, the calls of a recording, what a recorded call sent, and a
// call or a recording without what differs between two recordings of the
// same answers (when it was made, how long each call took).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recording/variant_json.h"
#include "tools/probe/recorder.h"

namespace testing_support {

using recording::Json;

// A new array of `type` with `bounds` (leftmost dimension first), its data
// the first `bytes` bytes at `data`: a value for a VARIANT a test records.
SAFEARRAY* SafeArrayOf(VARTYPE type, std::vector<SAFEARRAYBOUND> bounds, const void* data,
                       size_t bytes);

// A recording's file in the temporary folder, which the recorder makes;
// deleted afterwards.
class RecordingFile {
 public:
  RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  ~RecordingFile();

  const std::string& path() const { return path_; }
  bool exists() const;
  // What the file holds (empty when there is none).
  std::string text() const;

 private:
  std::string path_;
};

// Records `object` with the recorder's plan, one call after the other.
Json RecordObject(IDispatch* object, const probe::RecordPlan& plan);

// Every call of a recording: the calls made once, then each sample's.
std::vector<const Json*> RecordedCallsOf(const Json& recording);

// The call without its duration; the recording without its time, its
// outcome's duration and its samples' offsets and durations.
Json WithoutTiming(Json call);
Json RecordingWithoutTiming(Json recording);

// Whether two recordings hold the same answers (their timing aside): the
// members besides the calls, then call by call, each difference a failure
// of the calling test naming the call (at most a few).
void ExpectSameAnswers(const Json& got, const Json& expected);

// What slot `slot` (from 1) of a recorded call sent: its number (a BOOL's as
// 1 or 0), its text without the NUL that pylix counts.
int64_t SentNumber(const Json& call, size_t slot);
std::string SentText(const Json& call, size_t slot);

// The arguments of a recorded call as the recorder sends them again; the
// slots' kinds come from its method's shape.
std::vector<probe::Argument> RecorderArguments(const Json& call);

}  // namespace testing_support
