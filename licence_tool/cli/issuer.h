// Who issues: the name the ledger records with each licence, order and
// revocation.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "licence_tool/cli/options.h"

namespace sysid::licence_tool {

// --issuer TEXT, or by default USER@HOST: the login name of the user
// running the tool and the computer's host name (a part that cannot be
// found: the user's number, "uid-N", or "unknown-host"). nullopt, with the
// message, for an --issuer that is not one line of text.
std::optional<std::string> IssuerOf(const Options& options, std::ostream& err);

// The login name and host name alone, USER@HOST.
std::string DefaultIssuer();

}  // namespace sysid::licence_tool
