// The ledger's insides, which its files share (ledger.cpp: opening and the
// licences; schema.cpp: the versions and their migrations; orders.cpp:
// orders, revocations and revocation lists): the database, its statements
// and its errors. Nothing outside ledger/ includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "licence_tool/ledger/ledger.h"
#include "licence_tool/ledger/database.h"

namespace sysid::licence_tool {

// The values of a column kept one a line (Ids, features), as Joined(values,
// '\n') wrote them.
std::vector<std::string> SplitLines(std::string_view text);

struct Ledger::Impl {
  std::unique_ptr<db::Database> database;
  std::string file;
  bool inTransaction = false;
  // The schema version of the ledger as opened (0: an empty database);
  // kLedgerVersion once a ledger opened to write was upgraded.
  std::int64_t version = 0;
  // The version as found, before any upgrade (0: an empty database).
  std::int64_t versionFound = 0;

  bool postgres() const { return database->engine() == db::Database::Engine::kPostgres; }

  // The database's message for the last failure, made safe to print; for a
  // ledger held by another writer longer than kBusyWaitSeconds, that.
  std::string Error() const;

  // Runs SQL without parameters or rows.
  bool Exec(const std::string& sql, std::string& why);

  // A statement of the ledger's SQL (parameters $1, $2, ...).
  class Statement {
   public:
    Statement(Impl& ledger, const std::string& sql)
        : ledger_(ledger), query_(ledger.database->Prepare(sql)) {}
    explicit operator bool() const { return query_ != nullptr; }
    bool Bind(int at, const std::optional<std::string>& value) { return query_->Bind(at, value); }
    bool Bind(int at, std::int64_t value) { return query_->Bind(at, value); }
    db::Step Step() { return query_->Next(); }
    // Runs a statement that gives no rows; false with `why`.
    bool Run(std::string& why);
    std::optional<std::string> Text(int column) { return query_->Text(column); }
    std::int64_t Integer(int column) { return query_->Integer(column); }

   private:
    Impl& ledger_;
    std::unique_ptr<db::Query> query_;
  };

  // The schema version, checked (schema.cpp): a newer one or a database
  // that is no ledger is refused; to `upgrade` (within the write
  // transaction) an older one, an empty database included, is brought to
  // kLedgerVersion. `version` is set. False with `why`.
  bool CheckSchema(bool upgrade, std::string& why);
  // Runs the migrations from `version` to kLedgerVersion (schema.cpp);
  // false with `why`.
  bool Upgrade(std::string& why);

  // The records of the licences `where` picks (SQL after the columns of
  // `licences l`, its parameter $1 `value`), in the order they were made.
  std::optional<std::vector<LedgerRecord>> Records(const std::string& where,
                                                   const std::optional<std::string>& value,
                                                   std::string& why);

  // Opens `file` (an SQLite file, or a PostgreSQL URL) as `mode` wants
  // it; false with `why` (`where` names the ledger).
  bool OpenDatabase(Mode mode, const std::string& where, std::string& why);
  // Waits for other writers a while, begins the write transaction (to
  // write) and checks the schema; false with `why`.
  bool Begin(Mode mode, const std::string& where, std::string& why);
};

}  // namespace sysid::licence_tool
