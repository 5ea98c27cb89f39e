// Blocks of the COM task allocator alive in this process. Automation strings
// and arrays come from it, so with the string cache off (OANOCACHE=1 in the
// environment) a BSTR or SAFEARRAY that is never freed stays in this count.
#pragma once

namespace testing_support {

// Installs the allocator spy on first use; blocks allocated before that are
// not counted.
long LiveTaskAllocations();

// Whether OANOCACHE is set: without it freed strings linger in the cache and
// the count above overstates what is alive.
bool StringCacheOff();

}  // namespace testing_support
