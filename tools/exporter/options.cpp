#include "tools/exporter/options.h"

#include <cerrno>
#include <cstdlib>

namespace exporter {
namespace {

unsigned long ParseNumber(const std::string& option, const std::string& text, unsigned long low,
                          unsigned long high) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || value < low ||
      value > high) {
    throw UsageError{option + " takes a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  }
  return value;
}

// ADDRESS:PORT, [IPV6]:PORT or :PORT (the default address).
void ParseListen(const std::string& text, Options& options) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw UsageError{"--listen takes ADDRESS:PORT, not '" + text + "'"};
  std::string address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  if (!address.empty()) options.address = address;
  options.port = static_cast<uint16_t>(ParseNumber("--listen's port", text.substr(colon + 1), 0, 65535));
}

tools::Layouts ParseLayouts(const std::string& text) {
  tools::Layouts layouts = tools::Layouts::Auto;
  if (tools::ParseLayouts(text, &layouts)) return layouts;
  throw UsageError{"--layouts is auto, simulated or raw, not '" + text + "'"};
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.command = Command::Help;
      return options;
    }
  }
  size_t i = 0;
  if (!arguments.empty() && arguments[0].compare(0, 2, "--") != 0) {
    const std::string& word = arguments[0];
    if (word == "install") {
      options.command = Command::Install;
    } else if (word == "remove") {
      options.command = Command::Remove;
    } else if (word == "service") {
      options.command = Command::Service;
    } else {
      throw UsageError{"unknown command " + word};
    }
    i = 1;
  }
  for (; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option != "--listen" && option != "--layouts" && option != "--read-wait-ms" &&
        option != "--web.max-requests") {
      throw UsageError{(option.compare(0, 2, "--") == 0 ? "unknown option " : "unexpected ") + option};
    }
    if (options.command == Command::Remove) throw UsageError{"remove takes no options"};
    if (i + 1 == arguments.size()) throw UsageError{option + " needs a value"};
    const std::string& value = arguments[++i];
    if (option == "--listen") {
      ParseListen(value, options);
    } else if (option == "--layouts") {
      options.layouts = ParseLayouts(value);
    } else if (option == "--read-wait-ms") {
      options.readWaitMs = ParseNumber(option, value, 1, 60000);
    } else {
      options.maxRequests = ParseNumber(option, value, 0, 10000);
    }
    options.serveArguments.push_back(option);
    options.serveArguments.push_back(value);
  }
  return options;
}

const char* HelpText() {
  return "pylix_exporter: serves the board's readings through pylix.dll to Prometheus.\n"
         "\n"
         "Usage:\n"
         "  pylix_exporter [OPTIONS]           serve until Ctrl-C\n"
         "  pylix_exporter install [OPTIONS]   install the Windows service \"pylix_exporter\",\n"
         "                                     started automatically, serving with OPTIONS\n"
         "  pylix_exporter remove              stop and remove the service\n"
         "  pylix_exporter service [OPTIONS]   (how the service control manager starts it)\n"
         "  pylix_exporter --help\n"
         "\n"
         "Options:\n"
         "  --listen ADDRESS:PORT   where to serve /metrics (default 127.0.0.1:9810;\n"
         "                          [::1]:PORT for IPv6, 0.0.0.0:PORT for every interface;\n"
         "                          port 0: one the system picks, named in the first line)\n"
         "  --layouts auto|simulated|raw\n"
         "                          decode sensors, fans and CPU with the simulated board's\n"
         "                          layouts: auto (default) when the CPU record names the\n"
         "                          simulator, simulated always, raw never\n"
         "  --read-wait-ms N        how long a scrape waits for the board's read (default\n"
         "                          5000); a read still running then goes on, and the scrape\n"
         "                          answers with pylix_up 0\n"
         "  --web.max-requests N    scrapes answered at once (default 40); one more is\n"
         "                          answered 503 at once; 0: no limit\n"
         "\n"
         "Exit status: 0 done, 1 could not serve (address in use, service control failed),\n"
         "2 the command line was not understood.\n";
}

}  // namespace exporter
