// The library's trace lines as a debugger would see them.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// The library's trace lines ("Inv(...") on every thread while the capture
// lives, seen by a vectored handler as OutputDebugStringA raises them.
class TraceCapture {
 public:
  TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  ~TraceCapture();

  std::vector<std::string> take();

 private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers);
  static TraceCapture* active_;
  PVOID handler_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
