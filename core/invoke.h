// Invoking one method of the service's automation object by name.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "core/owners.h"
#include "core/service_args.h"

namespace core {

// A method's result, freed when it goes out of scope.
class Result {
 public:
  explicit Result(UniqueVariant value) : value_(std::move(value)) {}

  // The result conversions; each throws the variant error when the result
  // does not convert. VT_EMPTY gives 0.
  int32_t asInt() const;
  uint32_t asUInt() const;
  // Exactly 1 or 0.
  int32_t asBool() const;

 private:
  UniqueVariant value_;
};

// The trace line written after every Invoke.
std::string TraceLine(DISPID dispid, HRESULT hr, VARTYPE resultType, UINT argErr);

// Looks `method` up, invokes it with `args`, writes the trace line and returns
// the result. Throws the automation error for a failing lookup or invocation.
Result InvokeServiceMethod(IDispatch* object, const char* method, ServiceArgs& args);

}  // namespace core
