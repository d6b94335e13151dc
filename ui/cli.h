// The systemid console program: the System Id for servers and scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

#include "sysid/machine/reading.h"
#include "sysid/version.h"

namespace sysid::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitInvalid = 1,     // the System Id printed is "SystemIdInvalid"; --check: no match
  kExitNoAdapters = 2,  // the adapter query failed
  kExitUsage = 64,      // the command line was not understood
  kExitOutput = 74,     // the output could not be written
};

inline constexpr std::string_view kVersionText = SYSTEMID_VERSION;

// Seconds since 1970-01-01 UTC.
using Clock = std::function<std::int64_t()>;

// Runs the program for `args` (without the program name), writing UTF-8 lines.
// `now` gives the day a request is made on (by default the system clock).
int Run(std::span<const std::string_view> args, SystemSource& source, std::ostream& out,
        std::ostream& err);
int Run(std::span<const std::string_view> args, SystemSource& source, std::ostream& out,
        std::ostream& err, const Clock& now);

}  // namespace sysid::cli
