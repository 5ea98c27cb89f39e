/*
 * Turns the command line into an Options record, or throws UsageError with a sentence for the
 * user. ParseOptions settles help and version first, then the command word, then walks over the
 * options, looks each one up in kValueOptions and lets its entry check and store the value. Each
 * accepted option is also kept as text in serveArguments, in the order given. A new option that
 * takes a value needs a table entry and a paragraph in HelpText; the loop stays as it is.
 */
#include "tools/exporter/options.h"

#include <cerrno>
#include <cstdlib>

namespace exporter {
namespace {

unsigned long ParseNumber(const std::string& option, const std::string& text, unsigned long low,
                          unsigned long high) {
  char* end = nullptr;
  // strtoul reports overflow through errno but does not clear it, so an old ERANGE would make a
  // good number look too large.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul alone is too lenient: it reads 80 from 80x, which the test of *end catches, returns 0
  // for empty text, and wraps -1 to a huge value. Both ends of the range are allowed.
  if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || value < low ||
      value > high) {
    throw UsageError{option + " takes a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  }
  return value;
}

// ADDRESS:PORT, [IPV6]:PORT or :PORT (the default address).
void ParseListen(const std::string& option, const std::string& text, Options& options) {
  // The last colon is the one before the port, since an IPv6 address has colons of its own:
  // [::1]:9810 splits into [::1] and 9810, and the brackets come off below. [::1] without a port
  // splits inside the brackets and is refused, as 1] is not a number.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    throw UsageError{option + " takes ADDRESS:PORT, not '" + text + "'"};
  std::string address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  // For :9810 the address part is empty and the default in options stays.
  if (!address.empty()) options.address = address;
  options.port =
      static_cast<uint16_t>(ParseNumber(option + "'s port", text.substr(colon + 1), 0, 65535));
}

template <typename Value>
void ParseNamed(bool (*parse)(const std::string&, Value*), const std::string& option,
                const char* names, const std::string& text, Value* value) {
  // Value is deduced from both the parser and the target, so a parser for one enum cannot be
  // paired with a field of another. names serves the message alone.
  if (!parse(text, value)) throw UsageError{option + " is " + names + ", not '" + text + "'"};
}

// A duration as Prometheus writes one: N, Nms, Ns or Nm (N alone: seconds), up to a day.
unsigned ParseDurationMs(const std::string& option, const std::string& text) {
  // For digits alone this is npos: number is then the whole text and the unit falls back to
  // seconds, so 15 gives 15000. 1.5s stops at the dot, which makes its unit .5s, and is refused.
  const size_t digits = text.find_first_not_of("0123456789");
  const std::string number = text.substr(0, digits);
  const std::string unit = digits == std::string::npos ? "s" : text.substr(digits);
  const unsigned long long scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : 0;
  // Eight digits at most keep the product far inside 64 bits: 99999999 minutes are 5999999940000
  // ms. The limit of a day below, 86400000 ms, then lets the result fit an unsigned.
  const bool wellFormed = scale != 0 && !number.empty() && number.size() <= 8;
  const unsigned long long ms = wellFormed ? std::strtoull(number.c_str(), nullptr, 10) * scale : 0;
  if (!wellFormed || ms > 24 * 3600 * 1000ULL) {
    throw UsageError{option + " takes a duration such as 500ms, 15s or 1m (up to a day), not '" +
                     text + "'"};
  }
  return static_cast<unsigned>(ms);
}

// A path of letters, digits and - . _ ~ /, starting with /: neither a query
// nor anything HTML or a shell would read otherwise; not one of the
// exporter's other pages.
void ParseTelemetryPath(const std::string& option, const std::string& text, Options& options) {
  // Two characters at least, since / alone is the landing page. LandingPage puts the path into
  // HTML unescaped and relies on this character list, so widening it affects that page too.
  const bool wellFormed =
      text.size() >= 2 && text.size() <= 200 && text[0] == '/' &&
      text.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/") ==
          std::string::npos;
  if (!wellFormed || text == "/status.json") {
    throw UsageError{option +
                     " takes a path such as /metrics (letters, digits, - . _ ~ /; not / or "
                     "/status.json), not '" +
                     text + "'"};
  }
  options.telemetryPath = text;
}

// Every option, named as the standard exporters name theirs; each takes a
// value. `alias`: the name an earlier version had, still taken.
struct ValueOption {
  const char* name;
  const char* alias;
  // option is the spelling the user typed, alias included, so that errors quote it. The lambdas
  // below capture nothing, which is what lets them convert to plain function pointers.
  void (*apply)(const std::string& option, const std::string& value, Options& options);
};

const ValueOption kValueOptions[] = {
    {"--web.listen-address", "--listen",
     [](const std::string& option, const std::string& value, Options& options) {
       ParseListen(option, value, options);
     }},
    {"--web.telemetry-path", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       ParseTelemetryPath(option, value, options);
     }},
    {"--readers", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       options.readers = ParseNumber(option, value, 1, kMaxReaders);
     }},
    {"--textfile", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       if (value.empty()) throw UsageError{option + " needs a file name"};
       options.textfile = value;
     }},
    {"--textfile.interval", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       options.textfileIntervalMs = ParseDurationMs(option, value);
     }},
    {"--web.max-requests", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       options.maxRequests = ParseNumber(option, value, 0, 10000);
     }},
    {"--layouts", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       ParseNamed(tools::ParseLayouts, option, "auto, simulated or raw", value, &options.layouts);
     }},
    {"--read-wait-ms", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       options.readWaitMs = ParseNumber(option, value, 1, 60000);
     }},
    {"--log.level", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       ParseNamed(ParseLogLevel, option, "debug, info, warn or error", value, &options.logLevel);
     }},
    {"--log.format", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       ParseNamed(ParseLogFormat, option, "logfmt or json", value, &options.logFormat);
     }},
    {"--log.file", nullptr,
     [](const std::string& option, const std::string& value, Options& options) {
       ParseNamed(ParseLogOutput, option, "stderr or eventlog", value, &options.logOutput);
     }},
};

const ValueOption* Find(const std::string& name) {
  for (const ValueOption& option : kValueOptions) {
    // alias is tested first because comparing a std::string with a null pointer is undefined.
    if (name == option.name || (option.alias && name == option.alias)) return &option;
  }
  return nullptr;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (const std::string& argument : arguments) {
    // Help wins wherever it stands, even beside a wrong option or in the place of an option's
    // value, as this loop runs before anything is checked.
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.command = Command::Help;
      return options;
    }
  }
  // Beside other arguments --version has no meaning of its own: --version install ends as an
  // unknown option.
  if (arguments.size() == 1 && arguments[0] == "--version") {
    options.command = Command::Version;
    return options;
  }
  size_t i = 0;
  // Only the first argument can be a command. A later bare word is either the value of the option
  // before it or refused as unexpected.
  if (!arguments.empty() && arguments[0].compare(0, 2, "--") != 0) {
    const std::string& word = arguments[0];
    if (word == "install") {
      options.command = Command::Install;
    } else if (word == "remove") {
      options.command = Command::Remove;
    } else if (word == "service") {
      options.command = Command::Service;
      // Set before the options are read, so that a --log.file among them still overrides it.
      options.logOutput = LogOutput::EventLog;  // A service has no console.
    } else {
      throw UsageError{"unknown command " + word};
    }
    i = 1;
  }
  for (; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    std::string value;
    // The first = splits, so a value may hold more of them.
    const size_t equals = option.find('=');
    const bool joined = option.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (joined) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    const ValueOption* known = Find(option);
    if (!known) {
      throw UsageError{(option.compare(0, 2, "--") == 0 ? "unknown option " : "unexpected ") +
                       option};
    }
    // Comes after the lookup, so remove with a misspelt option complains about the spelling.
    if (options.command == Command::Remove) throw UsageError{"remove takes no options"};
    if (!joined) {
      if (i + 1 == arguments.size()) throw UsageError{option + " needs a value"};
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again as an option.
      value = arguments[++i];
    }
    // apply throws on a bad value, so what is recorded below has passed its check. An option given
    // twice is applied and recorded twice, in order.
    known->apply(option, value, options);
    // The main name is stored even if the alias was typed, with the value as a separate element:
    // --listen=:9811 becomes --web.listen-address and :9811.
    options.serveArguments.push_back(known->name);
    options.serveArguments.push_back(value);
  }
  return options;
}

// The literals join into one constant string, so the pointer stays valid and the caller frees
// nothing. Names, defaults and limits are repeated here by hand; a change to kValueOptions has to
// be carried over.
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
         "  pylix_exporter --version\n"
         "\n"
         "Options:\n"
         "  --web.listen-address ADDRESS:PORT\n"
         "                          where to serve the metrics (default 127.0.0.1:9810;\n"
         "                          [::1]:PORT for IPv6, 0.0.0.0:PORT for every interface,\n"
         "                          localhost:PORT; port 0: one the system picks, named in\n"
         "                          the first line); also --listen\n"
         "  --web.telemetry-path PATH\n"
         "                          the path of the metrics (default /metrics)\n"

         "  --textfile FILE         write the metrics to FILE instead of serving them, for\n"
         "                          windows_exporter's textfile collector (FILE ending in\n"
         "                          .prom in its folder), replaced atomically; once, or\n"
         "  --textfile.interval DURATION\n"
         "                          every DURATION (500ms, 15s, 1m) until stopped\n"
         "  --layouts auto|simulated|raw\n"
         "                          decode sensors, fans and CPU with the simulated board's\n"
         "                          layouts: auto (default) when the CPU record names the\n"
         "                          simulator, simulated always, raw never\n"
         "  --readers N             threads a read spreads its pylix calls over, each with a\n"
         "                          COM apartment of its own (default 4, at most 16); 1:\n"
         "                          every call in turn on one thread\n"
         "  --read-wait-ms N        how long a scrape waits for the board's read (default\n"
         "                          5000); a read still running then goes on, and the scrape\n"
         "                          answers with pylix_up 0\n"
         "  --log.level debug|info|warn|error\n"
         "                          the least severe log lines written (default info)\n"
         "  --log.format logfmt|json\n"
         "                          how log lines are written (default logfmt)\n"
         "  --log.file stderr|eventlog\n"
         "                          where log lines go (default stderr; the service: the\n"
         "                          Windows Event Log, Application, source pylix_exporter)\n"
         "  --web.max-requests N    scrapes answered at once (default 40); one more is\n"
         "                          answered 503 at once; 0: no limit\n"
         "Each option is also taken as --option=VALUE.\n"
         "\n"
         "Exit status: 0 done, 1 could not serve (address in use, service control failed),\n"
         "2 the command line was not understood.\n";
}

}  // namespace exporter
