// The customer's request (what `systemid --request` prints) as `issue
// --request` reads it, and the warnings for an Id that names a computer
// name alone.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/licence/request.h"

namespace sysid::licence_tool {

// The fewest digits an adapter's System Id has: an address gives 12, a
// computer name of one character 2 more. An Id with fewer digits is the
// System Id of a computer name alone.
inline constexpr std::size_t kFewestAdapterIdDigits = 12 + 2;

// The request in the file `name` ("-": standard input), as it came by
// e-mail (quoted in a reply, any line ends). nullopt, with a message and
// the exit status in `code` (kExitNoInput: not readable; kExitRefused: no
// request), otherwise.
std::optional<request::Request> ReadRequest(std::string_view name, std::ostream& err, int& code);

// The line telling that the file `name` holds no request: `why` is what
// request::Read() said.
std::string RequestRefusal(std::string_view name, std::string_view why);

// The Ids to issue for: `typed` (from --id, in order), then every adapter
// Id of `request` not among them (by its digits), and its name-only Id too
// with `allowNameOnly`. Warns on `err` (and still issues) for a typed Id
// that is the request's name-only Id or has too few digits for an
// adapter's, unless `allowNameOnly`. nullopt, with a message and
// kExitRefused in `code`, when no Id is left.
std::optional<std::vector<std::string>> IdsToIssue(const std::vector<std::string>& typed,
                                                   const request::Request* request,
                                                   bool allowNameOnly, std::ostream& err,
                                                   int& code);

}  // namespace sysid::licence_tool
