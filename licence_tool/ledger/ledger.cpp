#include "licence_tool/ledger/ledger.h"

#include <cstdlib>
#include <filesystem>

#include "licence_tool/cli/files.h"
#include "licence_tool/ledger/sqlite_api.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace fs = std::filesystem;

namespace {

// Version 1. Ids and features are kept one per line (no value of a licence
// holds a line break). `sequence` orders the records; `number` is unique.
constexpr const char* kSchema =
    "CREATE TABLE licences ("
    " sequence INTEGER PRIMARY KEY,"
    " number TEXT NOT NULL UNIQUE,"
    " issued_at TEXT NOT NULL,"
    " product TEXT NOT NULL,"
    " licensee TEXT,"
    " not_before TEXT,"
    " expires TEXT,"
    " updates_until TEXT,"
    " system_ids TEXT NOT NULL,"
    " features TEXT NOT NULL,"
    " supersedes TEXT,"
    " fingerprint TEXT NOT NULL,"
    " request TEXT,"
    " licence TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

constexpr const char* kColumns =
    "number, issued_at, product, licensee, not_before, expires, updates_until, system_ids, "
    "features, supersedes, fingerprint, request, licence";

constexpr std::string_view kNumberPrefix = "L-";

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    values.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return values;
}

// The sequence of an assigned number ("L-000042": 42), nullopt for others.
std::optional<std::int64_t> SequenceOf(std::string_view number) {
  if (!number.starts_with(kNumberPrefix)) return std::nullopt;
  number.remove_prefix(kNumberPrefix.size());
  if (number.size() < 6 || number.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string Joined(const std::vector<std::string>& values, char separator) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += separator;
    text += value;
  }
  return text;
}

std::string LedgerNumber(std::int64_t sequence) {
  std::string digits = DecimalText(static_cast<long long>(sequence));
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return std::string(kNumberPrefix) + digits;
}

std::optional<std::string> DefaultLedgerFile(std::string& why) {
#ifdef _WIN32
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') {
    why = "LOCALAPPDATA is not set, so the ledger has no place: name one with --ledger FILE";
    return std::nullopt;
  }
  const fs::path base(local);
  const std::u8string file = (base / L"SystemId" / L"ledger.sqlite3").u8string();
  return std::string(file.begin(), file.end());
#else
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // As the XDG base directories are defined: a relative path is ignored.
  if (data != nullptr && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
      why = "neither XDG_DATA_HOME nor HOME is set, so the ledger has no place: name one with "
            "--ledger FILE";
      return std::nullopt;
    }
    base = fs::path(home) / ".local" / "share";
  }
  return (base / "systemid-licence" / "ledger.sqlite3").string();
#endif
}

struct Ledger::Impl {
  const sqlite::Api* api = nullptr;
  sqlite3* db = nullptr;
  std::string file;
  bool inTransaction = false;

  std::string Error() const { return EscapedForTerminal(api->errmsg(db)); }

  // Runs SQL without results.
  bool Exec(const char* sql, std::string& why) {
    if (api->exec(db, sql, nullptr, nullptr, nullptr) == sqlite::kOk) return true;
    why = Error();
    return false;
  }

  // A statement, finalized when it goes.
  class Statement {
   public:
    Statement(Impl& ledger, const std::string& sql) : ledger_(ledger) {
      if (ledger.api->prepare_v2(ledger.db, sql.c_str(), -1, &statement_, nullptr) !=
          sqlite::kOk) {
        statement_ = nullptr;
      }
    }
    ~Statement() {
      if (statement_ != nullptr) ledger_.api->finalize(statement_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    bool Bind(int at, const std::optional<std::string>& value) {
      return (value ? ledger_.api->bind_text(statement_, at, value->data(),
                                             static_cast<int>(value->size()),
                                             sqlite::Transient())
                    : ledger_.api->bind_null(statement_, at)) == sqlite::kOk;
    }
    int Step() { return ledger_.api->step(statement_); }
    std::optional<std::string> Text(int column) {
      if (ledger_.api->column_type(statement_, column) == sqlite::kNull) return std::nullopt;
      const unsigned char* text = ledger_.api->column_text(statement_, column);
      const int size = ledger_.api->column_bytes(statement_, column);
      if (text == nullptr) return std::string();
      return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    }
    std::int64_t Integer(int column) { return ledger_.api->column_int64(statement_, column); }

   private:
    Impl& ledger_;
    sqlite3_stmt* statement_ = nullptr;
  };

  // The schema version, checked; creates the schema in an empty ledger
  // when `create`. False with `why` for a newer or foreign database.
  bool CheckSchema(bool create, bool& empty, std::string& why) {
    std::int64_t version = 0;
    std::int64_t objects = 0;
    {
      Statement statement(*this, "PRAGMA user_version");
      if (!statement || statement.Step() != sqlite::kRow) {
        why = Error();
        return false;
      }
      version = statement.Integer(0);
    }
    if (version > kLedgerVersion) {
      why = "it was made by a newer systemid-licence (ledger version " +
            DecimalText(static_cast<long long>(version)) + "; this one knows version " +
            DecimalText(kLedgerVersion) + " at most)";
      return false;
    }
    {
      Statement statement(*this, "SELECT count(*) FROM sqlite_master");
      if (!statement || statement.Step() != sqlite::kRow) {
        why = Error();
        return false;
      }
      objects = statement.Integer(0);
    }
    empty = version == 0 && objects == 0;
    if (version == 0 && objects != 0) {
      why = "it is an SQLite database, but not a licence ledger";
      return false;
    }
    if (empty && create) return Exec(kSchema, why);
    return true;
  }

  // Opens `file` as `mode` wants it; false with `why` (`where` names the
  // ledger).
  bool OpenDatabase(Mode mode, const std::string& where, std::string& why);
  // Waits for other writers a while, begins the write transaction (to
  // write) and checks the schema; false with `why`.
  bool Begin(Mode mode, const std::string& where, std::string& why);
};

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Ledger::~Ledger() {
  if (impl_->inTransaction) Rollback();
  impl_->api->close(impl_->db);
}

bool Ledger::Available(std::string& why) { return sqlite::Functions(why) != nullptr; }

namespace {

// Whether something is at `file` (links followed) that is not a regular
// file; true with `why` (one sentence).
bool NotRegular(const std::string& file, std::string& why) {
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(file), error);
  if (error || !fs::exists(status) || fs::is_regular_file(status)) return false;
  why = "The ledger " + Quoted(file) +
        " is not a regular file (a folder, a FIFO or a device); it was not opened";
  return true;
}

// Makes the folder of the ledger `file`, owner-only; false with `why`
// (`where` names the ledger).
bool MakeOwnerOnlyFolder(const std::string& file, const std::string& where, std::string& why) {
  const fs::path folder = PathOf(file).parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  // Licensees, Ids and licences are the sales team's business alone.
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (!error) return true;
  why = where + " cannot be made: its folder " +
        Quoted(reinterpret_cast<const char*>(folder.u8string().c_str())) +
        " cannot be made owner-only";
  return false;
}

}  // namespace

bool Ledger::Impl::OpenDatabase(Mode mode, const std::string& where, std::string& why) {
  const int flags = (mode == Mode::kRead ? sqlite::kOpenReadOnly
                                         : sqlite::kOpenReadWrite | sqlite::kOpenCreate) |
                    sqlite::kOpenFullMutex;
  if (api->open_v2(file.c_str(), &db, flags, nullptr) == sqlite::kOk) return true;
  why = where + " cannot be opened: " + (db != nullptr ? Error() : std::string("out of memory"));
  if (db != nullptr) api->close(db);
  return false;
}

bool Ledger::Impl::Begin(Mode mode, const std::string& where, std::string& why) {
  // Another issue running at the same time holds the ledger for a moment.
  api->busy_timeout(db, 15000);
  std::string error;
  if (mode == Mode::kWrite) {
    if (!Exec("BEGIN IMMEDIATE", error)) {
      why = where + " cannot be written: " + error;
      return false;
    }
    inTransaction = true;
  }
  bool empty = false;
  if (!CheckSchema(mode == Mode::kWrite, empty, error)) {
    why = where + " cannot be used: " + error;
    return false;
  }
  return true;
}

std::unique_ptr<Ledger> Ledger::Open(const std::string& file, Mode mode, bool makeFolder,
                                     std::string& why, OpenError* error) {
  const auto fail = [error](OpenError kind) -> std::unique_ptr<Ledger> {
    if (error != nullptr) *error = kind;
    return nullptr;
  };
  auto impl = std::make_unique<Impl>();
  impl->api = sqlite::Functions(why);
  if (impl->api == nullptr) return fail(OpenError::kUnavailable);
  impl->file = file;
  if (NotRegular(file, why)) return fail(OpenError::kNotRegular);
  const std::string where = "The ledger " + Quoted(file);
  if (mode == Mode::kRead && !Exists(file)) {
    why = where + " does not exist: no licence was recorded there";
    return fail(OpenError::kMissing);
  }
  if (mode == Mode::kWrite && makeFolder && !MakeOwnerOnlyFolder(file, where, why)) {
    return fail(OpenError::kFailed);
  }
  if (!impl->OpenDatabase(mode, where, why)) return fail(OpenError::kFailed);
  std::unique_ptr<Ledger> ledger(new Ledger(std::move(impl)));
  if (!ledger->impl_->Begin(mode, where, why)) return fail(OpenError::kFailed);
  if (error != nullptr) *error = OpenError::kNone;
  return ledger;
}

std::optional<bool> Ledger::Has(const std::string& number, std::string& why) {
  Impl::Statement statement(*impl_, "SELECT 1 FROM licences WHERE number = ?1");
  if (!statement || !statement.Bind(1, number)) {
    why = impl_->Error();
    return std::nullopt;
  }
  const int step = statement.Step();
  if (step != sqlite::kRow && step != sqlite::kDone) {
    why = impl_->Error();
    return std::nullopt;
  }
  return step == sqlite::kRow;
}

std::optional<std::int64_t> Ledger::NextSequence(std::string& why) {
  Impl::Statement statement(*impl_, "SELECT number FROM licences WHERE number GLOB 'L-[0-9]*'");
  if (!statement) {
    why = impl_->Error();
    return std::nullopt;
  }
  std::int64_t highest = 0;
  int step = 0;
  while ((step = statement.Step()) == sqlite::kRow) {
    const std::optional<std::int64_t> sequence = SequenceOf(statement.Text(0).value_or(""));
    if (sequence && *sequence > highest) highest = *sequence;
  }
  if (step != sqlite::kDone) {
    why = impl_->Error();
    return std::nullopt;
  }
  return highest + 1;
}

bool Ledger::Record(const LedgerRecord& record, std::string& why) {
  Impl::Statement statement(*impl_, std::string("INSERT INTO licences (") + kColumns +
                                        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                        "?11, ?12, ?13)");
  const std::optional<std::string> values[] = {
      record.number,     record.issuedAt,     record.product,    record.licensee,
      record.notBefore,  record.expires,      record.updatesUntil, Joined(record.ids, '\n'),
      Joined(record.features, '\n'), record.supersedes, record.fingerprint, record.request,
      record.text};
  bool ok = static_cast<bool>(statement);
  for (int i = 0; ok && i < static_cast<int>(std::size(values)); ++i) {
    ok = statement.Bind(i + 1, values[i]);
  }
  if (!ok || statement.Step() != sqlite::kDone) {
    why = impl_->Error();
    return false;
  }
  return true;
}

bool Ledger::Commit(std::string& why) {
  if (!impl_->Exec("COMMIT", why)) return false;
  impl_->inTransaction = false;
  return true;
}

void Ledger::Rollback() {
  std::string ignored;
  impl_->Exec("ROLLBACK", ignored);
  impl_->inTransaction = false;
}

std::optional<std::vector<LedgerRecord>> Ledger::All(std::string& why) {
  std::vector<LedgerRecord> records;
  bool empty = false;
  if (!impl_->CheckSchema(false, empty, why)) return std::nullopt;
  if (empty) return records;
  Impl::Statement statement(*impl_,
                            std::string("SELECT ") + kColumns + " FROM licences ORDER BY sequence");
  if (!statement) {
    why = impl_->Error();
    return std::nullopt;
  }
  int step = 0;
  while ((step = statement.Step()) == sqlite::kRow) {
    LedgerRecord record;
    record.number = statement.Text(0).value_or("");
    record.issuedAt = statement.Text(1).value_or("");
    record.product = statement.Text(2).value_or("");
    record.licensee = statement.Text(3);
    record.notBefore = statement.Text(4);
    record.expires = statement.Text(5);
    record.updatesUntil = statement.Text(6);
    record.ids = Split(statement.Text(7).value_or(""));
    record.features = Split(statement.Text(8).value_or(""));
    record.supersedes = statement.Text(9);
    record.fingerprint = statement.Text(10).value_or("");
    record.request = statement.Text(11);
    record.text = statement.Text(12).value_or("");
    records.push_back(std::move(record));
  }
  if (step != sqlite::kDone) {
    why = impl_->Error();
    return std::nullopt;
  }
  return records;
}

}  // namespace sysid::licence_tool
