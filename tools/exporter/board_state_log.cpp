/*
 * Turns a stream of snapshots into log lines by comparing each one's failure with the state last
 * logged. Only a change gets past the debug line and replaces the stored state. One mutex covers
 * it all, so reads from different threads are compared and logged in turn.
 */
#include "tools/exporter/board_state_log.h"

#include <string>

#include "tools/exporter/text_format.h"

namespace exporter {
namespace {

// A log line may say more than a label.
constexpr size_t kLoggedMessageBytes = 1024;

}  // namespace

void BoardStateLog::Observe(const Snapshot& snapshot) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<PylixFailure>& now = snapshot.failure;
  log_.debug("read", {{"up", now ? "0" : "1"},
                      {"calls", std::to_string(snapshot.calls)},
                      {"seconds", FormatValue(snapshot.seconds)}});
  // The has_value comparison comes first, so failure_ is set whenever the last clause dereferences
  // it. A new message with the same kind and hr is no change.
  const bool changed = !observed_ || now.has_value() != failure_.has_value() ||
                       (now && (now->kind != failure_->kind || now->hr != failure_->hr));
  if (!changed) return;
  if (now) {
    log_.warn("board cannot be read",
              {{"kind", FailureKindName(now->kind)},
               {"hresult", HresultText(now->hr)},
               {"message", FailureMessageText(now->message, kLoggedMessageBytes)}});
  } else if (observed_) {
    log_.info("board readable again", {{"layouts_decoded", snapshot.layoutsDecoded ? "1" : "0"}});
  } else {
    log_.info("board read", {{"layouts_decoded", snapshot.layoutsDecoded ? "1" : "0"}});
  }
  observed_ = true;
  failure_ = now;
}

}  // namespace exporter
