// ledger: what the ledger holds, as a table, JSON or CSV.
#include <nlohmann/json.hpp>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/listing.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/licence/licence.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// The columns of version 1 first, as they were; those of version 2 after
// them.
constexpr const char* kHeader[] = {
    "number",        "issued", "licensee", "product",       "not-before",  "expires",
    "updates-until", "ids",    "features", "supersedes",    "fingerprint", "issuer",
    "order",         "kind",   "state",    "superseded-by", "revoked",     "revoked-reason"};

std::vector<std::string> Cells(const LedgerRecord& r) {
  return {r.number,
          r.issuedAt,
          r.licensee.value_or(""),
          r.product,
          r.notBefore.value_or(""),
          r.expires.value_or(""),
          r.updatesUntil.value_or(""),
          Joined(r.ids, ' '),
          Joined(r.features, ' '),
          r.supersedes.value_or(""),
          r.fingerprint,
          r.issuer.value_or("unknown"),
          r.orderKey.value_or(""),
          std::string(KindName(r.kind)),
          StateOf(r),
          r.supersededBy.value_or(""),
          r.revocation ? r.revocation->revokedAt : "",
          r.revocation ? r.revocation->reason : ""};
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// What is wrong with ledger's command line: its usage status; nullopt when
// nothing is.
std::optional<int> ListUsage(const Options& options, std::ostream& err) {
  if (!options.plain.empty()) {
    return Usage(err, "ledger takes no file: " + Quoted(options.plain[0]));
  }
  if (options.Flag("--json") && options.Flag("--csv")) {
    return Usage(err, "--json and --csv cannot be given together");
  }
  return std::nullopt;
}

// Every record of the ledger of --ledger, or of the default one. nullopt,
// with the message and `code`, when there is none to read.
std::optional<std::vector<LedgerRecord>> ReadRecords(const Options& options, std::ostream& err,
                                                     int& code) {
  const std::unique_ptr<Ledger> ledger = OpenToRead(options.Text("--ledger"), err, code);
  if (!ledger) return std::nullopt;
  std::string why;
  std::optional<std::vector<LedgerRecord>> records = ledger->All(why);
  if (!records) {
    err << "The ledger could not be read: " << why << ".\n";
    code = kExitNoInput;
  }
  return records;
}

// One record as JSON, with its request and licence whole.
nlohmann::ordered_json JsonOf(const LedgerRecord& r) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json item;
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
  item["issuer"] = optional(r.issuer);
  item["order"] = optional(r.orderKey);
  item["kind"] = KindName(r.kind);
  item["state"] = StateOf(r);
  item["superseded-by"] = optional(r.supersededBy);
  if (r.revocation) {
    item["revoked"] = {{"at", r.revocation->revokedAt},
                       {"reason", r.revocation->reason},
                       {"issuer", optional(r.revocation->issuer)}};
  } else {
    item["revoked"] = nullptr;
  }
  return item;
}

// The records as one JSON array.
void PrintJson(const std::vector<LedgerRecord>& records, std::ostream& out) {
  // Text that is not UTF-8 is replaced rather than refused.
  out << LedgerJson(records).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
      << "\n";
}

// The records as a table under its header: tab-separated and made safe to
// print, or as CSV.
void PrintTable(const std::vector<LedgerRecord>& records, bool csv, std::ostream& out) {
  PrintRow(out, std::vector<std::string>(std::begin(kHeader), std::end(kHeader)), csv);
  for (const LedgerRecord& record : records) PrintRow(out, Cells(record), csv);
}

}  // namespace

bool Asked(const LedgerRecord& record, const LedgerFilter& filter) {
  if (filter.licence && record.number != *filter.licence) return false;
  if (filter.licensee && LowerAscii(record.licensee.value_or("")).find(LowerAscii(*filter.licensee)) ==
                             std::string::npos) {
    return false;
  }
  return !filter.id ||
         std::any_of(record.ids.begin(), record.ids.end(), [&filter](const std::string& own) {
           return licence::SameSystemId(own, *filter.id);
         });
}

nlohmann::ordered_json LedgerJson(const std::vector<LedgerRecord>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const LedgerRecord& record : records) list.push_back(JsonOf(record));
  return list;
}

int ListLedger(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  Options options;
  constexpr std::string_view single[] = {"--ledger", "--id", "--licensee", "--licence"};
  constexpr std::string_view flags[] = {"--json", "--csv"};
  std::string problem;
  if (!ParseOptions(args, single, {}, flags, options, &problem)) return Usage(err, problem);
  if (const auto usage = ListUsage(options, err)) return *usage;
  if (const auto id = options.One("--id"); id && !licence::SystemIdDigits(*id)) {
    err << "--id " << Quoted(*id) << " is not a System Id.\n";
    return kExitRefused;
  }
  int code = kExitOk;
  std::optional<std::vector<LedgerRecord>> records = ReadRecords(options, err, code);
  if (!records) return code;
  const LedgerFilter filter{options.Text("--licence"), options.Text("--licensee"),
                            options.Text("--id")};
  std::vector<LedgerRecord> chosen;
  for (LedgerRecord& record : *records) {
    if (Asked(record, filter)) chosen.push_back(std::move(record));
  }
  if (options.Flag("--json")) {
    PrintJson(chosen, out);
  } else {
    PrintTable(chosen, options.Flag("--csv"), out);
  }
  return kExitOk;
}

}  // namespace sysid::licence_tool
