// The service's name lists, data polling and single-item queries.
#include <cstring>
#include <vector>

#include "core/call.h"
#include "core/guarded_copy.h"
#include "pylix.h"

using namespace core;

namespace {

// Copies `count` names from the reply into the caller's buffers: each entry's
// text up to its first NUL, padded with NULs to the full entry size. The reply
// is copied out and unlocked first, and every buffer pointer is read and
// checked before the first one is written. The caller's table and buffers are
// reached only through guarded copies.
void CopyNames(Call& call, char** table, int32_t count) {
  const std::vector<char> block = call.readReplyBlock(BlockSize(count, PYLIX_NAME_ENTRY_SIZE));
  std::vector<char*> buffers(static_cast<size_t>(count));
  const uint32_t tableBytes = BlockSize(count, sizeof(char*));
  if (!GuardedCopy(buffers.data(), table, tableBytes))
    ThrowFaultingCallerMemory("name table", tableBytes);
  for (char* buffer : buffers) RequirePointer(buffer, "name buffer");
  for (int32_t i = 0; i < count; ++i) {
    char entry[PYLIX_NAME_ENTRY_SIZE] = {};
    const char* name = block.data() + static_cast<size_t>(i) * PYLIX_NAME_ENTRY_SIZE;
    std::memcpy(entry, name, strnlen(name, PYLIX_NAME_ENTRY_SIZE));
    if (!GuardedCopy(buffers[i], entry, sizeof entry)) {
      ThrowFaultingCallerMemory("name buffer", PYLIX_NAME_ENTRY_SIZE);
    }
  }
}

}  // namespace

INT32 WINAPI SPAPI_GENERAL_GetList(UINT32 listSelector, char*** nameTable, UINT32 /*reserved*/) {
  return Export([&](Call& call) {
    const int32_t count = call.invoke("iGetList", UI4{listSelector}, Reply{}, I4{0}).asInt();
    RequirePointer(nameTable, "name table variable");
    if (*nameTable) CopyNames(call, *nameTable, count);
    return count;
  });
}

INT32 WINAPI SPAPI_GENERAL_ActivateDataPolling(INT32 pollingSelector, PYLIX_BOOL8 activate) {
  return Export([&](Call& call) {
    return call.invoke("iActivateDataPolling", I4{pollingSelector}, Bool{activate}).asInt();
  });
}

INT32 WINAPI SPAPI_GetItemCurrentValue(UINT32 item, INT32* currentValue) {
  return Export([&](Call& call) {
    return call.invoke("iGetItemData", UI4{item}, RefI4{currentValue}).asInt();
  });
}

PYLIX_BOOL8 WINAPI SPAPI_CheckItemSupport(UINT32 item) {
  return Export([&](Call& call) {
    return static_cast<PYLIX_BOOL8>(call.invoke("iCheckItemSupport", UI4{item}).asBool());
  });
}
