// ledger: what the ledger holds, as a table, JSON or CSV.
#include <nlohmann/json.hpp>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/licence.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

namespace {

constexpr const char* kHeader[] = {"number",        "issued", "licensee",   "product",
                                   "not-before",    "expires", "updates-until", "ids",
                                   "features",      "supersedes", "fingerprint"};

std::string Spaced(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += ' ';
    text += value;
  }
  return text;
}

std::vector<std::string> Cells(const LedgerRecord& r) {
  return {r.number,          r.issuedAt,
          r.licensee.value_or(""), r.product,
          r.notBefore.value_or(""), r.expires.value_or(""),
          r.updatesUntil.value_or(""), Spaced(r.ids),
          Spaced(r.features), r.supersedes.value_or(""),
          r.fingerprint};
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

int ListLedger(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--ledger", "--id", "--licensee", "--licence"};
  constexpr std::string_view flags[] = {"--json", "--csv"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (!options.plain.empty()) {
    return Usage(err, "ledger takes no file: " + Quoted(options.plain[0]));
  }
  if (options.flags["--json"] && options.flags["--csv"]) {
    return Usage(err, "--json and --csv cannot be given together");
  }
  const std::optional<std::string_view> id = options.One("--id");
  if (id && !licence::SystemIdDigits(*id)) {
    err << "--id " << Quoted(*id) << " is not a System Id.\n";
    return kExitRefused;
  }
  std::string why;
  if (!Ledger::Available(why)) {
    err << "No ledger: " << why << ".\n";
    return kExitUnavailable;
  }
  std::optional<std::string> file;
  if (const auto named = options.One("--ledger")) file = std::string(*named);
  if (!file) file = DefaultLedgerFile(why);
  if (!file) {
    err << "No ledger: " << why << ".\n";
    return kExitNoInput;
  }
  // Open refuses what is not a regular file, and says so in `why`.
  const std::unique_ptr<Ledger> ledger = Ledger::Open(*file, Ledger::Mode::kRead, false, why);
  std::optional<std::vector<LedgerRecord>> records;
  if (ledger) records = ledger->All(why);
  if (!records) {
    err << (ledger ? "The ledger " + Quoted(*file) + " could not be read: " : "") << why
        << ".\n";
    return kExitNoInput;
  }
  std::vector<LedgerRecord> chosen;
  for (LedgerRecord& record : *records) {
    if (options.One("--licence") && record.number != *options.One("--licence")) continue;
    if (const auto licensee = options.One("--licensee");
        licensee && LowerAscii(record.licensee.value_or("")).find(LowerAscii(*licensee)) ==
                        std::string::npos) {
      continue;
    }
    if (id && std::none_of(record.ids.begin(), record.ids.end(), [&id](const std::string& own) {
          return licence::SameSystemId(own, *id);
        })) {
      continue;
    }
    chosen.push_back(std::move(record));
  }

  if (options.flags["--json"]) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const LedgerRecord& r : chosen) {
      nlohmann::ordered_json item;
      const auto optional = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
      };
      item["number"] = r.number;
      item["issued"] = r.issuedAt;
      item["licensee"] = optional(r.licensee);
      item["product"] = r.product;
      item["not-before"] = optional(r.notBefore);
      item["expires"] = optional(r.expires);
      item["updates-until"] = optional(r.updatesUntil);
      item["ids"] = r.ids;
      item["features"] = r.features;
      item["supersedes"] = optional(r.supersedes);
      item["fingerprint"] = r.fingerprint;
      item["request"] = optional(r.request);
      item["licence"] = r.text;
      list.push_back(std::move(item));
    }
    // Text that is not UTF-8 is replaced rather than refused.
    out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return kExitOk;
  }
  const bool csv = options.flags["--csv"];
  const auto line = [&out, csv](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out << (csv ? "," : "\t");
      out << (csv ? CsvField(cells[i]) : EscapedForTerminal(cells[i]));
    }
    out << (csv ? "\r\n" : "\n");
  };
  line(std::vector<std::string>(std::begin(kHeader), std::end(kHeader)));
  for (const LedgerRecord& record : chosen) line(Cells(record));
  return kExitOk;
}

}  // namespace sysid::licence_tool
