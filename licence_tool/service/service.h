// The licence service's commands (Linux only), as the command line calls
// them: serve, and token new, which makes the tokens serve takes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

namespace sysid::licence_tool::service {

// serve --listen ADDRESS:PORT [--ledger FILE] [--tokens FILE]
//       [--key PRIVATE.pem [--passphrase-file FILE]]
//       [--tls-cert FILE --tls-key FILE] [--idle-timeout SECONDS]
//       [--activation-failures N/SECONDS]
// Serves until SIGTERM or SIGINT, logging to `err`, `now` the time licences
// are issued at; the exit status.
int ServeCommand(std::span<const std::string_view> args, const std::function<std::int64_t()>& now,
                 std::ostream& out, std::ostream& err);

// token new NAME ROLE (tokens.cpp).
int TokenCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool::service
