// What the four feature sources share: argument checks that turn a malformed
// call into a failure HRESULT before any state changes, and the registration
// of handlers that run under their feature's lock. The features' words and
// records are in the public header pylix_simulated_board.h.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pylix_simulated_board.h"
#include "simulator/server/automation_server.h"

namespace features {

// Throws MethodFailure unless the call's arguments arrived in an array and
// every by-reference one refers to something.
void RequireReferences(const server::MethodCall& call);

// The variable behind a by-reference 32-bit integer argument.
ULONG& Variable(const server::MethodCall& call, UINT slot);

// Throws MethodFailure unless argument `slot` is the by-reference VARIANT in
// which a block goes back.
void RequireReply(const server::MethodCall& call, UINT slot);

// The first `size` bytes of a byte-array argument; a shorter array fails.
std::vector<uint8_t> Block(const server::MethodCall& call, UINT slot, std::size_t size);

// `bytes` cut or padded with zeros to `size`.
std::vector<uint8_t> Sized(std::vector<uint8_t> bytes, std::size_t size);

// The base of a feature's state, which is one per method table and shared by
// all its objects and threads: the lock its handlers run under.
struct FeatureState {
  std::mutex mutex;
};

template <typename Feature>
struct Method {
  const char* name;
  UINT argumentCount;
  void (Feature::*handler)(const server::MethodCall&);
};

// Adds each method of `feature` to the table with its argument count; the
// references are checked, then the handler runs under the feature's lock.
template <typename Feature, std::size_t N>
void AddMethods(server::MethodTable& table, const std::shared_ptr<Feature>& feature,
                const Method<Feature> (&methods)[N]) {
  for (const Method<Feature>& method : methods) {
    table.add(method.name, method.argumentCount, [feature, method](server::MethodCall& call) {
      RequireReferences(call);
      std::lock_guard<std::mutex> lock(feature->mutex);
      (feature.get()->*method.handler)(call);
    });
  }
}

}  // namespace features
