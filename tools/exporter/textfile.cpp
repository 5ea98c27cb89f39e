/*
 * Replaces a file's content by writing a temporary file beside it, flushing that to disk and
 * renaming it over the target. The temporary is opened without sharing, so its handle must be
 * closed before the rename, which happens when the writing helper returns. A failure in either
 * stage leads to the same exit, which deletes the temporary and returns false.
 */
#include "tools/exporter/textfile.h"

#include <windows.h>

#include "win/owners.h"

namespace exporter {
namespace {

std::string Failed(const char* what, DWORD error) {
  return std::string(what) + " failed, error " + std::to_string(error);
}

// Writes `text` to a new `path`, through to the disk.
bool WriteNewFile(const std::string& path, const std::string& text, std::string& error) {
  const HANDLE created = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    error = Failed("CreateFile", ::GetLastError());
    return false;
  }
  const win::UniqueHandle file(created);
  DWORD written = 0;
  if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    error = Failed("WriteFile", ::GetLastError());
    return false;
  }
  if (!::FlushFileBuffers(file.get())) {
    error = Failed("FlushFileBuffers", ::GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  // The process ID keeps two processes that write the same target off each other's temporary file.
  const std::string temporary = path + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
  if (WriteNewFile(temporary, text, error) &&
      ::MoveFileExA(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error.empty()) error = Failed("MoveFileEx", ::GetLastError());
  ::DeleteFileA(temporary.c_str());
  return false;
}

}  // namespace exporter
