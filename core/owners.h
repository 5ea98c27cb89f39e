// The library's owners: the shared ones of win/owners.h, and handles and
// registry keys that close through the seam, so that tests see every close.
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

using UniqueHandle = UniqueValue<HANDLE, CloseHandleThroughSeam>;
using UniqueHkey = UniqueValue<HKEY, CloseKeyThroughSeam>;

}  // namespace core
