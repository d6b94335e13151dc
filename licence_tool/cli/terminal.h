// Where a passphrase comes from when no file gives it: the terminal, asked
// without echo, or the first line of standard input (--passphrase-file -).
// The commands reach these through the console in use, which the program
// sets (SystemConsole) and the tests replace, so that nothing but the
// program itself ever asks a real terminal.
#pragma once

#include <memory>
#include <string_view>

#include "sysid/crypto/secret.h"

namespace sysid::licence_tool {

class Console {
 public:
  virtual ~Console() = default;
  // Whether standard input is a terminal a person answers at.
  virtual bool IsTerminal() = 0;
  // Shows `prompt` on the terminal and reads one line from it without echo,
  // without its line end, into `answer`. False when there is no terminal or
  // it could not be read (its end, or an interrupt).
  virtual bool ReadHidden(std::string_view prompt, SecretString& answer) = 0;
  // The first line of standard input, without its line end, into `line`.
  // False when standard input could not be read.
  virtual bool ReadLine(SecretString& line) = 0;
};

// No terminal, and an empty standard input: what commands see unless a
// console is in use.
Console& NoConsole();

// This process's own terminal and standard input (Linux: termios on
// /dev/tty; Windows: the console without ENABLE_ECHO_INPUT).
std::unique_ptr<Console> SystemConsole();

// The console in use; NoConsole() unless a ConsoleScope lives.
Console& CurrentConsole();

// Makes `console` the one in use while it lives.
class ConsoleScope {
 public:
  explicit ConsoleScope(Console& console);
  ~ConsoleScope();
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  Console* previous_;
};

}  // namespace sysid::licence_tool
