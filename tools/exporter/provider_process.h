// Which process the service provider is, seen from outside: pylix starts a
// provider anew when the last one went away, so two reads that both succeed
// may have talked to two processes, and the second's lists are read again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace exporter {

struct ProviderProcess {
  bool present = false;  // Its presence event exists (else pylix starts it at the next call).
  DWORD id = 0;          // 0: none found (or not present).
  uint64_t created = 0;  // Its creation time (FILETIME), against a reused id; 0 if unknown.

  bool operator==(const ProviderProcess& other) const {
    return present == other.present && id == other.id && created == other.created;
  }
  bool operator!=(const ProviderProcess& other) const { return !(*this == other); }
};

// The earliest started of the running processes whose image has the file
// name of `exePath` (the folder is not compared: a process's image path
// needs access that a service's process may not give); none when none runs.
ProviderProcess FindProcessOfImage(const std::string& exePath);

// Whether the service provider is present, and its process: the one of
// the executable that its registry value EXEPATH names (none when the value
// cannot be read, or when a launcher started a process of another name).
ProviderProcess FindProviderProcess();

}  // namespace exporter
