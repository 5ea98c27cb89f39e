// pylix_exporter's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/board_layouts.h"

namespace exporter {

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr uint16_t kDefaultPort = 9810;
constexpr unsigned kDefaultReadWaitMs = 5000;
constexpr unsigned kDefaultMaxRequests = 40;

enum class Command {
  Serve,    // As a console program, until Ctrl-C.
  Service,  // Started by the service control manager.
  Install,  // Installs the service with the options given.
  Remove,   // Stops and removes the service.
  Help,
};

struct Options {
  Command command = Command::Serve;
  std::string address = kDefaultAddress;
  uint16_t port = kDefaultPort;
  tools::Layouts layouts = tools::Layouts::Auto;
  unsigned readWaitMs = kDefaultReadWaitMs;
  unsigned maxRequests = kDefaultMaxRequests;  // Scrapes at once; 0: no cap.
  // The options as given, for the service's command line.
  std::vector<std::string> serveArguments;
};

// Thrown for a command line that is not understood.
struct UsageError {
  std::string message;
};

Options ParseOptions(const std::vector<std::string>& arguments);

const char* HelpText();

}  // namespace exporter
