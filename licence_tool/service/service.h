// The licence service's commands (Linux only), as the command line calls
// them: serve, and token new, which makes the tokens serve takes.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace sysid::licence_tool::service {

// serve --listen ADDRESS:PORT [--ledger FILE] [--tokens FILE]
//       [--tls-cert FILE --tls-key FILE] [--idle-timeout SECONDS]
// Serves until SIGTERM or SIGINT, logging to `err`; the exit status.
int ServeCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// token new NAME ROLE (tokens.cpp).
int TokenCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool::service
