// systemid-licence: the sales team's licence tool. Makes the key pair,
// issues signed licences, verifies a licence on this computer (also on the
// customer's, for support) and shows a licence's fields.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "sysid/machine/reading.h"
#include "sysid/version.h"

namespace sysid::licence_tool {

// Exit statuses beyond the outcomes. `verify` exits with the outcome's value
// (0 to 10, see sysid/licence/outcomes.h); these are all above 10, so that a script
// can tell a refused command from a licence's outcome.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 64,       // the command line was not understood
  kExitRefused = 65,     // a value, a key or a passphrase was refused
  kExitNoInput = 66,     // a file could not be read
  kExitUnavailable = 69, // no ledger on this computer (and no --no-ledger)
  kExitSoftware = 70,    // the platform could not make, use or write a key
  kExitExists = 73,      // a file to be written exists already: nothing written
  kExitOutput = 74,      // the output could not be written
  kExitNoPermission = 77, // the licence server refused the token (401, 403)
};

// The exit status of `show` for a text that is not a well-formed licence
// (the MALFORMED outcome's value).
inline constexpr int kExitMalformed = 6;

inline constexpr std::string_view kVersionText = SYSTEMID_VERSION;

// Seconds since 1970-01-01 UTC.
using Clock = std::function<std::int64_t()>;

// Runs the program for `args` (without the program name; UTF-8). `source`
// is read by `verify` only, `now` gives the clock (Issued, and verify's
// default time). Files named in `args` are read and written for real.
int Run(std::span<const std::string_view> args, SystemSource& source, const Clock& now,
        std::ostream& out, std::ostream& err);

}  // namespace sysid::licence_tool
