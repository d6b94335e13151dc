/*
 * Turns the command line into one answer on the given streams and an exit status. Run matches the
 * arguments by their count and exact text, then prints the help or version text, one System Id, or
 * a table with a row per adapter list entry. Help and version return before the source is touched.
 * Refused arguments and an empty adapter list are reported on err. The state of out is not checked
 * here, so that is left to the caller.
 */
#include "app/cli.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "sysid/text.h"

namespace sysid::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: systemid [--list | --adapter N | --help | --version]\n"
    "\n"
    "Prints this computer's System Id, to be supplied to the vendor's sales team.\n"
    "\n"
    "  (no option)    the System Id when the computer has one physical network\n"
    "                 adapter; the --list table when it has several\n"
    "  --list         one line per adapter list entry: index, address, System Id\n"
    "                 (tab-separated); entry 0 is the computer name alone\n"
    "  --adapter N    the System Id of list entry N\n"
    "  --help         this text\n"
    "  --version      the program version\n"
    "\n"
    "Exit status: 0 success, 1 the System Id is SystemIdInvalid,\n"
    "2 no network adapters could be listed, 64 usage error,\n"
    "74 the output could not be written.\n";

// Any integer; one beyond the 64-bit range is clamped, still naming no entry.
std::optional<std::int64_t> ParseIndex(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // from_chars stops at the first character it cannot use, so "12x" and "+3" end short of last and
  // are refused. On overflow it still passes over all the digits, which lets the clamp below be
  // reached.
  if (end != last || text.empty()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

int Usage(std::ostream& err) {
  err << kUsage;
  return kExitUsage;
}

int PrintSystemId(std::int64_t index, SystemSource& source, std::ostream& out) {
  const std::u16string id = ComposeSystemId(index, source);
  out << ToUtf8(id) << '\n';
  // The text is printed either way; only the exit status sets an invalid Id apart.
  return id == kSystemIdInvalid ? kExitInvalid : kExitOk;
}

int PrintTable(const AdapterAddressList& adapters, SystemSource& source, std::ostream& out) {
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    out << i << '\t' << ToUtf8(adapters[i]) << '\t' << ToUtf8(ComposeSystemId(index, source))
        << '\n';
  }
  return kExitOk;
}

int NoAdapters(std::ostream& err) {
  err << ToUtf8(kNoAdaptersText) << '\n';
  return kExitNoAdapters;
}

}  // namespace

int Run(std::span<const std::string_view> args, SystemSource& source, std::ostream& out,
        std::ostream& err) {
  enum class Mode { kDecide, kList, kAdapter } mode = Mode::kDecide;
  std::int64_t index = 0;
  if (args.size() == 1 && args[0] == "--help") {
    out << kUsage;
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << kVersionText << '\n';
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--list") {
    mode = Mode::kList;
  } else if (args.size() == 2 && args[0] == "--adapter") {
    const std::optional<std::int64_t> parsed = ParseIndex(args[1]);
    if (!parsed) return Usage(err);
    mode = Mode::kAdapter;
    index = *parsed;
  } else if (!args.empty()) {
    return Usage(err);
  }

  // Answered without listing the adapters here, so an index that names no entry ends in
  // ComposeSystemId's answer, not in NoAdapters.
  if (mode == Mode::kAdapter) return PrintSystemId(index, source, out);

  AdapterAddressList adapters;
  ListAdapterAddresses(adapters, source);
  if (adapters.empty()) return NoAdapters(err);
  // Entry 0 is the computer name alone, so a list of two holds one adapter, at index 1. Three
  // entries or more get the table.
  if (mode == Mode::kDecide && adapters.size() <= 2) return PrintSystemId(1, source, out);
  return PrintTable(adapters, source, out);
}

}  // namespace sysid::cli
