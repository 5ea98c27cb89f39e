// The exporter's log, as the standard exporters write theirs: one line per
// event, logfmt or JSON, filtered by level, to stderr in the console and to
// the Windows Event Log as a service.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace exporter {

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };
enum class LogOutput { Stderr, EventLog };

// The event source that `install` registers and `remove` removes.
constexpr const wchar_t* kEventSourceName = L"pylix_exporter";

// Names as the command line spells them ("debug", "info", "warn", "error";
// "logfmt", "json"; "stderr", "eventlog"). Parse...: false for another name.
const char* LogLevelName(LogLevel level);
bool ParseLogLevel(const std::string& name, LogLevel* level);
bool ParseLogFormat(const std::string& name, LogFormat* format);
bool ParseLogOutput(const std::string& name, LogOutput* output);

// A line's fields after its message, in the order written; UTF-8 values.
using LogFields = std::vector<std::pair<const char*, std::string>>;

// One line without its line end: ts, level and msg first, then `fields`.
// logfmt quotes a value that is empty or holds a space, '=', '"' or a
// control character; JSON escapes as JSON wants.
std::string FormatLogLine(LogFormat format, const std::string& time, LogLevel level,
                          const std::string& message, const LogFields& fields);

class Logger {
 public:
  // Receives each line that passes the level, formatted, without its line end.
  using Sink = std::function<void(LogLevel level, const std::string& line)>;

  Logger(LogLevel threshold, LogFormat format, Sink sink);

  // From any thread; lines are written whole, one at a time.
  void log(LogLevel level, const std::string& message, const LogFields& fields = {});
  void debug(const std::string& message, const LogFields& fields = {}) {
    log(LogLevel::Debug, message, fields);
  }
  void info(const std::string& message, const LogFields& fields = {}) {
    log(LogLevel::Info, message, fields);
  }
  void warn(const std::string& message, const LogFields& fields = {}) {
    log(LogLevel::Warn, message, fields);
  }
  void error(const std::string& message, const LogFields& fields = {}) {
    log(LogLevel::Error, message, fields);
  }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The sink of `output`: stderr, or the Event Log under kEventSourceName
// (errors as errors, warnings as warnings, the rest as information).
Logger::Sink OutputSink(LogOutput output);

// The process's logger: until SetProcessLogger, info and above, logfmt, to stderr.
Logger& ProcessLog();
void SetProcessLogger(LogLevel threshold, LogFormat format, LogOutput output);

}  // namespace exporter
