// verify and show: a licence checked on this computer, and its fields
// shown unchecked.
#include <new>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/check.h"
#include "sysid/licence/revocations.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {
namespace {

using licence::Field;
using licence::Outcome;

std::string IdOfEntry(const FlatReading& reading, std::size_t entry) {
  ComposedId id;
  if (!id.Compose(reading.address(entry), reading.computerName())) throw std::bad_alloc();
  return ToUtf8(id.utf16());
}

std::string AddressOf(const FlatReading& reading, std::size_t entry) {
  return entry == 0 ? "(computer name alone)"
                    : EscapedForTerminal(ToUtf8(reading.address(entry)));
}

// show --json: {"checked": false, "fields": [{"name", "value"}...],
// "signature_present"}, or {"outcome": "MALFORMED", "reason"} (exit 6).
int ShowJson(const std::optional<licence::Licence>& parsed, const std::string& why,
             std::ostream& out) {
  nlohmann::ordered_json shown;
  if (!parsed) {
    shown["outcome"] = licence::OutcomeName(Outcome::kMalformed);
    shown["reason"] = why;
  } else {
    // show never checks the signature, and says so in the very first key.
    shown["checked"] = false;
    shown["fields"] = nlohmann::ordered_json::array();
    for (const Field& field : parsed->fields) {
      shown["fields"].push_back({{"name", field.name}, {"value", field.value}});
    }
    shown["signature_present"] = parsed->signature.has_value();
  }
  out << shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return parsed ? kExitOk : kExitMalformed;
}

// The time of --now, or the clock's. nullopt, with the message, when --now
// is not a date.
std::optional<std::int64_t> VerifyTime(const Options& options, const Clock& clock,
                                       std::ostream& err) {
  if (const auto v = options.One("--now")) return DateOption("--now", *v, false, err, clock());
  return clock();
}

// The check's options: --any-source, --allow-name-only and the release date
// of --release-date. nullopt, with the message, when that is not a date.
std::optional<licence::CheckOptions> CheckOptionsOf(const Options& options, const Clock& clock,
                                                    std::ostream& err) {
  licence::CheckOptions check;
  check.anySource = options.Flag("--any-source");
  check.allowNameOnly = options.Flag("--allow-name-only");
  if (const auto v = options.One("--release-date")) {
    const std::optional<std::int64_t> release =
        DateOption("--release-date", *v, false, err, clock());
    if (!release) return std::nullopt;
    check.releaseDate = *release;
  }
  return check;
}

// After the library's explanation, what only the tool knows: where the
// match is, what this computer gives, and which options change the answer.
void SayMore(const licence::Verdict& verdict, std::string_view keyPem, std::ostream& out) {
  switch (verdict.outcome) {
    case Outcome::kValid: {
      const FlatReading& reading = *verdict.reading;
      const auto entry = static_cast<std::size_t>(verdict.matchedEntry);
      out << "The licence's System-Id "
          << EscapedForTerminal(verdict.licence->systemIds[verdict.matchedId])
          << " is list entry " << entry << " of this computer: " << AddressOf(reading, entry)
          << ", System Id " << IdOfEntry(reading, entry) << ".\n";
      break;
    }
    case Outcome::kNotThisComputer: {
      const FlatReading& reading = *verdict.reading;
      if (verdict.nameOnlyMatched) out << "--allow-name-only accepts it.\n";
      out << "This computer gives (entry, address, System Id):\n";
      for (std::size_t entry = 0; entry < reading.entries(); ++entry) {
        out << entry << '\t' << AddressOf(reading, entry) << '\t' << IdOfEntry(reading, entry)
            << '\n';
      }
      break;
    }
    case Outcome::kUntrustedMachine: out << "--any-source accepts such a reading.\n"; break;
    case Outcome::kBadKey:
      // The usual slip: the key that signs, where the one that checks goes.
      if (keyPem.find("PRIVATE KEY-----") != std::string_view::npos) {
        out << "The --key file holds a private key: verify takes its public key, which "
               "'systemid-licence pubkey' prints.\n";
      }
      break;
    default: break;
  }
}

}  // namespace

int Verify(std::span<const std::string_view> args, SystemSource& source, const Clock& clock,
           std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--key", "--product", "--now", "--release-date",
                                         "--revocations"};
  constexpr std::string_view flags[] = {"--any-source", "--allow-name-only"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (options.plain.size() != 1) return Usage(err, "verify needs one licence FILE");
  if (const auto missing = Missing(options, {"--key", "--product"})) return Usage(err, *missing);
  const std::optional<std::int64_t> now = VerifyTime(options, clock, err);
  if (!now) return kExitUsage;
  const std::optional<std::string> keyPem = ReadInput(*options.One("--key"), "public key", err);
  if (!keyPem) return kExitNoInput;
  const std::optional<std::string> text =
      ReadInput(options.plain[0], "licence file", err, licence::kMaxLicenceSize);
  if (!text) return kExitNoInput;
  std::optional<licence::CheckOptions> check = CheckOptionsOf(options, clock, err);
  if (!check) return kExitUsage;
  // The vendor's revocation list, read up to one byte past the longest
  // that is read: a longer one is TAMPERED, unread.
  std::optional<std::string> revocations;
  if (const auto v = options.One("--revocations")) {
    revocations = ReadInput(*v, "revocation list", err, licence::kMaxRevocationsSize);
    if (!revocations) return kExitNoInput;
    check->revocations = *revocations;
  }
  const licence::Verdict verdict = licence::Check(*text, *keyPem, *options.One("--product"), *now,
                                                  *check, [&source] { return ReadMachine(source); });
  // What the library tells the program's user, then what only the tool
  // knows.
  out << licence::OutcomeName(verdict.outcome) << ": " << licence::Explain(verdict, *now, *check);
  SayMore(verdict, *keyPem, out);
  return static_cast<int>(verdict.outcome);
}

int Show(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  std::vector<std::string_view> files;
  bool json = false;
  for (std::string_view arg : args) {
    if (arg == "--json" && !json) {
      json = true;
    } else if (arg == "--json") {
      return Usage(err, "--json given twice");
    } else if (arg.size() > 1 && arg.front() == '-') {
      return Usage(err, "unknown option " + EscapedForTerminal(arg));
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) return Usage(err, "show needs one licence FILE");
  const std::optional<std::string> text =
      ReadInput(files[0], "licence file", err, licence::kMaxLicenceSize);
  if (!text) return kExitNoInput;
  std::string why;
  const std::optional<licence::Licence> parsed = licence::Parse(*text, why);
  if (json) return ShowJson(parsed, why, out);
  if (!parsed) {
    out << licence::OutcomeName(Outcome::kMalformed) << ": "
        << licence::OutcomeText(Outcome::kMalformed) << "\nReason: " << EscapedForTerminal(why)
        << "\n";
    return kExitMalformed;
  }
  out << "NOT CHECKED: the signature was not checked; these fields may have been altered.\n"
      << "Use 'systemid-licence verify' with the public key to check the licence.\n";
  for (const Field& field : parsed->fields) {
    out << field.name << ": " << EscapedForTerminal(field.value, 4096) << "\n";
  }
  out << "Signature: "
      << (parsed->signature ? "present (not checked)" : "missing or not 64 bytes of base64")
      << "\n";
  return kExitOk;
}

}  // namespace sysid::licence_tool
