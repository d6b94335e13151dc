// The licence tool as the licence service's client: order add, order show,
// issue --order, revoke, transfer, ledger and revocations done by the
// service (systemid-licence --server URL --token-file FILE COMMAND ...),
// so that the private key stays on the server and no seller holds it.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "licence_tool/cli/tool.h"

namespace sysid::licence_tool::client {

// The environment variable that names the server when --server does not.
inline constexpr const char* kServerVariable = "SYSTEMID_SERVER";

// Whether `args` (the whole command line) is for a server: it starts with
// --server, --token-file or --server-ca, or `server` (SYSTEMID_SERVER) is
// set and the command is one the server does.
bool ForServer(std::span<const std::string_view> args, const char* server);

// Runs the command of `args` on the server; the exit status (tool.h): a
// refusal of the server's (409, 422, 404) 65 with its message; a token
// refused (401, 403) 77; no server, a TLS failure, a time-out 69.
int RemoteCommand(std::span<const std::string_view> args, const char* server, const Clock& now,
                  std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool::client
