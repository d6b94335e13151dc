#include "licence_tool/ledger/ledger.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "licence_tool/cli/files.h"
#include "licence_tool/ledger/ledger_impl.h"
#include "licence_tool/ledger/sqlite_api.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace fs = std::filesystem;

namespace {

// The columns Record writes.
constexpr const char* kColumns =
    "number, issued_at, product, licensee, not_before, expires, updates_until, system_ids, "
    "features, supersedes, fingerprint, request, licence, issuer, order_key, kind";

// The columns a record is read from, of `licences l` (and, from version 2,
// `revocations r` joined to it), for the ledger's schema `version`: a
// ledger of version 1 is read as it is, unupgraded, when it is opened to
// read (the listing of a ledger written by an older tool changes nothing
// in it), its licences' issuer unknown, their order none and their kind
// told by their Supersedes.
std::string ColumnsOf(std::int64_t version) {
  std::string columns =
      "l.number, l.issued_at, l.product, l.licensee, l.not_before, l.expires, "
      "l.updates_until, l.system_ids, l.features, l.supersedes, l.fingerprint, l.request, "
      "l.licence, ";
  columns += version >= 2 ? "l.issuer, l.order_key, l.kind, "
                          : "NULL, NULL, CASE WHEN l.supersedes IS NULL THEN 'issued' ELSE "
                            "'renewal' END, ";
  columns +=
      "(SELECT s.number FROM licences s WHERE s.supersedes = l.number ORDER BY "
      "s.sequence LIMIT 1), ";
  columns += version >= 2 ? "r.revoked_at, r.reason, r.issuer FROM licences l LEFT JOIN "
                            "revocations r ON r.number = l.number"
                          : "NULL, NULL, NULL FROM licences l";
  return columns;
}

constexpr const char* kKindNames[] = {"issued", "renewal", "transfer"};

LicenceKind KindOf(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    if (name == kKindNames[i]) return static_cast<LicenceKind>(i);
  }
  return LicenceKind::kIssued;
}

constexpr std::string_view kNumberPrefix = "L-";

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

std::string_view KindName(LicenceKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string StateOf(const LedgerRecord& licence) {
  if (licence.revocation) return "revoked";
  return licence.supersededBy ? "superseded" : "live";
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    values.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return values;
}

std::string Joined(const std::vector<std::string>& values, char separator) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += separator;
    text += value;
  }
  return text;
}

bool IsLedgerNumber(std::string_view text) { return SequenceOf(text).has_value(); }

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

std::string Ledger::Impl::Error() const {
  if (database->Conflict()) {
    return "another systemid-licence has held it for over " +
           DecimalText(static_cast<long long>(kBusyWaitSeconds)) +
           " seconds; try again once that one is done";
  }
  return database->Error();
}

bool Ledger::Impl::Exec(const std::string& sql, std::string& why) {
  if (database->Exec(sql)) return true;
  why = Error();
  return false;
}

bool Ledger::Impl::Statement::Run(std::string& why) {
  if (Step() == db::Step::kDone) return true;
  why = ledger_.Error();
  return false;
}

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Ledger::~Ledger() {
  if (impl_->inTransaction) Rollback();
}

bool Ledger::Available(std::string& why) { return sqlite::Functions(why) != nullptr; }

std::string LedgerName(const std::string& ledger) {
  return Quoted(db::IsPostgresUrl(ledger) ? db::RedactedUrl(ledger) : ledger);
}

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
  database = db::IsPostgresUrl(file)
                 ? db::OpenPostgres(file, where, why)
                 : db::OpenSqlite(file, mode == Mode::kRead, kBusyWaitSeconds * 1000, where, why);
  return database != nullptr;
}

// The SQL that begins the write transaction. Writers take turns, each in
// one transaction, waiting a while for the one before: SQLite's write lock
// (its busy time-out set when opened), or on PostgreSQL a lock of the
// transaction's own that every writer of the ledger takes first, so that
// a ledger shared by several computers is written by one at a time, seats
// counted while it is held.
std::string BeginWriting(bool postgres) {
  if (!postgres) return "BEGIN IMMEDIATE";
  return "BEGIN; SET LOCAL lock_timeout = '" +
         DecimalText(static_cast<long long>(kBusyWaitSeconds)) +
         "s'; SELECT pg_advisory_xact_lock(" + DecimalText(kLedgerLockKey) + ")";
}

bool Ledger::Impl::Begin(Mode mode, const std::string& where, std::string& why) {
  std::string error;
  if (mode == Mode::kWrite) {
    if (!Exec(BeginWriting(postgres()), error)) {
      why = where + " cannot be written: " + error;
      if (postgres()) Exec("ROLLBACK", error);
      return false;
    }
    inTransaction = true;
  }
  if (!CheckSchema(mode == Mode::kWrite, error)) {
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
  impl->file = file;
  const std::string where = "The ledger " + LedgerName(file);
  if (!db::IsPostgresUrl(file)) {
    if (!Available(why)) return fail(OpenError::kUnavailable);
    if (NotRegular(file, why)) return fail(OpenError::kNotRegular);
    if (mode == Mode::kRead && !Exists(file)) {
      why = where + " does not exist: no licence was recorded there";
      return fail(OpenError::kMissing);
    }
    if (mode == Mode::kWrite && makeFolder && !MakeOwnerOnlyFolder(file, where, why)) {
      return fail(OpenError::kFailed);
    }
  }
  if (!impl->OpenDatabase(mode, where, why)) return fail(OpenError::kFailed);
  std::unique_ptr<Ledger> ledger(new Ledger(std::move(impl)));
  if (!ledger->impl_->Begin(mode, where, why)) return fail(OpenError::kFailed);
  if (error != nullptr) *error = OpenError::kNone;
  return ledger;
}

std::optional<bool> Ledger::Has(const std::string& number, std::string& why) {
  Impl::Statement statement(*impl_, "SELECT 1 FROM licences WHERE number = $1");
  if (!statement || !statement.Bind(1, number)) {
    why = impl_->Error();
    return std::nullopt;
  }
  const db::Step step = statement.Step();
  if (step == db::Step::kError) {
    why = impl_->Error();
    return std::nullopt;
  }
  return step == db::Step::kRow;
}

std::optional<std::int64_t> Ledger::NextSequence(std::string& why) {
  Impl::Statement statement(*impl_, "SELECT number FROM licences WHERE number LIKE 'L-%'");
  if (!statement) {
    why = impl_->Error();
    return std::nullopt;
  }
  std::int64_t highest = 0;
  db::Step step = db::Step::kDone;
  while ((step = statement.Step()) == db::Step::kRow) {
    const std::optional<std::int64_t> sequence = SequenceOf(statement.Text(0).value_or(""));
    if (sequence && *sequence > highest) highest = *sequence;
  }
  if (step != db::Step::kDone) {
    why = impl_->Error();
    return std::nullopt;
  }
  return highest + 1;
}

bool Ledger::Record(const LedgerRecord& record, std::string& why) {
  Impl::Statement statement(*impl_, std::string("INSERT INTO licences (") + kColumns +
                                        ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
                                        "$11, $12, $13, $14, $15, $16)");
  const std::optional<std::string> values[] = {
      record.number,     record.issuedAt,     record.product,    record.licensee,
      record.notBefore,  record.expires,      record.updatesUntil, Joined(record.ids, '\n'),
      Joined(record.features, '\n'), record.supersedes, record.fingerprint, record.request,
      record.text,       record.issuer,       record.orderKey,   std::string(KindName(record.kind))};
  bool ok = static_cast<bool>(statement);
  for (int i = 0; ok && i < static_cast<int>(std::size(values)); ++i) {
    ok = statement.Bind(i + 1, values[i]);
  }
  if (!ok) {
    why = impl_->Error();
    return false;
  }
  return statement.Run(why);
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

namespace {

// The record of the statement's row, of the columns ColumnsOf gives.
LedgerRecord RecordOfRow(Ledger::Impl::Statement& row) {
  LedgerRecord record;
  record.number = row.Text(0).value_or("");
  record.issuedAt = row.Text(1).value_or("");
  record.product = row.Text(2).value_or("");
  record.licensee = row.Text(3);
  record.notBefore = row.Text(4);
  record.expires = row.Text(5);
  record.updatesUntil = row.Text(6);
  record.ids = SplitLines(row.Text(7).value_or(""));
  record.features = SplitLines(row.Text(8).value_or(""));
  record.supersedes = row.Text(9);
  record.fingerprint = row.Text(10).value_or("");
  record.request = row.Text(11);
  record.text = row.Text(12).value_or("");
  record.issuer = row.Text(13);
  record.orderKey = row.Text(14);
  record.kind = KindOf(row.Text(15).value_or(""));
  record.supersededBy = row.Text(16);
  if (const std::optional<std::string> revokedAt = row.Text(17)) {
    record.revocation =
        RevocationRecord{record.number, *revokedAt, row.Text(18).value_or(""), row.Text(19)};
  }
  return record;
}

}  // namespace

std::optional<std::vector<LedgerRecord>> Ledger::Impl::Records(
    const std::string& where, const std::optional<std::string>& value, std::string& why) {
  std::vector<LedgerRecord> records;
  if (version == 0) return records;  // an empty database, read
  Statement statement(*this, "SELECT " + ColumnsOf(version) + " " + where + " ORDER BY l.sequence");
  if (!statement || (value && !statement.Bind(1, value))) {
    why = Error();
    return std::nullopt;
  }
  db::Step step = db::Step::kDone;
  while ((step = statement.Step()) == db::Step::kRow) records.push_back(RecordOfRow(statement));
  if (step != db::Step::kDone) {
    why = Error();
    return std::nullopt;
  }
  return records;
}

std::optional<std::vector<LedgerRecord>> Ledger::All(std::string& why) {
  return impl_->Records("", std::nullopt, why);
}

bool Ledger::Find(const std::string& number, std::optional<LedgerRecord>& found, std::string& why) {
  std::optional<std::vector<LedgerRecord>> records =
      impl_->Records("WHERE l.number = $1", number, why);
  if (!records) return false;
  found.reset();
  if (!records->empty()) found = std::move(records->front());
  return true;
}

std::optional<std::vector<LedgerRecord>> Ledger::Superseding(const std::string& number,
                                                             std::string& why) {
  return impl_->Records("WHERE l.supersedes = $1", number, why);
}

std::optional<std::vector<LedgerRecord>> Ledger::OnOrder(const std::string& key, std::string& why) {
  // A ledger of version 1 has no orders.
  if (impl_->version < 2) return std::vector<LedgerRecord>();
  return impl_->Records("WHERE l.order_key = $1", key, why);
}

}  // namespace sysid::licence_tool
