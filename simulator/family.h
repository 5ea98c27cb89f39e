// The shape of every family of the simulated board: a state, made with the
// method table and shared by every object and client thread that answers from
// it (as one board is after power-on), and a table of the methods that answer
// from that state, each with its argument count.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <mutex>

#include "automation/dispatch_object.h"
#include "automation/method_call.h"

namespace sim {

using automation::MethodCall;
using automation::MethodFailure;
using automation::MethodTable;

// The base of a family's state: the lock its methods run under.
struct FamilyState {
  std::mutex mutex;
};

template <typename State>
struct Method {
  const char* name;
  UINT argumentCount;
  void (State::*handler)(const MethodCall&);
};

// Adds each method to the table: the argument count is checked first, then
// every by-reference argument (so a malformed call fails before any state
// changes), and the handler runs under the state's lock.
template <typename State, std::size_t N>
void AddMethods(MethodTable& table, const std::shared_ptr<State>& state,
                const Method<State> (&methods)[N]) {
  for (const Method<State>& method : methods) {
    table.add(method.name, method.argumentCount, [state, method](MethodCall& call) {
      call.requireReferences();
      std::lock_guard<std::mutex> lock(state->mutex);
      (state.get()->*method.handler)(call);
    });
  }
}

}  // namespace sim
