/*
 * Turns log calls into single lines and hands them to stderr or the Windows Event Log. Logger::log
 * drops what is below the threshold, FormatLogLine builds the text through AppendField, and the
 * sink made by OutputSink writes it under a mutex that all copies of a logger share. One
 * process-wide logger sits behind ProcessLog and starts with defaults, so lines can be written
 * before SetProcessLogger puts in the configured one.
 */
#include "tools/exporter/log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "win/owners.h"

namespace exporter {
namespace {

struct Named {
  const char* name;
  int value;
};

// LogLevelName uses a level's number as the index here, so the entries have to stand in the order
// of the enum: Warn is 2 and kLevels[2] is warn. The other two tables are only searched by name.
const Named kLevels[] = {{"debug", int(LogLevel::Debug)},
                         {"info", int(LogLevel::Info)},
                         {"warn", int(LogLevel::Warn)},
                         {"error", int(LogLevel::Error)}};
const Named kFormats[] = {{"logfmt", int(LogFormat::Logfmt)}, {"json", int(LogFormat::Json)}};
const Named kOutputs[] = {{"stderr", int(LogOutput::Stderr)},
                          {"eventlog", int(LogOutput::EventLog)}};

// The match is exact, case included, and *value is left as it was when no name fits.
template <typename Enum, size_t N>
bool ParseNamed(const Named (&names)[N], const std::string& name, Enum* value) {
  for (const Named& entry : names) {
    if (name == entry.name) {
      *value = static_cast<Enum>(entry.value);
      return true;
    }
  }
  return false;
}

bool NeedsQuotes(const std::string& value) {
  if (value.empty()) return true;
  for (const unsigned char c : value) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7F) return true;
  }
  return false;
}

// Backslash, double quote and control characters escaped, as both formats take them.
std::string Escaped(const std::string& value) {
  std::string escaped;
  for (const unsigned char c : value) {
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (c < ' ' || c == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          escaped += code;
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

void AppendField(LogFormat format, std::string& line, const char* key, const std::string& value) {
  if (format == LogFormat::Json) {
    // An empty line means that this is the first field, so it gets the opening brace instead of a
    // comma; FormatLogLine adds the closing one. Keys are written unescaped and have to be plain
    // names.
    line += line.empty() ? "{\"" : ",\"";
    line += key;
    line += "\":\"" + Escaped(value) + "\"";
    return;
  }
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  line += NeedsQuotes(value) ? "\"" + Escaped(value) + "\"" : value;
}

// UTC, to the millisecond, as RFC 3339 writes it.
std::string Now() {
  SYSTEMTIME time;
  ::GetSystemTime(&time);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return text;
}

std::wstring Utf16(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  // The first call measures and the second fills. The length is passed, so no terminator is
  // counted; empty text gives 0 and an empty result.
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(wide > 0 ? wide : 0, L'\0');
  if (wide > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &text[0], wide);
  return text;
}

// The message table's one message ("%1"), which pylix_exporter.exe carries
// for the Event Log's viewers.
constexpr DWORD kEventLine = 1;

WORD EventType(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return EVENTLOG_ERROR_TYPE;
    case LogLevel::Warn:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_INFORMATION_TYPE;
  }
}

}  // namespace

const char* LogLevelName(LogLevel level) { return kLevels[static_cast<int>(level)].name; }
bool ParseLogLevel(const std::string& name, LogLevel* level) {
  return ParseNamed(kLevels, name, level);
}
bool ParseLogFormat(const std::string& name, LogFormat* format) {
  return ParseNamed(kFormats, name, format);
}
bool ParseLogOutput(const std::string& name, LogOutput* output) {
  return ParseNamed(kOutputs, name, output);
}

std::string FormatLogLine(LogFormat format, const std::string& time, LogLevel level,
                          const std::string& message, const LogFields& fields) {
  std::string line;
  AppendField(format, line, "ts", time);
  AppendField(format, line, "level", LogLevelName(level));
  AppendField(format, line, "msg", message);
  for (const auto& [key, value] : fields) AppendField(format, line, key, value);
  if (format == LogFormat::Json) line += '}';
  return line;
}

// Copies of a Logger point to the same Shared and so use one mutex. Threshold and format are set
// in the constructor and only read later, which is why log reads them without the lock.
struct Logger::Shared {
  LogLevel threshold;
  LogFormat format;
  Sink sink;
  std::mutex mutex;
};

Logger::Logger(LogLevel threshold, LogFormat format, Sink sink)
    : shared_(std::make_shared<Shared>()) {
  shared_->threshold = threshold;
  shared_->format = format;
  shared_->sink = std::move(sink);
}

void Logger::log(LogLevel level, const std::string& message, const LogFields& fields) {
  if (level < shared_->threshold) return;
  // Formatted before the lock is taken, so threads wait for each other only at the sink.
  const std::string line = FormatLogLine(shared_->format, Now(), level, message, fields);
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sink(level, line);
}

Logger::Sink OutputSink(LogOutput output) {
  if (output == LogOutput::Stderr) {
    return [](LogLevel, const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }
  // std::function needs something it can copy, so the handle sits in a shared_ptr and goes with
  // the last copy of the sink.
  auto source =
      std::make_shared<win::UniqueEventSource>(::RegisterEventSourceW(nullptr, kEventSourceName));
  return [source](LogLevel level, const std::string& line) {
    // Without an event source the line is dropped silently.
    if (!*source) return;
    const std::wstring text = Utf16(line);
    const wchar_t* strings[] = {text.c_str()};
    ::ReportEventW(source->get(), EventType(level), 0, kEventLine, nullptr, 1, 0, strings, nullptr);
  };
}

namespace {

Logger& ProcessLogger(Logger* replacement) {
  static Logger logger(LogLevel::Info, LogFormat::Logfmt, OutputSink(LogOutput::Stderr));
  // Assigns to the same object, so references handed out earlier use the new settings too. No lock
  // is taken here; main does this before it runs a command.
  if (replacement) logger = *replacement;
  return logger;
}

}  // namespace

Logger& ProcessLog() { return ProcessLogger(nullptr); }

void SetProcessLogger(LogLevel threshold, LogFormat format, LogOutput output) {
  Logger logger(threshold, format, OutputSink(output));
  ProcessLogger(&logger);
}

}  // namespace exporter
