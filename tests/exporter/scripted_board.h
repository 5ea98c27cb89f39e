// A small board with the simulated board's layouts, served by the recording
// fake in this process, so that the exporter's collectors read through the
// real pylix.dll and get the same answers every time; and what their tests
// compare the collectors' metrics with.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/caller/com_thread.h"
#include "tests/support/fake_provider/session.h"
#include "tools/exporter/snapshot.h"

namespace exporter_test {

// The fake registered and running as the service, answering as the board
// that scriptBoard() describes; COM on the calling thread.
class ScriptedBoard {
 public:
  ScriptedBoard();
  testing_support::FakeControl& fake() { return session_.control(); }
  // Every method answers as the board does (and the log starts anew).
  void scriptBoard();
  // `method` fails with `hr` from now on.
  void fail(const std::string& method, HRESULT hr);
  // The CPU record names `name` and has `cores` cores.
  void scriptCpu(const char* name, uint32_t cores);
  // Every name list holds `names`.
  void scriptNames(const std::vector<const char*>& names);
  // The fan records name `names`.
  void scriptFans(const std::vector<const char*>& names);
  // How many times `method` was called since its last count (or the last scriptBoard()).
  int callsOf(const std::string& method);

 private:
  testing_support::ComThread com_;
  testing_support::FakeProviderSession session_{testing_support::FakeVariant::InProcess};
  std::map<std::string, size_t> counted_;  // The log's length at each method's last count.
};

// The metrics of one collector's part of a snapshot; empty when it has none.
std::string PartText(const exporter::Snapshot& snapshot, const char* collector);

// Fails the test unless `actual` is `golden`, naming the first line that
// differs. The actual text goes to NAME.actual.inc in the test's folder, to
// copy over the golden file when the change is meant.
void ExpectGolden(const std::string& actual, const char* golden, const char* name);

}  // namespace exporter_test
