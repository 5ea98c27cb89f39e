// A board that answers from a recording (docs/recording.md): one more method
// table behind the automation kit's object, class factory and serve loop, in
// place of the simulated board.
//
// Reads: every recorded call is answered with its recorded reply (HRESULT,
// result, references after the call, exception, argument index). The calls
// made once answer the same every time; the sampled calls play the samples in
// rounds: the current sample answers each of its calls once (a call it holds
// n times, n times, in order), and a call that the current sample has already
// answered as often as it holds it begins the next round, in which the next
// sample is current; the last sample stays current for good. A call that the
// current sample lacks answers as the latest sample before it that holds it
// (else the first that does), and begins no round.
// A call the recording does not hold fails: DISP_E_MEMBERNOTFOUND for a
// method it never recorded, DISP_E_EXCEPTION "... is not in the recording"
// for other arguments.
// Writes: a block written (a change that sends records) is what every later
// read of that block answers: the blocks written, each over the ones before,
// lie over the recorded reply from its start (a count that goes with the
// records keeps as many whole records as it says). A change that sends no
// block is accepted and changes nothing. Both answer S_OK with the result
// I4 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "automation/dispatch_object.h"
#include "recording/variant_json.h"

namespace sim {

struct ReplayOptions {
  // Each read takes its recorded duration before it answers.
  bool timing = false;
  // How a read waits out its duration; Sleep when empty.
  std::function<void(uint32_t microseconds)> wait = {};
};

// The board of `recording`, which ReadRecording accepted. Throws
// recording::FormatError for one that cannot be replayed: a call that is not
// as the format says, a write among the calls, nothing to replay.
std::shared_ptr<const automation::MethodTable> ReplayedBoard(const recording::Json& recording,
                                                             const ReplayOptions& options);

// The board of the recording at `path`, read and checked; FormatError says
// what is wrong with the file.
std::shared_ptr<const automation::MethodTable> ReplayedBoardOf(const std::string& path,
                                                               const ReplayOptions& options);

}  // namespace sim
