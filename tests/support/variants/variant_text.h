// VARIANTs as short text, so that tests compare what crossed to the service
// as one readable string: "I4 2", "UI4& 7", "BSTR[4] abc\0", "UI1[3] 01 02 00";
// a null string is "BSTR null", an allocated empty one "BSTR[0] ".
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

std::string DescribeVariant(const VARIANT& value);

// The arguments of an invocation, slot 1 first, joined by "; ".
std::string DescribeArguments(const DISPPARAMS& params);

// Stores a byte array holding `bytes` in the VARIANT that `reply` refers to
// (a VT_BYREF | VT_VARIANT argument), as a service does for a block read.
void StoreReplyBytes(const VARIANT& reply, const std::vector<uint8_t>& bytes);

// `count` bytes 1, 2, 3, ... (wrapping), a recognisable block.
std::vector<uint8_t> PatternBytes(std::size_t count, uint8_t first = 1);

}  // namespace testing_support
