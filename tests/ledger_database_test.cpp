// The ledger's database on either engine: the same SQL, parameters and
// values on SQLite (always) and on PostgreSQL (when SYSID_TEST_POSTGRES_URL
// names a database to use, as tests/e2e/ledger_postgres_e2e.sh gives a
// cluster of its own), clashes told apart from other failures, and URLs
// shown without their passwords. (Integers of the ledger are BIGINT: in
// PostgreSQL an INTEGER has 32 bits.)
#include "licence_tool/ledger/database.h"
#include "licence_tool/ledger/sqlite_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sysid::licence_tool::db {
namespace {

namespace fs = std::filesystem;

const char* PostgresUrl() {
  const char* url = std::getenv("SYSID_TEST_POSTGRES_URL");
  return url != nullptr && *url != '\0' ? url : nullptr;
}

class DatabaseTest : public ::testing::TestWithParam<Database::Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Database::Engine::kPostgres && PostgresUrl() == nullptr) {
      GTEST_SKIP() << "no PostgreSQL database to use (SYSID_TEST_POSTGRES_URL)";
    }
    std::string why;
    if (GetParam() == Database::Engine::kSqlite && sqlite::Functions(why) == nullptr) {
      GTEST_SKIP() << why;  // Windows without winsqlite3.dll (Wine)
    }
    folder_ = fs::temp_directory_path() /
              ("ledger-database-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    first_ = Open();
    ASSERT_NE(first_, nullptr);
    ASSERT_TRUE(first_->Exec("DROP TABLE IF EXISTS sample")) << first_->Error();
    ASSERT_TRUE(first_->Exec("CREATE TABLE sample (id BIGINT, name TEXT, note TEXT)"))
        << first_->Error();
  }
  void TearDown() override {
    if (first_ != nullptr) first_->Exec("DROP TABLE IF EXISTS sample");
    first_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A connection of its own, waiting `busy` ms for others (SQLite).
  std::unique_ptr<Database> Open(int busy = 5000) {
    std::string why;
    std::unique_ptr<Database> database =
        GetParam() == Database::Engine::kSqlite
            ? OpenSqlite((folder_ / "ledger.sqlite3").string(), false, busy, "The ledger", why)
            : OpenPostgres(PostgresUrl(), "The ledger", why);
    EXPECT_NE(database, nullptr) << why;
    return database;
  }

  fs::path folder_;
  std::unique_ptr<Database> first_;
};

TEST_P(DatabaseTest, ParametersAndValuesTravelAsGiven) {
  Database& database = *first_;
  EXPECT_EQ(database.engine(), GetParam());
  // $2 stands before $1: parameters are bound by number, not by place.
  std::unique_ptr<Query> insert =
      database.Prepare("INSERT INTO sample (note, id, name) VALUES ($2, $1, $3)");
  ASSERT_NE(insert, nullptr) << database.Error();
  ASSERT_TRUE(insert->Bind(1, std::int64_t{-9007199254740993}));
  ASSERT_TRUE(insert->Bind(2, std::optional<std::string>()));
  // Quotes and semicolons are values, never SQL.
  ASSERT_TRUE(insert->Bind(3, std::optional<std::string>("Müller'; DROP TABLE sample; --")));
  ASSERT_EQ(insert->Next(), Step::kDone) << database.Error();

  std::unique_ptr<Query> select =
      database.Prepare("SELECT id, name, note FROM sample WHERE name = $1");
  ASSERT_NE(select, nullptr) << database.Error();
  ASSERT_TRUE(select->Bind(1, std::optional<std::string>("Müller'; DROP TABLE sample; --")));
  ASSERT_EQ(select->Next(), Step::kRow) << database.Error();
  EXPECT_EQ(select->Integer(0), -9007199254740993);
  EXPECT_EQ(select->Text(1), "Müller'; DROP TABLE sample; --");
  EXPECT_EQ(select->Text(2), std::nullopt);
  EXPECT_EQ(select->Next(), Step::kDone);
}

TEST_P(DatabaseTest, AFailureSaysWhy) {
  Database& database = *first_;
  std::unique_ptr<Query> query = database.Prepare("SELECT name FROM missing_table");
  // SQLite refuses it when preparing, PostgreSQL when running it.
  if (query != nullptr) {
    EXPECT_EQ(query->Next(), Step::kError);
  }
  EXPECT_NE(database.Error().find("missing_table"), std::string::npos) << database.Error();
  EXPECT_FALSE(database.Conflict());
}

// A writer that cannot get the ledger because another holds it has
// clashed: it may run its transaction again. (Each engine's own way to
// hold a table: SQLite's write lock, PostgreSQL's table lock.)
TEST_P(DatabaseTest, AClashWithAnotherWriterIsAConflict) {
  const bool sqlite = GetParam() == Database::Engine::kSqlite;
  ASSERT_TRUE(first_->Exec(sqlite ? "BEGIN IMMEDIATE"
                                  : "BEGIN; LOCK TABLE sample IN EXCLUSIVE MODE"))
      << first_->Error();
  std::unique_ptr<Database> second = Open(/*busy=*/0);
  ASSERT_NE(second, nullptr);
  const bool began = second->Exec(
      sqlite ? "BEGIN IMMEDIATE"
             : "SET lock_timeout = '50ms'; BEGIN; LOCK TABLE sample IN EXCLUSIVE MODE");
  EXPECT_FALSE(began);
  EXPECT_TRUE(second->Conflict()) << second->Error();
  ASSERT_TRUE(first_->Exec("COMMIT")) << first_->Error();
  second->Exec("ROLLBACK");
  EXPECT_TRUE(second->Exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN")) << second->Error();
  EXPECT_TRUE(second->Exec("COMMIT")) << second->Error();
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseTest,
                         ::testing::Values(Database::Engine::kSqlite, Database::Engine::kPostgres),
                         [](const auto& info) {
                           return info.param == Database::Engine::kSqlite ? "Sqlite" : "Postgres";
                         });

TEST(PostgresUrl, IsToldFromAFile) {
  EXPECT_TRUE(IsPostgresUrl("postgresql://sales@db.example/ledger"));
  EXPECT_TRUE(IsPostgresUrl("postgres:///ledger"));
  EXPECT_FALSE(IsPostgresUrl("postgresql.sqlite3"));
  EXPECT_FALSE(IsPostgresUrl("./postgresql://x"));
}

TEST(PostgresUrl, IsShownWithoutItsPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://sales:s3cret@db.example:5432/ledger",
       "postgresql://sales:***@db.example:5432/ledger"},
      {"postgresql://sales:p@ss@db.example/ledger", "postgresql://sales:***@db.example/ledger"},
      {"postgresql://sales@db.example/ledger", "postgresql://sales@db.example/ledger"},
      {"postgresql:///ledger?host=/run/pg&password=s3cret&sslmode=require",
       "postgresql:///ledger?host=/run/pg&password=***&sslmode=require"},
      {"postgresql://db.example/ledger?password=s3cret", "postgresql://db.example/ledger?password=***"},
      {"postgresql://db.example/ledger?mypassword=x", "postgresql://db.example/ledger?mypassword=x"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(RedactedUrl(url), shown) << url;
}

#ifndef _WIN32
TEST(PostgresUrl, AServerThatIsNotThereIsNamed) {
  std::string why;
  EXPECT_EQ(OpenPostgres("postgresql:///ledger?host=/nonexistent-socket-folder",
                         "The ledger \"postgresql:///ledger\"", why),
            nullptr);
  EXPECT_TRUE(why.starts_with("The ledger \"postgresql:///ledger\" cannot be reached: ")) << why;
}
#endif

}  // namespace
}  // namespace sysid::licence_tool::db
