// The ledger's database in SQLite, through the functions of sqlite_api.h.
#include <string>

#include "licence_tool/ledger/database.h"
#include "licence_tool/ledger/sqlite_api.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool::db {

namespace {

class SqliteDatabase;

class SqliteQuery final : public Query {
 public:
  SqliteQuery(SqliteDatabase& database, sqlite3_stmt* statement)
      : database_(database), statement_(statement) {}
  ~SqliteQuery() override;
  bool Bind(int at, const std::optional<std::string>& value) override;
  Step Next() override;
  std::optional<std::string> Text(int column) const override;

 private:
  SqliteDatabase& database_;
  sqlite3_stmt* statement_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(const sqlite::Api* api, sqlite3* db) : api_(api), db_(db) {}
  ~SqliteDatabase() override { api_->close(db_); }
  Engine engine() const override { return Engine::kSqlite; }
  bool Exec(const std::string& sql) override {
    return Took(api_->exec(db_, sql.c_str(), nullptr, nullptr, nullptr), sqlite::kOk);
  }
  std::unique_ptr<Query> Prepare(const std::string& sql) override {
    sqlite3_stmt* statement = nullptr;
    if (!Took(api_->prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), sqlite::kOk)) {
      return nullptr;
    }
    return std::make_unique<SqliteQuery>(*this, statement);
  }
  std::string Error() const override {
    return error_.empty() ? EscapedForTerminal(api_->errmsg(db_)) : error_;
  }
  bool Conflict() const override {
    return last_ == sqlite::kBusy || last_ == sqlite::kLocked;
  }

  // Keeps `code`, the last result; whether it is `wanted`.
  bool Took(int code, int wanted) {
    last_ = code;
    error_.clear();
    return code == wanted;
  }
  void Fail(std::string why) {
    last_ = -1;
    error_ = std::move(why);
  }
  const sqlite::Api* api() const { return api_; }

 private:
  const sqlite::Api* api_;
  sqlite3* db_;
  int last_ = sqlite::kOk;
  std::string error_;  // set when the failure was ours, not SQLite's
};

SqliteQuery::~SqliteQuery() { database_.api()->finalize(statement_); }

bool SqliteQuery::Bind(int at, const std::optional<std::string>& value) {
  // (Appended rather than "$" + text, which GCC 12 warns of falsely.)
  std::string name(1, '$');
  name += DecimalText(at);
  const int index = database_.api()->bind_parameter_index(statement_, name.c_str());
  if (index == 0) {
    database_.Fail("the statement has no parameter " + name);
    return false;
  }
  const sqlite::Api* api = database_.api();
  return database_.Took(value ? api->bind_text(statement_, index, value->data(),
                                               static_cast<int>(value->size()),
                                               sqlite::Transient())
                              : api->bind_null(statement_, index),
                        sqlite::kOk);
}

Step SqliteQuery::Next() {
  const int step = database_.api()->step(statement_);
  if (database_.Took(step, sqlite::kRow)) return Step::kRow;
  if (step == sqlite::kDone) return Step::kDone;
  return Step::kError;
}

std::optional<std::string> SqliteQuery::Text(int column) const {
  const sqlite::Api* api = database_.api();
  if (api->column_type(statement_, column) == sqlite::kNull) return std::nullopt;
  const unsigned char* text = api->column_text(statement_, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(api->column_bytes(statement_, column)));
}

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& file, bool readOnly, int busyMilliseconds,
                                     const std::string& where, std::string& why) {
  const sqlite::Api* api = sqlite::Functions(why);
  if (api == nullptr) return nullptr;
  const int flags = (readOnly ? sqlite::kOpenReadOnly
                              : sqlite::kOpenReadWrite | sqlite::kOpenCreate) |
                    sqlite::kOpenFullMutex;
  sqlite3* db = nullptr;
  if (api->open_v2(file.c_str(), &db, flags, nullptr) != sqlite::kOk) {
    why = where + " cannot be opened: " +
          (db != nullptr ? EscapedForTerminal(api->errmsg(db)) : std::string("out of memory"));
    if (db != nullptr) api->close(db);
    return nullptr;
  }
  api->busy_timeout(db, busyMilliseconds);
  return std::make_unique<SqliteDatabase>(api, db);
}

}  // namespace sysid::licence_tool::db
