/*
 * Runs a call under a structured exception catch and copies the parameters of an exception that
 * the filter accepts into a PylixFailure. The remaining functions turn its fields into text: the
 * kind as a fixed word, the HRESULT as hexadecimal, the message as bounded UTF-8. Nothing is kept
 * between calls.
 */
#include "tools/exporter/guarded_call.h"

#include <cstdio>

#include "pylix.h"
#include "tools/exporter/text_format.h"
#include "win/structured_exception.h"

namespace exporter {
namespace {

bool IsPylixFailure(const EXCEPTION_RECORD& record) {
  // The count check lets GuardedCall index the parameters without checking again.
  return record.ExceptionCode == PYLIX_EXCEPTION_CODE &&
         record.NumberParameters >= PYLIX_EXCEPTION_PARAM_COUNT;
}

}  // namespace

bool GuardedCall(void (*call)(void*), void* context, PylixFailure& failure) {
  win::StructuredException caught;
  if (win::CatchStructured(call, context, IsPylixFailure, caught)) return true;
  failure.kind = caught.parameters[PYLIX_EXCEPTION_PARAM_KIND];
  failure.hr = static_cast<DWORD>(caught.parameters[PYLIX_EXCEPTION_PARAM_HRESULT]);
  // The message stays valid until this thread calls into pylix again.
  const char* message =
      reinterpret_cast<const char*>(caught.parameters[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  // Assigning a null pointer to a std::string is undefined, so null becomes empty text.
  failure.message = message ? message : "";
  return false;
}

const char* FailureKindName(ULONG_PTR kind) {
  switch (kind) {
    case PYLIX_FAILURE_AUTOMATION:
      return "automation";
    case PYLIX_FAILURE_VARIANT:
      return "variant";
    case PYLIX_FAILURE_NOT_READY:
      return "not_ready";
    case PYLIX_FAILURE_CONTRACT:
      return "contract";
    case PYLIX_FAILURE_CONFIGURATION:
      return "configuration";
    case PYLIX_FAILURE_RESOURCE:
      return "resource";
    default:
      return "unknown";
  }
}

std::string HresultText(DWORD hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::string FailureMessageText(const std::string& message, size_t limit) {
  std::string text = Utf8FromCodePage(message);
  for (char& c : text) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and blank them.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = ' ';
  }
  if (text.size() <= limit) return text;
  const char ellipsis[] = "...";
  // A limit of 160 keeps at most 157 bytes before the dots.
  size_t cut = limit > 3 ? limit - 3 : 0;
  // Back to the first byte of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + ellipsis;
}

}  // namespace exporter
