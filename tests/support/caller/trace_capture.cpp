/*
 * Collects debug output that starts with "Inv(" from the exception OutputDebugStringA raises. The
 * handler receives no context of its own, so it finds the capture through the static active_,
 * which allows one capture at a time. It runs on the raising thread, hence the mutex around the
 * lines.
 */
#include "tests/support/caller/trace_capture.h"

#include <cstring>
#include <utility>

namespace testing_support {
namespace {

#ifndef DBG_PRINTEXCEPTION_C
constexpr DWORD DBG_PRINTEXCEPTION_C = 0x40010006;
#endif

constexpr char kTracePrefix[] = "Inv(";

}  // namespace

TraceCapture* TraceCapture::active_ = nullptr;

TraceCapture::TraceCapture() : handler_(::AddVectoredExceptionHandler(1, Handler)) {
  active_ = this;
}

TraceCapture::~TraceCapture() {
  ::RemoveVectoredExceptionHandler(handler_);
  active_ = nullptr;
}

LONG CALLBACK TraceCapture::Handler(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  TraceCapture* capture = active_;
  if (capture && record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
    // Parameter 0 is the text's length and parameter 1 its address.
    const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    if (text && std::strncmp(text, kTracePrefix, std::strlen(kTracePrefix)) == 0) {
      std::lock_guard<std::mutex> lock(capture->mutex_);
      capture->lines_.emplace_back(text);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;  // OutputDebugStringA handles its own exception.
}

std::vector<std::string> TraceCapture::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empties the list, so the next call returns only later lines.
  return std::exchange(lines_, {});
}

}  // namespace testing_support
