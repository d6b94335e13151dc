// issue --csv: one licence for each row of a table, all recorded in the
// ledger at once or none.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <sstream>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/options.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/recording.h"
#include "sysid/id/text.h"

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

// The name a licence number is given in a folder: letters, digits, '-',
// '_' and '.' kept, anything else '_', never a hidden file or a name
// Windows keeps for a device.
std::string SafeNameOf(std::string_view number) {
  std::string name;
  for (const char c : number) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    name += kept ? c : '_';
  }
  if (name.empty() || name.front() == '.') name.insert(0, 1, '_');
  if (IsWindowsDeviceName(name)) name.insert(0, 1, '_');
  return name;
}

// What makes `name`, of --file-name, no plain file name on Linux and
// Windows alike: a sentence without its stop; nullopt when nothing does.
std::optional<std::string> FileNameProblem(std::string_view name) {
  const std::string given = "--file-name " + Quoted(name);
  if (name.empty()) return given + " is empty: give the name the program looks for";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      return given + " holds a folder: give the file's name alone (as licence.txt); the " +
             "folders are --out-dir's";
    }
    const bool windowsRefuses = std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    if (byte < 0x20 || byte == 0x7f || windowsRefuses) {
      return given + " holds a character a file name cannot hold on Windows (a control " +
             "character or one of < > : \" | ? *)";
    }
  }
  if (name == "." || name == "..") return given + " is no file's name";
  if (name.back() == '.' || name.back() == ' ') {
    return given + " ends in a dot or a space, which Windows takes off";
  }
  if (IsWindowsDeviceName(name)) return given + " is a name Windows keeps for a device";
  return std::nullopt;
}

// What is wrong with the command line of a table: an option that its
// columns give, a table without its folder or a folder without its table.
// The usage status; nullopt when nothing is.
std::optional<int> TableUsage(const Options& options, std::ostream& err) {
  for (const char* single : {"--licensee", "--licence", "--not-before", "--expires",
                             "--updates-until", "-o"}) {
    if (options.One(single)) {
      return Usage(err, std::string(single) + " is a column of the table with --csv");
    }
  }
  if (!options.One("--csv")) {
    return Usage(err, options.One("--out-dir") ? "--out-dir needs --csv TABLE"
                                               : "--file-name needs --csv TABLE and --out-dir DIR");
  }
  if (!options.One("--out-dir")) return Usage(err, "--csv needs --out-dir DIR");
  for (const char* column : {"--id", "--feature"}) {
    if (!options.All(column).empty()) {
      return Usage(err, std::string(column) + " is a column of the table with --csv");
    }
  }
  return std::nullopt;
}

// A table read: its file's name as messages give it, its rows (the header
// first) and which column is which.
struct Table {
  std::string where;
  std::vector<CsvRecord> rows;
  std::map<std::string, std::size_t> column;
};

// The columns of the table's header, each known and given once, ids among
// them. The exit status.
int ReadColumns(Table& table, std::ostream& err) {
  const CsvRecord& header = table.rows.front();
  const std::string named = "The table " + table.where;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = LowerCase(TrimSpace(header[i]));
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) {
      return RefuseAfter(err, kExitRefused,
                         named + " has a column " + Quoted(header[i]) +
                             "; its columns are licensee, licence, ids, expires, not-before, "
                             "updates-until and features. ");
    }
    if (!table.column.emplace(name, i).second) {
      return Refuse(err, kExitRefused, named + " has the column " + Quoted(name) + " twice");
    }
  }
  if (!table.column.contains("ids")) return Refuse(err, kExitRefused, named + " has no column ids");
  return kExitOk;
}

// The table in the file `name`: CSV, with a row under its header at least,
// and its columns known. nullopt, with the message and `code`, otherwise.
std::optional<Table> ReadTable(std::string_view name, std::ostream& err, int& code) {
  code = kExitNoInput;
  const std::optional<std::string> text = ReadInput(name, "table", err);
  if (!text) return std::nullopt;
  Table table;
  table.where = Quoted(name);
  std::string why;
  std::optional<std::vector<CsvRecord>> rows = ParseCsv(*text, why);
  if (!rows) {
    code = Refuse(err, kExitRefused, "The table " + table.where + " is not CSV: " + why);
    return std::nullopt;
  }
  if (rows->size() < 2) {
    code = Refuse(err, kExitRefused, "The table " + table.where + " has no row under its header");
    return std::nullopt;
  }
  table.rows = std::move(*rows);
  code = ReadColumns(table, err);
  if (code != kExitOk) return std::nullopt;
  return table;
}

// The terms of a table's row, as its columns give them.
Terms TermsOfRow(const Table& table, const CsvRecord& row, std::string_view product) {
  const auto value = [&row, &table](const char* name) -> std::optional<std::string> {
    const auto found = table.column.find(name);
    if (found == table.column.end() || row[found->second].empty()) return std::nullopt;
    return row[found->second];
  };
  Terms terms;
  terms.product = std::string(product);
  terms.licensee = value("licensee");
  terms.licence = value("licence");
  terms.expires = value("expires");
  terms.notBefore = value("not-before");
  terms.updatesUntil = value("updates-until");
  terms.ids = Words(value("ids").value_or(""));
  terms.features = Words(value("features").value_or(""));
  return terms;
}

// The names messages give a row's terms by ("row 2, expires"), kept in
// `names` as long as the options that view them live.
TermOptions NamesOfRow(const std::string& at, std::deque<std::string>& names) {
  const auto name = [&names, &at](const char* column) -> std::string_view {
    return names.emplace_back(at + ", " + column);
  };
  return {.notBefore = name("not-before"),
          .expires = name("expires"),
          .updatesUntil = name("updates-until"),
          .id = name("ids"),
          .expiresPastHint = {},
          .allowPast = "--allow-past"};
}

// How a table is issued: its product, at what time, without a ledger, and
// whether an Expires already past is let through (--allow-past).
struct TableTerms {
  std::string_view product;
  std::int64_t issuedAt = 0;
  bool withoutLedger = false;
  bool allowPast = false;
};

// The licence to sign of the row `r` of `table`, its terms checked as
// they would be signed at `given.issuedAt`. nullopt, with the message and `code`, otherwise.
std::optional<LicenceToSign> ToSignOfRow(const Table& table, std::size_t r,
                                         const TableTerms& given, std::deque<std::string>& names,
                                         std::ostream& err, int& code) {
  code = kExitRefused;
  const CsvRecord& row = table.rows[r];
  const std::string at = "row " + DecimalText(static_cast<long long>(r));
  const std::string named = "The table " + table.where + ": " + at;
  const std::size_t columns = table.rows.front().size();
  if (row.size() != columns) {
    Refuse(err, code,
           named + " has " + DecimalText(static_cast<long long>(row.size())) +
               " fields, the header " + DecimalText(static_cast<long long>(columns)));
    return std::nullopt;
  }
  LicenceToSign toSign;
  toSign.terms = TermsOfRow(table, row, given.product);
  toSign.terms.allowPast = given.allowPast;
  toSign.names = NamesOfRow(at, names);
  if (toSign.terms.ids.empty()) {
    Refuse(err, code, named + " has no System Id");
    return std::nullopt;
  }
  if (given.withoutLedger && !toSign.terms.licence) {
    Refuse(err, code,
           named + " has no licence number, which is needed without a ledger (--no-ledger)");
    return std::nullopt;
  }
  std::ostringstream message;
  if (!FieldsOf(toSign.terms, given.issuedAt, message, code, toSign.names)) {
    RefuseAfter(err, code, "The table " + table.where + ": " + message.str());
    return std::nullopt;
  }
  return toSign;
}

// The licence to sign of every row of `table`, each checked before
// anything is signed. nullopt, with the message and `code`, at the first row refused.
std::optional<std::vector<LicenceToSign>> ToSignOfTable(const Table& table,
                                                        const TableTerms& given,
                                                        std::deque<std::string>& names,
                                                        std::ostream& err, int& code) {
  std::vector<LicenceToSign> allToSign;
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    std::optional<LicenceToSign> toSign = ToSignOfRow(table, r, given, names, err, code);
    if (!toSign) return std::nullopt;
    allToSign.push_back(std::move(*toSign));
  }
  code = kExitOk;
  return allToSign;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The licences of a table, each written to FOLDER/NUMBER.lic, or with a
// file name to FOLDER/NUMBER/NAME (the folder made when it is not there):
// none when any of those files is there already or two numbers would give
// one file, and those written (and the folders made) taken away again when
// one cannot be.
class TableFiles {
 public:
  TableFiles(std::string_view folder, std::optional<std::string_view> fileName,
             std::ostream& err)
      : folder_(PathOf(folder)), err_(err) {
    if (fileName) fileName_ = std::string(*fileName);
  }

  // Deliver for SignRecordAndDeliver: the exit status.
  int Deliver(const std::vector<SignedLicence>& licences) {
    const int free = CheckFree(licences);
    if (free != kExitOk) return free;
    for (const SignedLicence& licence : licences) {
      const std::string file = FileOf(licence);
      if (fileName_ && !MakeFolderOf(licence)) {
        TakeBack();
        return Refuse(err_, kExitOutput,
                      "The folder " + Quoted(Utf8(PathOf(file).parent_path())) +
                          " could not be made for the licence");
      }
      const Written result = WriteNewFile(file, licence.text, false);
      if (result != Written::kOk) {
        TakeBack();
        return result == Written::kExists
                   ? Refuse(err_, kExitExists, Quoted(file) + " exists already")
                   : Refuse(err_, kExitOutput, "The licence could not be written to " + Quoted(file));
      }
      written_.push_back(file);
      numbers_.push_back(licence.number);
    }
    return kExitOk;
  }

  // TakeBack for SignRecordAndDeliver: every file written removed.
  void TakeBack() {
    std::error_code ignored;
    for (const std::string& file : written_) std::filesystem::remove(PathOf(file), ignored);
    // Only the folders made, and only when empty.
    for (const std::filesystem::path& made : made_) std::filesystem::remove(made, ignored);
    written_.clear();
    numbers_.clear();
    made_.clear();
  }

  // The files written, in order.
  const std::vector<std::string>& Files() const { return written_; }
  // Their licences' numbers, in the same order.
  const std::vector<std::optional<std::string>>& Numbers() const { return numbers_; }

 private:
  std::string FileOf(const SignedLicence& licence) const {
    const std::string name = SafeNameOf(licence.number.value_or(""));
    if (!fileName_) return Utf8(folder_ / PathOf(name + ".lic"));
    return Utf8(folder_ / PathOf(name) / PathOf(*fileName_));
  }

  // The licence's own folder, made when it is not there. False when it
  // could not be.
  bool MakeFolderOf(const SignedLicence& licence) {
    const std::filesystem::path folder = PathOf(FileOf(licence)).parent_path();
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      made_.push_back(folder);
      return true;
    }
    return !error && std::filesystem::is_directory(folder, error);
  }

  // kExitOk when every licence's file is free and its own.
  int CheckFree(const std::vector<SignedLicence>& licences) const {
    std::set<std::string> seen;
    for (const SignedLicence& licence : licences) {
      const std::string file = FileOf(licence);
      if (!seen.insert(LowerCase(file)).second) {
        return Refuse(err_, kExitRefused, "Two licence numbers give the file " + Quoted(file));
      }
      if (Exists(file)) return Refuse(err_, kExitExists, Quoted(file) + " exists already");
    }
    return kExitOk;
  }

  std::filesystem::path folder_;
  std::optional<std::string> fileName_;
  std::ostream& err_;
  std::vector<std::string> written_;
  std::vector<std::filesystem::path> made_;
  std::vector<std::optional<std::string>> numbers_;
};

}  // namespace

int IssueFromCsv(const Options& options, const Clock& now, std::ostream& out,
                 std::ostream& err) {
  if (const auto usage = TableUsage(options, err)) return *usage;
  // Before anything is read, asked, signed or recorded.
  if (const auto missing = FolderProblem(*options.One("--out-dir"), "--out-dir")) {
    return Refuse(err, kExitOutput, *missing);
  }
  if (const auto name = options.One("--file-name")) {
    if (const auto problem = FileNameProblem(*name)) return Refuse(err, kExitRefused, *problem);
  }
  const std::optional<LedgerChoice> ledger = LedgerChoiceOf(options, err);
  if (!ledger) return kExitUsage;
  int code = kExitOk;
  const std::optional<Table> table = ReadTable(*options.One("--csv"), err, code);
  if (!table) return code;
  const std::optional<std::string> issuer = IssuerOf(options, err);
  if (!issuer) return kExitRefused;
  const std::int64_t issuedAt = now();
  std::deque<std::string> names;  // the options' names in messages, for each row
  const TableTerms given{.product = *options.One("--product"),
                         .issuedAt = issuedAt,
                         .withoutLedger = ledger->none,
                         .allowPast = options.Flag("--allow-past")};
  std::optional<std::vector<LicenceToSign>> allToSign =
      ToSignOfTable(*table, given, names, err, code);
  if (!allToSign) return code;
  for (LicenceToSign& toSign : *allToSign) toSign.issuer = issuer;
  const std::optional<signature::PrivateKey> key =
      LoadPrivateKey(*options.One("--key"), options.One("--passphrase-file"), err, code);
  if (!key) return code;
  for (std::size_t i = 0; i < allToSign->size(); ++i) {
    TellExpired((*allToSign)[i].terms, issuedAt,
                "the licence of row " + DecimalText(static_cast<long long>(i + 1)), err);
  }
  TableFiles files(*options.One("--out-dir"), options.One("--file-name"), err);
  // What is told once every file is written is made as they are: running
  // short of memory for it takes the files back, and nothing is recorded.
  std::string notes;
  std::string listing;
  code = SignRecordAndDeliver(
      *allToSign, issuedAt, *key, *ledger,
      [&](const std::vector<SignedLicence>& licences) {
        const int delivered = files.Deliver(licences);
        if (delivered != kExitOk) return delivered;
        try {
          for (std::size_t i = 0; i < files.Files().size(); ++i) {
            notes += IssuedNote((*allToSign)[i], files.Numbers()[i], files.Files()[i],
                                !ledger->none);
            listing += EscapedForTerminal(files.Files()[i]) + "\n";
          }
        } catch (const std::bad_alloc&) {
          files.TakeBack();
          throw;
        }
        return delivered;
      },
      [&files](const std::vector<SignedLicence>&) { files.TakeBack(); }, err);
  if (code != kExitOk) return code;
  err << notes;
  out << listing;
  return code;
}

}  // namespace sysid::licence_tool
