// The database a ledger lives in, whichever engine holds it: SQLite (a
// file of the sales team's own; Debian's libsqlite3, or winsqlite3.dll on
// Windows) or PostgreSQL (a database a team shares; Debian's libpq, Linux
// only). The ledger writes one SQL for both: parameters are $1, $2, ...
// (which SQLite takes too), values travel as text or NULL, and integers
// are read from their text. Pure interface; one file per engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sysid::licence_tool::db {

enum class Step { kRow, kDone, kError };

// One statement, run once: parameters bound, then its rows one by one.
class Query {
 public:
  virtual ~Query() = default;
  // Parameter $`at` (from 1) as `value`, or NULL. False when it cannot be
  // bound (the Database's Error says why).
  virtual bool Bind(int at, const std::optional<std::string>& value) = 0;
  bool Bind(int at, std::int64_t value);
  // Runs the statement on the first call; then the next row, kDone after
  // the last, kError when it failed (the Database's Error says why).
  virtual Step Next() = 0;
  // Of the current row: column `column` (from 0) as text (nullopt: NULL),
  // and as an integer (0 for NULL or text that is none).
  virtual std::optional<std::string> Text(int column) const = 0;
  std::int64_t Integer(int column) const;
};

class Database {
 public:
  enum class Engine { kSqlite, kPostgres };
  virtual ~Database() = default;
  virtual Engine engine() const = 0;
  // Runs SQL that takes no parameters and gives no rows (one or more
  // statements); false on failure.
  virtual bool Exec(const std::string& sql) = 0;
  // The statement `sql`, or nullptr when it cannot be prepared.
  virtual std::unique_ptr<Query> Prepare(const std::string& sql) = 0;
  // Why the last call failed: one sentence, escaped for a terminal.
  virtual std::string Error() const = 0;
  // Whether the last failure was a clash with another transaction (SQLite
  // busy or locked; PostgreSQL's serialization failure or deadlock): the
  // whole transaction may be run again.
  virtual bool Conflict() const = 0;
};

// Opens the SQLite database `file` (UTF-8): read-only, or to read and
// write, made when missing. Others waiting on it are waited for up to
// `busyMilliseconds`. nullptr with `why` (one sentence, naming `where`).
std::unique_ptr<Database> OpenSqlite(const std::string& file, bool readOnly, int busyMilliseconds,
                                     const std::string& where, std::string& why);

// Whether `ledger` names a PostgreSQL database ("postgresql://..." or
// "postgres://...", as libpq takes them) rather than a file.
bool IsPostgresUrl(std::string_view ledger);

// `url` as it may be shown: a password in it replaced by "***".
std::string RedactedUrl(std::string_view url);

// Connects to the PostgreSQL database `url` (libpq's URL; a connect_timeout
// of 10 seconds unless it gives one). nullptr with `why` (naming `where`):
// the server cannot be reached or refused, or (on Windows) this build has
// no PostgreSQL.
std::unique_ptr<Database> OpenPostgres(const std::string& url, const std::string& where,
                                       std::string& why);

}  // namespace sysid::licence_tool::db
