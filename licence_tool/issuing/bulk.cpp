// issue --csv: one licence for each row of a table, all recorded in the
// ledger at once or none.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/text.h"

namespace sysid::licence_tool {

namespace {

constexpr std::string_view kColumns[] = {"licensee", "licence",       "ids",     "expires",
                                         "not-before", "updates-until", "features"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// The file a licence number is written to: letters, digits, '-', '_' and
// '.' kept, anything else '_', never a hidden file or a name Windows keeps
// for a device; then ".lic".
std::string FileNameOf(std::string_view number) {
  std::string name;
  for (const char c : number) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    name += kept ? c : '_';
  }
  if (name.empty() || name.front() == '.') name.insert(0, 1, '_');
  const std::string stem = LowerCase(name.substr(0, name.find('.')));
  static const std::set<std::string> kDevices = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  if (kDevices.contains(stem)) name.insert(0, 1, '_');
  return name + ".lic";
}

}  // namespace

int IssueFromCsv(const Options& options, const Clock& now, std::ostream& out,
                 std::ostream& err) {
  const std::optional<std::string_view> csvFile = options.One("--csv");
  const std::optional<std::string_view> outDir = options.One("--out-dir");
  for (const char* single : {"--licensee", "--licence", "--not-before", "--expires",
                             "--updates-until", "-o"}) {
    if (options.One(single)) {
      return Usage(err, std::string(single) + " is a column of the table with --csv");
    }
  }
  if (!csvFile) return Usage(err, "--out-dir needs --csv TABLE");
  if (!outDir) return Usage(err, "--csv needs --out-dir DIR");
  for (const char* column : {"--id", "--feature"}) {
    if (!options.All(column).empty()) {
      return Usage(err, std::string(column) + " is a column of the table with --csv");
    }
  }
  const std::optional<LedgerChoice> ledger = LedgerChoiceOf(options, err);
  if (!ledger) return kExitUsage;
  const std::optional<std::string> text = ReadInput(*csvFile, "table", err);
  if (!text) return kExitNoInput;
  const std::string where = Quoted(*csvFile);
  std::string why;
  const std::optional<std::vector<CsvRecord>> rows = ParseCsv(*text, why);
  if (!rows) {
    err << "The table " << where << " is not CSV: " << why << "; nothing was written.\n";
    return kExitRefused;
  }
  if (rows->size() < 2) {
    err << "The table " << where << " has no row under its header; nothing was written.\n";
    return kExitRefused;
  }
  // The header: which column is which.
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < rows->front().size(); ++i) {
    const std::string name = LowerCase(TrimSpace(rows->front()[i]));
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) {
      err << "The table " << where << " has a column " << Quoted(rows->front()[i])
          << "; its columns are licensee, licence, ids, expires, not-before, updates-until "
          << "and features. Nothing was written.\n";
      return kExitRefused;
    }
    if (!column.emplace(name, i).second) {
      err << "The table " << where << " has the column " << Quoted(name)
          << " twice; nothing was written.\n";
      return kExitRefused;
    }
  }
  if (!column.contains("ids")) {
    err << "The table " << where << " has no column ids; nothing was written.\n";
    return kExitRefused;
  }

  // Every row checked before anything is signed.
  const std::int64_t issuedAt = now();
  std::vector<Order> orders;
  std::deque<std::string> names;  // the options' names in messages, for each row
  for (std::size_t r = 1; r < rows->size(); ++r) {
    const CsvRecord& row = (*rows)[r];
    const std::string at = "row " + DecimalText(static_cast<long long>(r));
    if (row.size() != rows->front().size()) {
      err << "The table " << where << ": " << at << " has " << row.size()
          << " fields, the header " << rows->front().size() << "; nothing was written.\n";
      return kExitRefused;
    }
    const auto value = [&row, &column](const char* name) -> std::optional<std::string> {
      const auto found = column.find(name);
      if (found == column.end() || row[found->second].empty()) return std::nullopt;
      return row[found->second];
    };
    Order order;
    order.terms.product = std::string(*options.One("--product"));
    order.terms.licensee = value("licensee");
    order.terms.licence = value("licence");
    order.terms.expires = value("expires");
    order.terms.notBefore = value("not-before");
    order.terms.updatesUntil = value("updates-until");
    order.terms.ids = Words(value("ids").value_or(""));
    order.terms.features = Words(value("features").value_or(""));
    const auto name = [&names, &at](const char* column) -> std::string_view {
      return names.emplace_back(at + ", " + column);
    };
    order.names = {.notBefore = name("not-before"),
                   .expires = name("expires"),
                   .updatesUntil = name("updates-until"),
                   .id = name("ids"),
                   .expiresPastHint = {}};
    if (order.terms.ids.empty()) {
      err << "The table " << where << ": " << at << " has no System Id; nothing was written.\n";
      return kExitRefused;
    }
    if (ledger->none && !order.terms.licence) {
      err << "The table " << where << ": " << at << " has no licence number, which is "
          << "needed without a ledger (--no-ledger); nothing was written.\n";
      return kExitRefused;
    }
    std::ostringstream message;
    int code = kExitOk;
    if (!FieldsOf(order.terms, issuedAt, message, code, order.names)) {
      err << "The table " << where << ": " << message.str() << "Nothing was written.\n";
      return code;
    }
    orders.push_back(std::move(order));
  }
  int code = kExitOk;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;

  const std::filesystem::path folder = PathOf(*outDir);
  const auto fileOf = [&folder](const SignedLicence& licence) {
    return folder / PathOf(FileNameOf(licence.number.value_or("")));
  };
  const auto utf8 = [](const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  };
  std::size_t written = 0;
  std::vector<std::string> files;  // the files written, in order
  const TakeBack takeBack = [&](const std::vector<SignedLicence>& licences) {
    std::error_code ignored;
    for (std::size_t i = 0; i < written; ++i) std::filesystem::remove(fileOf(licences[i]), ignored);
  };
  const Deliver deliver = [&](const std::vector<SignedLicence>& licences) {
    // No file is written when any of them is there already, or two
    // numbers would give one file.
    std::set<std::string> seen;
    for (const SignedLicence& licence : licences) {
      const std::string file = utf8(fileOf(licence));
      if (!seen.insert(LowerCase(file)).second) {
        err << "Two licence numbers give the file " << Quoted(file)
            << "; nothing was written.\n";
        return static_cast<int>(kExitRefused);
      }
      if (Exists(file)) {
        err << Quoted(file) << " exists already; nothing was written.\n";
        return static_cast<int>(kExitExists);
      }
    }
    for (const SignedLicence& licence : licences) {
      const std::string file = utf8(fileOf(licence));
      const Written result = WriteNewFile(file, licence.text, false);
      if (result != Written::kOk) {
        takeBack(licences);
        err << (result == Written::kExists ? Quoted(file) + " exists already"
                                           : "The licence could not be written to " +
                                                 Quoted(file))
            << "; nothing was written.\n";
        return static_cast<int>(result == Written::kExists ? kExitExists : kExitOutput);
      }
      ++written;
      files.push_back(file);
    }
    return static_cast<int>(kExitOk);
  };
  code = SignRecordAndDeliver(orders, issuedAt, *key, *ledger, deliver, takeBack, err);
  if (code != kExitOk) return code;
  for (const std::string& file : files) out << EscapedForTerminal(file) << "\n";
  return code;
}

}  // namespace sysid::licence_tool
