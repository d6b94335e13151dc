// The ledger's schema versions (PRAGMA user_version) and the migrations
// from each to the next.
#include <iterator>

#include "licence_tool/ledger/ledger_impl.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

// Version 1. Ids and features are kept one per line (no value of a licence
// holds a line break). `sequence` orders the records; `number` is unique.
constexpr const char* kVersion1 =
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
    " licence TEXT NOT NULL);";

// Version 2: who issued each licence (unknown, NULL, for those recorded
// before), the order it was issued on and what made it (a licence of
// version 1 that supersedes another is a renewal); the orders, the
// revocations and the revocation lists written. Dates are as in licences,
// features one per line; a licence is superseded by the first licence
// recorded that names it in `supersedes`.
constexpr const char* kVersion2 =
    "ALTER TABLE licences ADD COLUMN issuer TEXT;"
    "ALTER TABLE licences ADD COLUMN order_key TEXT;"
    "ALTER TABLE licences ADD COLUMN kind TEXT NOT NULL DEFAULT 'issued'"
    " CHECK (kind IN ('issued', 'renewal', 'transfer'));"
    "UPDATE licences SET kind = 'renewal' WHERE supersedes IS NOT NULL;"
    "CREATE INDEX licences_by_order ON licences (order_key);"
    "CREATE INDEX licences_by_supersedes ON licences (supersedes);"
    "CREATE TABLE orders ("
    " sequence INTEGER PRIMARY KEY,"
    " key TEXT NOT NULL UNIQUE,"
    " created_at TEXT NOT NULL,"
    " issuer TEXT,"
    " product TEXT NOT NULL,"
    " licensee TEXT NOT NULL,"
    " seats INTEGER NOT NULL CHECK (seats >= 1),"
    " expires TEXT,"
    " updates_until TEXT,"
    " features TEXT NOT NULL,"
    " transfers_per_year INTEGER NOT NULL DEFAULT 0 CHECK (transfers_per_year >= 0),"
    " allow_name_only INTEGER NOT NULL DEFAULT 0 CHECK (allow_name_only IN (0, 1)));"
    "CREATE TABLE revocations ("
    " number TEXT PRIMARY KEY,"
    " revoked_at TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " issuer TEXT);"
    "CREATE TABLE revocation_lists ("
    " sequence INTEGER PRIMARY KEY CHECK (sequence >= 1),"
    " issued_at TEXT NOT NULL,"
    " key_id TEXT NOT NULL,"
    " list TEXT NOT NULL);";

// The migrations, in order: entry N brings a ledger of version N to
// version N + 1 (version 0: an empty database), after which its
// user_version is set to N + 1. The next version adds its entry here, and
// its columns to the listing's (ledger.cpp, ColumnsOf) when a ledger of
// the version before is still to be read unupgraded.
constexpr const char* kMigrations[] = {kVersion1, kVersion2};
static_assert(std::size(kMigrations) == kLedgerVersion);

}  // namespace

namespace {

// The one integer `sql` gives; false with `why`.
bool ReadInteger(Ledger::Impl& ledger, const char* sql, std::int64_t& value, std::string& why) {
  Ledger::Impl::Statement statement(ledger, sql);
  const int step = statement ? statement.Step() : sqlite::kOk;
  if (step != sqlite::kRow) {
    why = ledger.Error(step);
    return false;
  }
  value = statement.Integer(0);
  return true;
}

}  // namespace

bool Ledger::Impl::CheckSchema(bool upgrade, std::string& why) {
  std::int64_t objects = 0;
  if (!ReadInteger(*this, "PRAGMA user_version", version, why)) return false;
  if (version > kLedgerVersion) {
    why = "it was made by a newer systemid-licence (ledger version " +
          DecimalText(static_cast<long long>(version)) + "; this one knows version " +
          DecimalText(kLedgerVersion) + " at most)";
    return false;
  }
  if (!ReadInteger(*this, "SELECT count(*) FROM sqlite_master", objects, why)) return false;
  if (version == 0 && objects != 0) {
    why = "it is an SQLite database, but not a licence ledger";
    return false;
  }
  return !upgrade || Upgrade(why);
}

bool Ledger::Impl::Upgrade(std::string& why) {
  // Within the transaction that opened the ledger to write: a migration
  // that fails leaves it as it was, the whole transaction being rolled
  // back.
  for (std::int64_t from = version; from < kLedgerVersion; ++from) {
    std::string error;
    const std::string to = DecimalText(static_cast<long long>(from + 1));
    if (!Exec(kMigrations[from], error) ||
        !Exec(("PRAGMA user_version = " + to).c_str(), error)) {
      why = from == 0 ? "it could not be made: " + error
                      : "it could not be upgraded from version " +
                            DecimalText(static_cast<long long>(from)) + " to " + to + ": " + error;
      return false;
    }
  }
  version = kLedgerVersion;
  return true;
}

}  // namespace sysid::licence_tool
