// What a leak leaves behind in this process: handles and committed memory.
#pragma once

#include <windows.h>

#include <cstddef>

namespace testing_support {

// Open handles, found by probing every value from 4 to 0x4000 with
// GetHandleInformation (Wine's GetProcessHandleCount reports 0).
int OpenHandleCount();

// Private committed bytes now, and the most there ever were.
// NOTE: under Wine the peak (PeakPagefileUsage) is the current value.
std::size_t PrivateBytes();
std::size_t PeakPrivateBytes();
// The most physical memory the process ever used (a true peak under Wine).
std::size_t PeakWorkingSetBytes();

}  // namespace testing_support
