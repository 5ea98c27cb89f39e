// Copies between the caller's memory and the library's own that end, instead
// of crashing, when the caller's block is shorter than it claims.
#pragma once

#include <cstddef>

namespace core {

// Copies `bytes` bytes (rep movsb) and returns true; returns false when
// reading `source` or writing `destination` faults (an access violation, a
// guard page), after some of the bytes may have been copied. Only the copy
// itself is guarded: a vectored handler, registered for the copy's duration,
// resumes a fault on the copy's one instruction at the routine's failure exit.
// Throws std::bad_alloc when the handler cannot be registered.
bool GuardedCopy(void* destination, const void* source, std::size_t bytes);

}  // namespace core
