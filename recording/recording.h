// A recording as a file: one JSON document (docs/recording.md gives its
// format), what it holds first, and how it is written and read back.
#pragma once

#include <string>

#include "recording/variant_json.h"

namespace recording {

inline constexpr char kFormatName[] = "pylix-recording";
inline constexpr int kFormatVersion = 1;

// pylix's version, as the build names it.
const char* PylixVersion();

// The members every recording starts with: format, formatVersion,
// pylixVersion and recordedAt (now, in UTC).
Json NewRecording();

// The current time in UTC as "2024-05-01T12:34:56Z".
std::string UtcNow();

// Writes `recording` to `path` (indented, one value a line), through a file
// beside it that replaces `path` once it is complete, so that a reader never
// sees half a recording. False with `error` set when it cannot.
bool WriteRecording(const Json& recording, const std::string& path, std::string* error);

// Reads and checks the recording at `path`: JSON, this format, a version this
// build reads. Throws FormatError naming what is wrong.
Json ReadRecording(const std::string& path);

// The same of a recording's text.
Json ParseRecording(const std::string& text);

// Checks a parsed document as ReadRecording does.
void CheckRecording(const Json& recording);

}  // namespace recording
