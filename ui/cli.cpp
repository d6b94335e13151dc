#include "ui/cli.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sysid/licence/calendar.h"
#include "sysid/licence/request.h"
#include "sysid/id/text.h"
#include "ui/adapter_choice.h"

namespace sysid::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: systemid [--list [--json] | --request [--json] | --adapter N | --check ID |\n"
    "                 --help | --version]\n"
    "\n"
    "Prints this computer's System Id, to be supplied to the vendor's sales team.\n"
    "\n"
    "  (no option)    the System Id when the computer has one physical network\n"
    "                 adapter; the --list table when it has several\n"
    "  --list         one line per adapter list entry: index, address, System Id\n"
    "                 (tab-separated); entry 0 is the computer name alone\n"
    "  --list --json  the same as one JSON object: computer_name, and entries\n"
    "                 holding index, address and system_id\n"
    "  --request      the block to send to the vendor's sales team for a licence:\n"
    "                 the computer name, each adapter's address, System Id,\n"
    "                 interface name and kind, the name-only Id and today's date\n"
    "                 (UTC); e-mail safe (ASCII, short lines); not signed\n"
    "  --request --json  the same as one JSON object: computer_name, adapters\n"
    "                 (entry, address, system_id, and name and kind where known),\n"
    "                 name_only and date\n"
    "  --adapter N    the System Id of list entry N\n"
    "  --check ID     the index of the first entry whose System Id is ID\n"
    "                 (white space around it ignored); exit status 1 when no\n"
    "                 adapter of this computer gives that System Id\n"
    "  --help         this text\n"
    "  --version      the program version\n"
    "\n"
    "Exit status: 0 success; 1 the System Id is SystemIdInvalid (no physical\n"
    "adapter, or no such entry) or, with --check, no entry gives ID, with the\n"
    "reason on stderr; 2 no network adapters could be listed; 64 usage error;\n"
    "74 the output could not be written.\n";

constexpr std::string_view kNoPhysicalAdapter =
    "No physical network adapter was found on this computer.";

// Any integer; one beyond the 64-bit range is clamped, still naming no entry.
std::optional<std::int64_t> ParseIndex(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (end != last || text.empty()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

enum class Mode { kDecide, kList, kJson, kRequest, kRequestJson, kAdapter, kCheck };

int Usage(std::ostream& err) {
  err << kUsage;
  return kExitUsage;
}

// Everything is composed from one complete reading of the adapters and the
// name, so what is printed belongs together even while adapters come and go.
using Reading = MachineReading;

std::string SystemIdOf(const Reading& reading, std::size_t index) {
  return ToUtf8(*SystemIdOfEntry(reading.adapters, static_cast<std::int64_t>(index),
                                 reading.computerName));
}

// `asTyped` names the entry in the message as the user wrote it.
int PrintEntry(const Reading& reading, std::int64_t index, std::string_view asTyped,
               std::ostream& out, std::ostream& err) {
  const std::optional<std::u16string> id =
      SystemIdOfEntry(reading.adapters, index, reading.computerName);
  out << (id ? ToUtf8(*id) : ToUtf8(kSystemIdInvalid)) << '\n';
  if (id) return kExitOk;
  err << "There is no list entry " << EscapedForTerminal(asTyped) << ": ";
  if (reading.adapters.size() == 1) {
    err << "no physical network adapter was found, so entry 0 is the only one";
  } else {
    err << "the entries are 0 to " << reading.adapters.size() - 1;
  }
  err << " (see systemid --list).\n";
  return kExitInvalid;
}

int PrintTable(const Reading& reading, std::ostream& out) {
  for (std::size_t i = 0; i < reading.adapters.size(); ++i) {
    out << i << '\t' << ToUtf8(reading.adapters[i]) << '\t' << SystemIdOf(reading, i) << '\n';
  }
  return kExitOk;
}

int PrintMatch(const Reading& reading, std::string_view id, std::ostream& out,
               std::ostream& err) {
  const std::int64_t index = FindSystemId(reading.adapters, reading.computerName, id);
  if (index >= 0) {
    out << index << '\n';
    return kExitOk;
  }
  // The Id comes from a customer's e-mail: shown escaped, never as terminal
  // control sequences.
  err << "No adapter of this computer gives the System Id \"" << EscapedForTerminal(id)
      << "\".\n";
  return kExitInvalid;
}

// One text as a JSON string, quotes and escapes included. Only strings go
// through the JSON library: a document holding arrays or objects allocates
// while it is destroyed, which ends the program when memory has run out.
std::string JsonString(std::string text) {
  return nlohmann::json(std::move(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The object {computer_name, entries: [{index, address, system_id}...]},
// laid out as the JSON library lays it out with an indent of two.
int PrintJson(const Reading& reading, std::ostream& out) {
  out << "{\n  \"computer_name\": " << JsonString(ToUtf8(reading.computerName))
      << ",\n  \"entries\": [";
  for (std::size_t i = 0; i < reading.adapters.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << "    {\n      \"index\": " << i
        << ",\n      \"address\": " << JsonString(ToUtf8(reading.adapters[i]))
        << ",\n      \"system_id\": " << JsonString(SystemIdOf(reading, i)) << "\n    }";
  }
  out << (reading.adapters.empty() ? "]" : "\n  ]") << "\n}\n";
  return kExitOk;
}

std::string_view KindWord(AdapterKind kind) {
  switch (kind) {
    case AdapterKind::kWired: return request::kWired;
    case AdapterKind::kWireless: return request::kWireless;
    case AdapterKind::kUsb: return request::kUsb;
    case AdapterKind::kUnknown: break;
  }
  return {};
}

// The request of one reading, with what the source said of its adapters
// (when it said something of each).
request::Request RequestOf(const Reading& reading,
                           const std::vector<AdapterDescription>& descriptions,
                           std::int64_t now) {
  request::Request made;
  made.computer = ToUtf8(reading.computerName);
  const bool described = descriptions.size() + 1 == reading.adapters.size();
  for (std::size_t i = 1; i < reading.adapters.size(); ++i) {
    request::Adapter adapter;
    adapter.entry = i;
    adapter.address = ToUtf8(reading.adapters[i]);
    adapter.systemId = SystemIdOf(reading, i);
    if (described) {
      adapter.name = ToUtf8(descriptions[i - 1].name);
      adapter.kind = KindWord(descriptions[i - 1].kind);
    }
    made.adapters.push_back(std::move(adapter));
  }
  made.nameOnly = SystemIdOf(reading, 0);
  made.date = calendar::DayText(now);
  return made;
}

// The request as {computer_name, adapters: [{entry, address, system_id,
// name, kind}...], name_only, date}, laid out as PrintJson lays out its
// object; name and kind only where known.
void PrintRequestJson(const request::Request& made, std::ostream& out) {
  out << "{\n  \"computer_name\": " << JsonString(made.computer) << ",\n  \"adapters\": [";
  for (std::size_t i = 0; i < made.adapters.size(); ++i) {
    const request::Adapter& adapter = made.adapters[i];
    out << (i == 0 ? "\n" : ",\n") << "    {\n      \"entry\": " << adapter.entry
        << ",\n      \"address\": " << JsonString(adapter.address)
        << ",\n      \"system_id\": " << JsonString(adapter.systemId);
    if (!adapter.name.empty()) out << ",\n      \"name\": " << JsonString(adapter.name);
    if (!adapter.kind.empty()) out << ",\n      \"kind\": " << JsonString(adapter.kind);
    out << "\n    }";
  }
  out << (made.adapters.empty() ? "]" : "\n  ]") << ",\n  \"name_only\": "
      << JsonString(made.nameOnly) << ",\n  \"date\": " << JsonString(made.date) << "\n}\n";
}

// A reading that failed, whole or part-way, lists nothing: printing what was
// read would show a machine with fewer adapters than it has.
int NoAdapters(ReadingFailure failure, std::ostream& err) {
  if (failure == ReadingFailure::kQueryFailed) {
    err << ToUtf8(kNoAdaptersText) << '\n';
  } else {
    err << ReadingFailureText(failure) << '\n';
  }
  return kExitNoAdapters;
}

int RunMode(Mode mode, std::int64_t index, std::string_view indexText, std::string_view checkId,
            SystemSource& source, const Clock& now, std::ostream& out, std::ostream& err) {
  const bool request = mode == Mode::kRequest || mode == Mode::kRequestJson;
  // A request names each adapter as the system does; nothing else asks.
  source.DescribeAdapters(request);
  const Reading reading = ReadMachine(source);
  if (!reading.complete()) return NoAdapters(reading.failure, err);
  if (request) {
    const request::Request made = RequestOf(reading, source.AdapterDescriptions(), now());
    if (mode == Mode::kRequestJson) {
      PrintRequestJson(made, out);
    } else {
      out << request::Write(made);
    }
    return kExitOk;
  }

  switch (mode) {
    case Mode::kAdapter:
      return PrintEntry(reading, index, indexText, out, err);
    case Mode::kList:
      return PrintTable(reading, out);
    case Mode::kJson:
      return PrintJson(reading, out);
    case Mode::kCheck:
      return PrintMatch(reading, checkId, out, err);
    case Mode::kDecide:
    case Mode::kRequest:
    case Mode::kRequestJson:
      break;
  }
  if (ChoiceFor(reading.adapters.size()) == AdapterChoice::kChoose) return PrintTable(reading, out);
  if (reading.adapters.size() == 1) {
    // Entry kSingleEntry does not exist: say why rather than which entries do.
    out << ToUtf8(kSystemIdInvalid) << '\n';
    err << kNoPhysicalAdapter << '\n';
    return kExitInvalid;
  }
  return PrintEntry(reading, kSingleEntry, "1", out, err);
}

}  // namespace

int Run(std::span<const std::string_view> args, SystemSource& source, std::ostream& out,
        std::ostream& err) {
  return Run(args, source, out, err, [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  });
}

int Run(std::span<const std::string_view> args, SystemSource& source, std::ostream& out,
        std::ostream& err, const Clock& now) {
  Mode mode = Mode::kDecide;
  std::int64_t index = 0;
  std::string_view indexText;
  std::string_view checkId;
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
  } else if (args.size() == 2 && ((args[0] == "--list" && args[1] == "--json") ||
                                  (args[0] == "--json" && args[1] == "--list"))) {
    mode = Mode::kJson;
  } else if (args.size() == 1 && args[0] == "--request") {
    mode = Mode::kRequest;
  } else if (args.size() == 2 && ((args[0] == "--request" && args[1] == "--json") ||
                                  (args[0] == "--json" && args[1] == "--request"))) {
    mode = Mode::kRequestJson;
  } else if (args.size() == 2 && args[0] == "--adapter") {
    const std::optional<std::int64_t> parsed = ParseIndex(args[1]);
    if (!parsed) return Usage(err);
    mode = Mode::kAdapter;
    index = *parsed;
    indexText = args[1];
  } else if (args.size() == 2 && args[0] == "--check") {
    mode = Mode::kCheck;
    checkId = args[1];
  } else if (!args.empty()) {
    return Usage(err);
  }

  try {
    // The output is made whole before any of it is written, so running out
    // of memory half-way prints no partial table.
    std::ostringstream made;
    const int code = RunMode(mode, index, indexText, checkId, source, now, made, err);
    // A string stream that cannot grow does not throw: it stops taking text
    // and says so by its state, so a short output is caught here.
    if (!made) throw std::bad_alloc();
    const std::string text = std::move(made).str();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return code;
  } catch (const std::bad_alloc&) {
    // Nothing partial is taken for an answer; the message needs no memory.
    err << ReadingFailureText(ReadingFailure::kShortOfResources) << '\n';
    return kExitNoAdapters;
  }
}

}  // namespace sysid::cli
