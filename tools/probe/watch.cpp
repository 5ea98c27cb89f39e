#include "tools/probe/watch.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tools/probe/probe.h"
#include "win/owners.h"

namespace probe {

CtrlCStop::CtrlCStop() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (!event_) throw std::runtime_error("cannot create an event");
  s_event = event_.get();
  ::SetConsoleCtrlHandler(OnCtrl, TRUE);
}

CtrlCStop::~CtrlCStop() {
  ::SetConsoleCtrlHandler(OnCtrl, FALSE);
  s_event = nullptr;
}

bool CtrlCStop::requested(DWORD ms) const {
  return ::WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0;
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI CtrlCStop::OnCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  HANDLE event = s_event;
  // A second press goes on to the default handler, which ends the process:
  // a snapshot held up by a service that does not answer cannot hold it.
  if (!event || ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return FALSE;
  ::SetEvent(event);
  return TRUE;
}

HANDLE volatile CtrlCStop::s_event = nullptr;

namespace {

using win::UniqueHandle;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Draws each snapshot over the previous one on a console screen buffer. As a
// watch on a terminal does, a snapshot is cut to fit the window: lines one
// short of the buffer's width, so that none wraps, and rows one short of the
// window's height, so that the line break after the last one never scrolls.
// A snapshot then covers exactly as many rows as it has lines.
class ConsoleRedraw {
 public:
  explicit ConsoleRedraw(HANDLE console) : console_(console) {}

  void draw(const std::string& snapshot) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(console_, &info);
    const size_t width = std::max<SHORT>(info.dwSize.X, 2) - 1;
    const size_t height = std::max(info.srWindow.Bottom - info.srWindow.Top, 1);
    if (rows_ == 0) {
      origin_ = info.dwCursorPosition;
      if (origin_.X != 0) origin_ = {0, static_cast<SHORT>(origin_.Y + 1)};
    }
    ::SetConsoleCursorPosition(console_, origin_);
    std::vector<std::string> lines = Lines(snapshot);
    if (lines.size() > height) lines.resize(height);
    std::string text;
    for (const std::string& line : lines) {
      const std::string shown = line.substr(0, width);
      text += shown + std::string(width - shown.size(), ' ') + "\n";
    }
    DWORD done = 0;
    ::WriteConsoleA(console_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    ::GetConsoleScreenBufferInfo(console_, &info);
    // Blank the rows that a longer previous snapshot left below this one.
    if (rows_ > lines.size()) {
      ::FillConsoleOutputCharacterA(console_, ' ',
                                    static_cast<DWORD>((rows_ - lines.size()) * info.dwSize.X),
                                    info.dwCursorPosition, &done);
    }
    // A snapshot that reached the buffer's bottom scrolled it: follow it up.
    rows_ = lines.size();
    origin_ = {0, static_cast<SHORT>(std::max<long>(0, info.dwCursorPosition.Y - long(rows_)))};
  }

 private:
  HANDLE console_;
  COORD origin_{0, 0};
  size_t rows_ = 0;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

std::string Header(const std::string& title, uint32_t number, uint32_t intervalMs) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return Format(
      "pylix_probe watch: %s, snapshot %u at %02u:%02u:%02u, every %u ms (Ctrl-C ends)\n\n",
      title.c_str(), number, now.wHour, now.wMinute, now.wSecond, intervalMs);
}

std::string WithoutTrailingNewlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void Watch(const WatchPlan& plan, const std::string& title,
           const std::function<std::string()>& snapshot) {
  CtrlCStop stop;
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::unique_ptr<ConsoleRedraw> console;
  if (!plan.jsonLines && IsConsole(output)) console = std::make_unique<ConsoleRedraw>(output);

  for (uint32_t number = 1;; ++number) {
    const ULONGLONG started = ::GetTickCount64();
    if (plan.jsonLines) {
      std::printf("%s\n", snapshot().c_str());
    } else {
      const std::string header = Header(title, number, plan.intervalMs);
      const std::string text = header + snapshot();
      if (console) {
        console->draw(WithoutTrailingNewlines(text));
      } else {
        std::printf("%s%s\n", number > 1 ? "\n" : "", WithoutTrailingNewlines(text).c_str());
      }
    }
    std::fflush(stdout);
    if (plan.count && number == plan.count) return;
    const ULONGLONG spent = ::GetTickCount64() - started;
    if (stop.requested(spent < plan.intervalMs ? static_cast<DWORD>(plan.intervalMs - spent) : 0)) {
      std::fprintf(stderr, "pylix_probe: watch ended by Ctrl-C after %u snapshot%s\n", number,
                   number == 1 ? "" : "s");
      return;
    }
  }
}

}  // namespace probe
