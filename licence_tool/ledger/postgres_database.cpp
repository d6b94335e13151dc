// The ledger's database in PostgreSQL, through Debian's libpq. Each query
// runs as one PQexecParams with its parameters as text, so no value is
// ever spliced into SQL; its rows are then read from the result.
#include "licence_tool/ledger/database.h"

#include <libpq-fe.h>

#include <vector>

#include "sysid/id/text.h"

namespace sysid::licence_tool::db {

namespace {

// SQLSTATEs of a transaction that lost to another one: it may run again.
bool IsConflict(const char* state) {
  if (state == nullptr) return false;
  const std::string_view code(state);
  return code == "40001" /* serialization_failure */ || code == "40P01" /* deadlock */ ||
         code == "55P03" /* lock_not_available */;
}

// The message of a result or a connection: one line, escaped.
std::string MessageOf(const char* text) {
  std::string message = text != nullptr ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  // libpq starts its messages with "ERROR:  " and may add lines of detail.
  if (message.starts_with("ERROR:  ")) message.erase(0, 8);
  if (const std::size_t line = message.find('\n'); line != std::string::npos) {
    message.erase(line);
  }
  return EscapedForTerminal(message.empty() ? std::string("the server gave no reason") : message);
}

class PostgresDatabase;

class PostgresQuery final : public Query {
 public:
  PostgresQuery(PostgresDatabase& database, std::string sql)
      : database_(database), sql_(std::move(sql)) {}
  ~PostgresQuery() override {
    if (result_ != nullptr) PQclear(result_);
  }
  bool Bind(int at, const std::optional<std::string>& value) override {
    if (at < 1 || at > 100) return false;
    if (values_.size() < static_cast<std::size_t>(at)) values_.resize(static_cast<std::size_t>(at));
    values_[static_cast<std::size_t>(at - 1)] = value;
    return true;
  }
  Step Next() override;
  std::optional<std::string> Text(int column) const override {
    if (result_ == nullptr || row_ < 0 || column >= PQnfields(result_)) return std::nullopt;
    if (PQgetisnull(result_, row_, column)) return std::nullopt;
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  PostgresDatabase& database_;
  std::string sql_;
  std::vector<std::optional<std::string>> values_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  bool run_ = false;
};

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(PGconn* connection) : connection_(connection) {}
  ~PostgresDatabase() override { PQfinish(connection_); }
  Engine engine() const override { return Engine::kPostgres; }
  bool Exec(const std::string& sql) override {
    PGresult* result = PQexec(connection_, sql.c_str());
    const bool ok = Took(result);
    PQclear(result);
    return ok;
  }
  std::unique_ptr<Query> Prepare(const std::string& sql) override {
    return std::make_unique<PostgresQuery>(*this, sql);
  }
  std::string Error() const override { return error_; }
  bool Conflict() const override { return conflict_; }

  PGconn* connection() const { return connection_; }
  // Whether `result` succeeded; else keeps why.
  bool Took(const PGresult* result) {
    const ExecStatusType status =
        result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      error_.clear();
      conflict_ = false;
      return true;
    }
    conflict_ = result != nullptr && IsConflict(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    error_ = MessageOf(result != nullptr ? PQresultErrorMessage(result)
                                         : PQerrorMessage(connection_));
    return false;
  }

 private:
  PGconn* connection_;
  std::string error_;
  bool conflict_ = false;
};

Step PostgresQuery::Next() {
  if (!run_) {
    run_ = true;
    std::vector<const char*> values;
    values.reserve(values_.size());
    for (const std::optional<std::string>& value : values_) {
      values.push_back(value ? value->c_str() : nullptr);
    }
    // Text parameters; their types come from where they stand.
    result_ = PQexecParams(database_.connection(), sql_.c_str(), static_cast<int>(values.size()),
                           nullptr, values.data(), nullptr, nullptr, 0);
    if (!database_.Took(result_)) return Step::kError;
  }
  if (result_ == nullptr || ++row_ >= PQntuples(result_)) return Step::kDone;
  return Step::kRow;
}

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, const std::string& where,
                                       std::string& why) {
  // The URL first, then a time-out it may override: a server that does
  // not answer is given up on rather than waited for without end.
  const char* const keys[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
  const char* const values[] = {"10", url.c_str(), "UTF8", nullptr};
  PGconn* connection = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
  if (connection == nullptr) {
    why = where + " cannot be reached: out of memory";
    return nullptr;
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    why = where + " cannot be reached: " + MessageOf(PQerrorMessage(connection));
    PQfinish(connection);
    return nullptr;
  }
  auto database = std::make_unique<PostgresDatabase>(connection);
  // Messages of the server's own (notices) are not the tool's output.
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  return database;
}

}  // namespace sysid::licence_tool::db
