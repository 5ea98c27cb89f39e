// pylix_exporter's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/board_layouts.h"
#include "tools/exporter/log.h"

namespace exporter {

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr uint16_t kDefaultPort = 9810;
constexpr unsigned kDefaultReadWaitMs = 5000;
constexpr unsigned kDefaultMaxRequests = 40;
constexpr const char* kDefaultTelemetryPath = "/metrics";
// Threads a read spreads its calls over: a steady read of the simulated board
// is 13 calls in 2 rounds, the most of them (10) in the second.
constexpr unsigned kDefaultReaders = 4;
constexpr unsigned kMaxReaders = 16;

enum class Command {
  Serve,    // As a console program, until Ctrl-C.
  Service,  // Started by the service control manager.
  Install,  // Installs the service with the options given.
  Remove,   // Stops and removes the service.
  Help,
  Version,  // Says the exporter's and pylix.dll's versions.
};

struct Options {
  Command command = Command::Serve;
  std::string address = kDefaultAddress;
  uint16_t port = kDefaultPort;
  std::string telemetryPath = kDefaultTelemetryPath;
  tools::Layouts layouts = tools::Layouts::Auto;
  unsigned readWaitMs = kDefaultReadWaitMs;
  unsigned readers = kDefaultReaders;
  LogLevel logLevel = LogLevel::Info;
  LogFormat logFormat = LogFormat::Logfmt;
  // Given, or by the command: the Event Log for the service, else stderr.
  LogOutput logOutput = LogOutput::Stderr;
  // Set: the exposition goes to this file instead of HTTP, once, or every
  // textfileIntervalMs when that is above 0.
  std::string textfile;
  unsigned textfileIntervalMs = 0;
  unsigned maxRequests = kDefaultMaxRequests;  // Scrapes at once; 0: no cap.
  // The options as given, for the service's command line.
  std::vector<std::string> serveArguments;
};

// Thrown for a command line that is not understood.
struct UsageError {
  std::string message;
};

// Takes each option as `--name VALUE` or `--name=VALUE`.
Options ParseOptions(const std::vector<std::string>& arguments);

const char* HelpText();

}  // namespace exporter
