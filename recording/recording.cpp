/*
 * Creates, saves and loads recordings as JSON documents. Loading reads the whole file as text,
 * parses it and checks the header and the two lists, but leaves the calls inside them undecoded.
 * Saving goes through a temporary neighbour that is renamed over the target at the end. Loading
 * reports trouble by FormatError, saving by a false return and a message.
 */
#include "recording/recording.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace recording {

const char* PylixVersion() { return PYLIX_VERSION_TEXT; }

std::string UtcNow() {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  char text[32];
  // GetSystemTime gives UTC, which the trailing Z states. The usual text takes 20 characters and
  // fits the buffer.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

Json NewRecording() {
  // "calls" and "samples" are not set here, yet CheckRecording demands both, so a writer must add
  // them even when they are empty.
  Json recording = Json::object();
  recording["format"] = kFormatName;
  recording["formatVersion"] = kFormatVersion;
  recording["pylixVersion"] = PylixVersion();
  recording["recordedAt"] = UtcNow();
  return recording;
}

bool WriteRecording(const Json& recording, const std::string& path, std::string* error) {
  // Lies in the same directory as the target, so the final move is a rename. The block below
  // closes the stream first, since Windows does not rename a file that is open this way.
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot write " + partial;
      return false;
    }
    // Strings are UTF-8 already; anything beyond ASCII is escaped, so the
    // file reads the same in every code page.
    try {
      // The dump throws on a string that is not valid UTF-8; the catch turns that into the false
      // return.
      out << recording.dump(1, ' ', true) << '\n';
    } catch (const Json::exception& failure) {
      *error = std::string("cannot write the recording: ") + failure.what();
      return false;
    }
    // Pushes out buffered data so that a full disk shows in the stream's state before the old file
    // is replaced.
    out.flush();
    if (!out) {
      *error = "cannot write " + partial;
      return false;
    }
  }
  // The error code is read before the clean-up call, which could overwrite it.
  if (!::MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *error = "cannot replace " + path + " (error " + std::to_string(::GetLastError()) + ")";
    ::DeleteFileA(partial.c_str());
    return false;
  }
  return true;
}

void CheckRecording(const Json& recording) {
  if (!recording.is_object()) throw FormatError("not a recording: the document is not an object");
  if (!recording.contains("format") || recording["format"] != kFormatName) {
    throw FormatError(std::string("not a recording: \"format\" is not \"") + kFormatName + "\"");
  }
  // A missing version becomes a JSON null, which fails the integer test below and gives the same
  // message as one of the wrong type.
  const Json& version = recording.contains("formatVersion") ? recording["formatVersion"] : Json();
  if (!version.is_number_integer()) throw FormatError("\"formatVersion\" is missing");
  // With kFormatVersion at 1, a version of 2 is called newer and 0 no version.
  if (version.get<int64_t>() > kFormatVersion) {
    throw FormatError("format version " + std::to_string(version.get<int64_t>()) +
                      " is newer than this pylix reads (" + std::to_string(kFormatVersion) + ")");
  }
  if (version.get<int64_t>() < 1) throw FormatError("\"formatVersion\" is not a version");
  // Only the presence of the lists is checked here; an empty list passes.
  for (const char* list : {"calls", "samples"}) {
    if (!recording.contains(list) || !recording[list].is_array()) {
      throw FormatError(std::string("\"") + list + "\" is missing");
    }
  }
}

Json ParseRecording(const std::string& text) {
  Json recording;
  try {
    recording = Json::parse(text);
  } catch (const Json::parse_error& failure) {
    // The parser counts from 1 and stops one past the end of a file cut short.
    throw FormatError(failure.byte > text.size()
                          ? "not JSON: cut short (it ends at byte " + std::to_string(text.size()) +
                                ")"
                          : "not JSON: damaged at byte " + std::to_string(failure.byte) + " of " +
                                std::to_string(text.size()));
  }
  CheckRecording(recording);
  return recording;
}

Json ReadRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FormatError("the file cannot be read");
  std::stringstream text;
  // An empty file leaves the text empty, and parsing then reports it as cut short at byte 0.
  text << in.rdbuf();
  return ParseRecording(text.str());
}

}  // namespace recording
