// The same header from C++: the declarations keep C linkage, so the
// undecorated-name imports resolve.
#include <pylix.h>

#include <vector>

extern "C" int ReadFanCount() {
  INT32 count = 0;
  SPAPI_BREEZE_GetData(nullptr, &count);
  std::vector<unsigned char> records(static_cast<size_t>(count) * PYLIX_FAN_RECORD_SIZE);
  SPAPI_BREEZE_GetData(records.data(), &count);
  return count;
}
