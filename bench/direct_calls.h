// The sequence every export must make, written straight against Win32 and
// COM (the two probes, CLSIDFromProgID and CoCreateInstance, the name lookup,
// one Invoke, the trace line, the copies the call needs, release): what the
// benchmarks compare the exports with.
#pragma once

#include <windows.h>

#include <cstdint>

namespace bench {

// Stops the program when `hr` is a failure.
void Check(HRESULT hr, const char* what);

int32_t DirectChimeInit();
int32_t DirectItemValue(UINT32 item, INT32* value);
// Read: invoke, lock, copy, unlock, clear.
int32_t DirectSensorRead(const char* name, void* records, INT32* count);
// Write: create the n + 1 array, copy, invoke, destroy.
int32_t DirectSensorWrite(const void* records, INT32 count);

}  // namespace bench
