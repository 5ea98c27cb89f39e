// The library's owners: the shared ones of win/owners.h, and handles,
// registry keys and mapped views that close through the seam, so that tests
// see every close.
#pragma once

#include <windows.h>

#include "core/win_api.h"
#include "win/owners.h"

namespace core {

using win::ComPtr;
using win::UniqueBstr;
using win::UniqueExcepInfo;
using win::UniqueSafeArray;
using win::UniqueValue;
using win::UniqueVariant;

inline void CloseHandleThroughSeam(HANDLE handle) { Win().CloseHandle(handle); }
inline void CloseKeyThroughSeam(HKEY key) { Win().RegCloseKey(key); }
inline void UnmapViewThroughSeam(void* view) { Win().UnmapViewOfFile(view); }

using UniqueHandle = UniqueValue<HANDLE, CloseHandleThroughSeam>;
using UniqueHkey = UniqueValue<HKEY, CloseKeyThroughSeam>;
using UniqueMappedView = UniqueValue<void*, UnmapViewThroughSeam>;

}  // namespace core
