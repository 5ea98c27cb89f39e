// Copies between the caller's memory and the library's own that end, instead
// of crashing, when the caller's block is shorter than it claims.
#pragma once

#include <cstddef>

namespace core {

// Copies `bytes` bytes (rep movsb) and returns true; returns false when
// reading `source` or writing `destination` faults, after some of the bytes
// may have been copied. Only the copy itself is guarded, by a handler of the
// copy routine's own frame (on x86 a record on the thread's exception chain
// for the copy's duration, on x86-64 the routine's unwind data): the host's
// vectored handlers see every fault first, and only an access violation or
// in-page error that none of them resolved ends the copy. A guard page that
// nothing resolved is guarded again before the copy fails, so that a host's
// watcher or another thread's stack keeps it.
bool GuardedCopy(void* destination, const void* source, std::size_t bytes);

}  // namespace core
