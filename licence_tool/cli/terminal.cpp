// The console: no terminal at all, or this process's own (per platform
// below).
#include "licence_tool/cli/terminal.h"

#include <cstdio>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "licence_tool/cli/files.h"

namespace sysid::licence_tool {
namespace {

class Nothing final : public Console {
 public:
  bool IsTerminal() override { return false; }
  bool ReadHidden(std::string_view, SecretString&) override { return false; }
  bool ReadLine(SecretString& line) override {
    line.Truncate(0);
    return true;
  }
};

Console* current = nullptr;

// Reads one line into `line`, a byte at a time from `next` (which gives 1
// and the byte, 0 at the end of the input, -1 when reading failed), without
// its line end (LF, or CR LF). False when reading failed or the line is
// longer than any input the tool takes.
template <typename Next>
bool ReadLineBytes(Next next, SecretString& line) {
  for (;;) {
    char c = 0;
    const int got = next(c);
    if (got < 0) return false;
    if (got == 0 || c == '\n') break;
    if (line.size() >= kMaxInputBytes) return false;
    line.PushBack(c);
  }
  if (!line.empty() && line.view().back() == '\r') line.Truncate(line.size() - 1);
  return true;
}

#ifdef _WIN32

class WindowsConsole final : public Console {
 public:
  bool IsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  }

  bool ReadHidden(std::string_view prompt, SecretString& answer) override {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    bool ok = GetConsoleMode(input, &mode) != 0;
    if (ok) {
      SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT |
                                ENABLE_PROCESSED_INPUT);
      const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
      const auto say = [output](std::string_view text) {
        DWORD done = 0;
        if (output != INVALID_HANDLE_VALUE) {
          WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        }
      };
      say(prompt);
      answer.Truncate(0);
      // Wide characters from the console, as UTF-8, one at a time.
      for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!ReadConsoleW(input, &c, 1, &read, nullptr) || read == 0) {
          ok = false;
          break;
        }
        if (c == L'\r') continue;
        if (c == L'\n') break;
        char utf8[4];
        const int n = WideCharToMultiByte(CP_UTF8, 0, &c, 1, utf8, sizeof utf8, nullptr, nullptr);
        if (n > 0) answer.Append(std::string_view(utf8, static_cast<std::size_t>(n)));
        Wipe(utf8, sizeof utf8);
        c = 0;
      }
      say("\r\n");
      SetConsoleMode(input, mode);
      if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    }
    CloseHandle(input);
    return ok;
  }

  bool ReadLine(SecretString& line) override {
    if (IsTerminal()) return ReadHidden("", line);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    line.Truncate(0);
    return ReadLineBytes(
        [input](char& c) {
          DWORD read = 0;
          // A pipe whose writer is gone has ended.
          if (!ReadFile(input, &c, 1, &read, nullptr)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
          }
          return read == 0 ? 0 : 1;
        },
        line);
  }
};

#else

class PosixConsole final : public Console {
 public:
  bool IsTerminal() override { return isatty(STDIN_FILENO) == 1; }

  bool ReadHidden(std::string_view prompt, SecretString& answer) override {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    termios saved{};
    bool ok = tcgetattr(tty, &saved) == 0;
    if (ok) {
      // An interrupt while the echo is off ends the read; the terminal is
      // put back and then the signal does what it would have done.
      constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
      struct sigaction caught {};
      caught.sa_handler = [](int signal) { interrupted = signal; };
      sigemptyset(&caught.sa_mask);
      struct sigaction previous[std::size(kSignals)];
      interrupted = 0;
      for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &caught, &previous[i]);
      }
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ICANON;
      ok = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
      if (ok) {
        Say(tty, prompt);
        answer.Truncate(0);
        ok = ReadUntilLineEnd(tty, answer, true);
        Say(tty, "\n");
        tcsetattr(tty, TCSAFLUSH, &saved);
      }
      for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
      }
      if (interrupted != 0) {
        close(tty);
        answer.Truncate(0);
        raise(interrupted);
        return false;
      }
    }
    close(tty);
    return ok;
  }

  bool ReadLine(SecretString& line) override {
    if (IsTerminal()) return ReadHidden("", line);
    line.Truncate(0);
    return ReadUntilLineEnd(STDIN_FILENO, line, false);
  }

 private:
  static inline volatile sig_atomic_t interrupted = 0;

  static void Say(int fd, std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one byte at a time, so that nothing after the line is taken from
  // the file. An interrupt ends it when `interruptible`.
  static bool ReadUntilLineEnd(int fd, SecretString& line, bool interruptible) {
    return ReadLineBytes(
        [fd, interruptible](char& c) {
          for (;;) {
            const ssize_t n = read(fd, &c, 1);
            if (n < 0 && errno == EINTR && !(interruptible && interrupted != 0)) continue;
            return n < 0 ? -1 : static_cast<int>(n);
          }
        },
        line);
  }
};

#endif

}  // namespace

Console& NoConsole() {
  static Nothing nothing;
  return nothing;
}

std::unique_ptr<Console> SystemConsole() {
#ifdef _WIN32
  return std::make_unique<WindowsConsole>();
#else
  return std::make_unique<PosixConsole>();
#endif
}

Console& CurrentConsole() { return current != nullptr ? *current : NoConsole(); }

ConsoleScope::ConsoleScope(Console& console) : previous_(current) { current = &console; }
ConsoleScope::~ConsoleScope() { current = previous_; }

}  // namespace sysid::licence_tool
