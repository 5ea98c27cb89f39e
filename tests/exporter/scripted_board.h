// A small board with the simulated board's layouts, served by the recording
// fake in this process, so that the exporter's reads go through the real
// pylix.dll and give the same answers every time.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/e2e_support.h"

namespace exporter_test {

// The fake registered and running as the service, answering as the board
// below; COM on the calling thread. Method answers can be changed by a test
// through fake().
class ScriptedBoard {
 public:
  ScriptedBoard();
  fake::FakeControl& fake() { return session_.control(); }
  // Every method answers as the board does.
  void scriptBoard();
  // `method` fails with `hr` from now on.
  void fail(const std::string& method, HRESULT hr);

 private:
  e2e::ComThread com_;
  e2e::FakeProviderSession session_{fake::FakeVariant::InProcess};
};

// The first difference of two texts, by line, for a failure message.
std::string FirstDifference(const std::string& actual, const std::string& expected);

}  // namespace exporter_test
