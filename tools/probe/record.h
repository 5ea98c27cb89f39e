// pylix_probe record: the board's answers into a recording file.
#pragma once

#include <windows.h>

#include <string>

#include "tools/probe/recorder.h"

namespace probe {

struct RecordOptions {
  std::string out;
  RecordPlan plan;
};

// Records the board into `options.out` and says on one line what it wrote.
// Returns the probe's exit status: 0 when every call answered (also when
// Ctrl-C ended the sampling early), 3 when a call failed or the provider
// stopped answering (the file keeps everything recorded), 1 when the file
// cannot be written.
int Record(const RecordOptions& options);

// When pylix could not even reach the provider: a recording that says so,
// without calls, at `path`. False when it cannot be written.
bool WriteUnreachableRecording(const std::string& path, DWORD hr, const std::string& why);

}  // namespace probe
