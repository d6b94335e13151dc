// The ledger of licences issued, renewals and issuing from a table, through
// the licence tool's commands; and the CSV reader they rest on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/issuer.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/revocations.h"
#include "tests/fake_source.h"
#include "tests/licence_tool_fixture.h"

#ifndef _WIN32
#include <sqlite3.h>
#include <sys/stat.h>
#endif

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;

// --- the CSV reader ---------------------------------------------------------

TEST(CsvTest, ReadsRecordsAsRfc4180WritesThem) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<CsvRecord> records;
  };
  const Case cases[] = {
      {"plain, CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"LF alone, no last line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"empty fields", ",\r\na,,b\r\n", {{"", ""}, {"a", "", "b"}}},
      {"quoted comma", "\"Acme, Inc.\",x\r\n", {{"Acme, Inc.", "x"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\r\n", {{"say \"hi\"", "\""}}},
      {"quoted line breaks", "\"two\r\nlines\",\"lf\nonly\"\r\nnext\r\n",
       {{"two\r\nlines", "lf\nonly"}, {"next"}}},
      {"quoted empty field is a record", "\"\"\r\n", {{""}}},
      {"byte order mark skipped", "\xEF\xBB\xBFname\r\nx\r\n", {{"name"}, {"x"}}},
      {"empty lines skipped", "a\r\n\r\n\nb\r\n\r\n", {{"a"}, {"b"}}},
      {"spaces kept", " a , b \r\n", {{" a ", " b "}}},
      {"lone CR inside a field kept", "a\rb,c\n", {{"a\rb", "c"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    const std::optional<std::vector<CsvRecord>> records = ParseCsv(c.text, why);
    ASSERT_TRUE(records) << why;
    EXPECT_EQ(*records, c.records);
  }
}

TEST(CsvTest, RefusesWhatIsNotCsvNamingTheLine) {
  struct Case {
    const char* label;
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {"quote inside an unquoted field", "a,b\r\nx\"y,z\r\n", "line 2: a quote inside"},
      {"text after the closing quote", "\"a\"b,c\r\n", "line 1: text after"},
      {"space after the closing quote", "a\r\nb\r\n\"c\" ,d\r\n", "line 3: text after"},
      {"quote never closed", "a\r\n\"b,c\r\nd\r\n", "is not closed"},
      {"second quoted part", "\"a\"\"b\"\"\r\n", "is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    EXPECT_FALSE(ParseCsv(c.text, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(CsvTest, QuotesAFieldOnlyWhenItMustAndReadsItBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
  };
  for (const auto& [value, field] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(CsvField(value), field);
    std::string why;
    const auto back = ParseCsv(CsvField(value) + ",end\r\n", why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, (std::vector<CsvRecord>{{value, "end"}}));
  }
}

TEST(LedgerNumberTest, IsLAndSixOrMoreDigits) {
  EXPECT_EQ(LedgerNumber(1), "L-000001");
  EXPECT_EQ(LedgerNumber(999999), "L-999999");
  EXPECT_EQ(LedgerNumber(1234567), "L-1234567");
}

TEST(SupersedesTest, IsAKnownFieldAtMostOnceAndNotEmpty) {
  const std::string head =
      "-----BEGIN SYSTEMID LICENCE-----\nProduct: P\nIssued: 2026-01-01\nSystem-Id: 564D\n";
  const std::string tail = "-----END SYSTEMID LICENCE-----\n";
  std::string why;
  EXPECT_TRUE(licence::Parse(head + "Supersedes: L-000001\n" + tail, why)) << why;
  EXPECT_FALSE(licence::Parse(head + "Supersedes: A\nSupersedes: B\n" + tail, why));
  EXPECT_NE(why.find("Supersedes appears more than once"), std::string::npos) << why;
  EXPECT_FALSE(licence::Parse(head + "Supersedes:\n" + tail, why));
  EXPECT_NE(why.find("Supersedes is empty"), std::string::npos) << why;
}

// --- the commands -------------------------------------------------------------

using fixture::Result;

constexpr const char* kProduct = "Quorvane Designer";
// The fake machine's System Id (adapter 02:FC:00:00:00:01, name "VM").
constexpr const char* kEntry1 = "02FC-0000-0001-564D-";
constexpr const char* kOtherId = "3C52-82AA-BB01-5753-3031";

class CommandTest : public fixture::ToolFolderTest {
 protected:
  CommandTest() : ToolFolderTest("licence-ledger-") {}

  void SetUp() override {
    ToolFolderTest::SetUp();
    ASSERT_EQ(Run({"keygen", Path("priv.pem"), Path("pub.pem")}).code, kExitOk);
    ASSERT_EQ(Run({"keygen", Path("other.pem"), Path("other.pub")}).code, kExitOk);
  }

  std::string Ledger() const { return Path("ledger.sqlite3"); }

  Result Issue(std::vector<std::string> extra) {
    std::vector<std::string> args = {"issue", "--key", Path("priv.pem"), "--product", kProduct};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // The ledger as JSON.
  nlohmann::json Listed(std::vector<std::string> filter = {}) {
    std::vector<std::string> args = {"ledger", "--ledger", Ledger(), "--json"};
    args.insert(args.end(), filter.begin(), filter.end());
    const Result listed = Run(args);
    EXPECT_EQ(listed.code, kExitOk) << listed.err;
    return nlohmann::json::parse(listed.out);
  }
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The commands that need SQLite, skipped (with the reason) where it is
// missing; the test below covers that case.
class LedgerTest : public CommandTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!Ledger::Available(why)) GTEST_SKIP() << "no ledger on this computer: " << why;
    CommandTest::SetUp();
  }
};

TEST_F(CommandTest, WithoutSqliteIssueAndRenewRefuseUnlessNoLedgerIsGiven) {
  std::string why;
  if (Ledger::Available(why)) GTEST_SKIP() << "this computer has SQLite for the ledger";
  const Result refused = Issue({"--id", kEntry1, "-o", Path("a.lic")});
  EXPECT_EQ(refused.code, kExitUnavailable);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_NE(refused.err.find("--no-ledger"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "a.lic"));
  const Result issued = Issue({"--id", kEntry1, "--licence", "Q-1", "-o", Path("a.lic"),
                               "--no-ledger"});
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_EQ(Run({"renew", Path("a.lic"), "--key", Path("priv.pem"), "-o", Path("b.lic")}).code,
            kExitUnavailable);
  EXPECT_EQ(Run({"ledger", "--ledger", Ledger()}).code, kExitUnavailable);
}

TEST_F(LedgerTest, RenewSupersedesTheOldNumberVerifiesAndBothAreListedInEveryForm) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--licensee", "Example, \"GmbH\"", "--feature", "export",
                   "--expires", "2027-01-31", "--ledger", Ledger(), "-o", Path("old.lic")})
                .code,
            kExitOk);
  now_ = *licence::ParseDate("2027-01-20T08:30:00Z", false);
  const Result renewed = Run({"renew", Path("old.lic"), "--key", Path("priv.pem"), "--expires",
                              "2028-01-31", "--ledger", Ledger(), "-o", Path("new.lic")});
  ASSERT_EQ(renewed.code, kExitOk) << renewed.err;
  std::string why;
  const std::optional<licence::Licence> parsed = licence::Parse(Read("new.lic"), why);
  ASSERT_TRUE(parsed) << why;
  // The renewal names its key, as every licence issued does.
  const Result fingerprint = Run({"fingerprint", Path("pub.pem")});
  ASSERT_EQ(fingerprint.code, kExitOk) << fingerprint.err;
  const std::vector<licence::Field> expected = {
      {"Product", kProduct},          {"Licensee", "Example, \"GmbH\""},
      {"Licence", "L-000002"},        {"Supersedes", "L-000001"},
      {"Issued", "2027-01-20"},       {"Expires", "2028-01-31"},
      {"Feature", "export"},          {"System-Id", kEntry1},
      {"Key-Id", fingerprint.out.substr(0, fingerprint.out.find('\n'))}};
  EXPECT_EQ(parsed->fields, expected);
  const Result verified =
      Run({"verify", "--key", Path("pub.pem"), "--product", kProduct, Path("new.lic")});
  EXPECT_EQ(verified.code, 0) << verified.out;

  // JSON
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["number"], "L-000001");
  EXPECT_EQ(listed[0]["issued"], "2026-12-14T12:00:00Z");
  EXPECT_EQ(listed[0]["supersedes"], nullptr);
  EXPECT_EQ(listed[0]["licence"], Read("old.lic"));
  EXPECT_EQ(listed[1]["number"], "L-000002");
  EXPECT_EQ(listed[1]["issued"], "2027-01-20T08:30:00Z");
  EXPECT_EQ(listed[1]["supersedes"], "L-000001");
  EXPECT_EQ(listed[1]["expires"], "2028-01-31");
  EXPECT_EQ(listed[1]["licence"], Read("new.lic"));
  for (const auto& item : listed) {
    EXPECT_EQ(item["licensee"], "Example, \"GmbH\"");
    EXPECT_EQ(item["product"], kProduct);
    EXPECT_EQ(item["ids"], nlohmann::json::array({kEntry1}));
    EXPECT_EQ(item["features"], nlohmann::json::array({"export"}));
    EXPECT_TRUE(item["fingerprint"].get<std::string>().starts_with("SHA256:"));
  }
  // CSV, read back with the reader tested above.
  const Result csv = Run({"ledger", "--ledger", Ledger(), "--csv"});
  ASSERT_EQ(csv.code, kExitOk) << csv.err;
  const std::optional<std::vector<CsvRecord>> rows = ParseCsv(csv.out, why);
  ASSERT_TRUE(rows) << why;
  ASSERT_EQ(rows->size(), 3u) << csv.out;
  EXPECT_EQ((*rows)[0][0], "number");
  EXPECT_EQ((*rows)[0][2], "licensee");
  for (std::size_t row = 1; row < 3; ++row) {
    EXPECT_EQ((*rows)[row][0], row == 1 ? "L-000001" : "L-000002");
    EXPECT_EQ((*rows)[row][2], "Example, \"GmbH\"");
    EXPECT_EQ((*rows)[row][9], row == 1 ? "" : "L-000001");
  }
  // The table for people.
  const Result text = Run({"ledger", "--ledger", Ledger()});
  ASSERT_EQ(text.code, kExitOk) << text.err;
  EXPECT_NE(text.out.find("L-000001\t2026-12-14T12:00:00Z\tExample, \"GmbH\"\t"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("L-000002\t2027-01-20T08:30:00Z\tExample, \"GmbH\"\t"),
            std::string::npos)
      << text.out;
}

TEST_F(LedgerTest, FindsByIdDigitsByLicenseeAndByNumber) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--licensee", "Alpha", "--ledger", Ledger()}).code, kExitOk);
  ASSERT_EQ(Issue({"--id", kOtherId, "--licensee", "Beta Müller AG", "--ledger", Ledger()}).code,
            kExitOk);
  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> numbers;
  };
  const Case cases[] = {
      {{"--id", kEntry1}, {"L-000001"}},
      {{"--id", "02fc-0000-0001-564d"}, {"L-000001"}},
      {{"--id", "02FC0000-0001564D"}, {"L-000001"}},
      {{"--id", "  3c5282aabb0157533031 "}, {"L-000002"}},
      {{"--id", "02FC-0000-0001-564E"}, {}},
      {{"--licensee", "beta"}, {"L-000002"}},
      // A-Z in either case, other letters as typed (as the manual says).
      {{"--licensee", "BETA MüLLER"}, {"L-000002"}},
      {{"--licensee", "MÜLLER"}, {}},
      {{"--licence", "L-000002"}, {"L-000002"}},
      {{"--licence", "L-2"}, {}},
      {{}, {"L-000001", "L-000002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.empty() ? "all" : c.filter[1]);
    std::vector<std::string> numbers;
    for (const auto& item : Listed(c.filter)) numbers.push_back(item["number"]);
    EXPECT_EQ(numbers, c.numbers);
  }
  EXPECT_EQ(Run({"ledger", "--ledger", Ledger(), "--id", "not an id"}).code, kExitRefused);
  EXPECT_EQ(Run({"ledger", "--ledger", Ledger(), "--json", "--csv"}).code, kExitUsage);
  EXPECT_EQ(Run({"ledger", "--ledger", Path("none.sqlite3")}).code, kExitNoInput);
}

TEST_F(LedgerTest, ADuplicateNumberIsRefusedAndNothingIsWritten) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--licence", "Q-7", "--ledger", Ledger()}).code, kExitOk);
  // The next assigned number is one above the highest assigned: Q-7 is not one.
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger()}).code, kExitOk);
  for (const char* number : {"Q-7", "L-000001"}) {
    SCOPED_TRACE(number);
    const Result refused = Issue({"--id", kOtherId, "--licence", number, "--ledger", Ledger(),
                                  "-o", Path("dup.lic")});
    EXPECT_EQ(refused.code, kExitRefused);
    EXPECT_NE(refused.err.find("in the ledger already"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "dup.lic"));
  }
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["number"], "Q-7");
  EXPECT_EQ(listed[1]["number"], "L-000001");
}

TEST_F(LedgerTest, ALedgerThatCannotBeUsedFailsTheIssueBeforeAnyLicenceIsWritten) {
  Write("plain", "a file, not a folder\n");
  Write("notes.sqlite3", "not a database at all, just text long enough to be read as a header "
                         "by SQLite, which wants a hundred bytes of it before it decides\n");
  struct Case {
    const char* label;
    std::string ledger;
    int code;
    std::string errHas;
  };
  const Case cases[] = {
      {"under a regular file", Path("plain") + "/ledger.sqlite3", kExitOutput, "cannot"},
      {"not a database", Path("notes.sqlite3"), kExitOutput, "cannot"},
  };
  // To a file and to standard output: nothing printed, no file said removed.
  const std::vector<std::string> deliveries[] = {{"-o", Path("a.lic")}, {}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& delivery : deliveries) {
      SCOPED_TRACE(std::string(c.label) + (delivery.empty() ? ", printed" : ", to a file"));
      std::vector<std::string> args = {"--id", kEntry1, "--ledger", c.ledger};
      args.insert(args.end(), delivery.begin(), delivery.end());
      const Result result = Issue(args);
      EXPECT_EQ(result.code, c.code);
      EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("removed"), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_FALSE(fs::exists(dir_ / "a.lic"));
      EXPECT_TRUE(result.out.empty());
    }
  }
  EXPECT_EQ(Read("notes.sqlite3").substr(0, 18), "not a database at ");
}

TEST_F(LedgerTest, ALedgerThatIsNotARegularFileIsRefusedByEveryCommandUnopened) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--licence", "Q-1", "--no-ledger", "-o", Path("old.lic")})
                .code,
            kExitOk);
  Write("table.csv", "licensee,ids\r\nAcme,564D\r\n");
  fs::create_directory(dir_ / "out");
  fs::create_directory(dir_ / "folder");
  std::vector<std::string> ledgers = {Path("folder")};
#ifndef _WIN32
  // Opened as SQLite opens a file, a FIFO would wait for a writer for ever.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ledgers.push_back(Path("fifo"));
#endif
  const std::vector<std::string> before = Files("");
  for (const std::string& ledger : ledgers) {
    const std::vector<std::vector<std::string>> commands = {
        {"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id", kEntry1},
        {"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id", kEntry1, "-o",
         Path("a.lic")},
        {"renew", Path("old.lic"), "--key", Path("priv.pem")},
        {"issue", "--key", Path("priv.pem"), "--product", kProduct, "--csv", Path("table.csv"),
         "--out-dir", Path("out")},
        {"ledger"},
    };
    for (std::vector<std::string> command : commands) {
      SCOPED_TRACE(ledger + " " + command[0] + " " + command.back());
      command.insert(command.end(), {"--ledger", ledger});
      const Result result = Run(command);
      EXPECT_EQ(result.code, kExitNoInput);
      EXPECT_NE(result.err.find("The ledger \"" + ledger + "\" is not a regular file"),
                std::string::npos)
          << result.err;
      EXPECT_TRUE(result.out.empty()) << result.out;
      EXPECT_EQ(Files(""), before);  // no licence, no journal beside the ledger
      EXPECT_TRUE(Files("out").empty());
    }
  }
}

#ifndef _WIN32
TEST_F(LedgerTest, ALedgerOfANewerToolIsRefusedAndAForeignDatabaseToo) {
  struct Case {
    const char* label;
    const char* sql;
    std::string errHas;
  };
  const Case cases[] = {
      {"newer", "PRAGMA user_version = 99;", "ledger version 99; this one knows version 2"},
      {"foreign", "CREATE TABLE t (x);", "not a licence ledger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = Path(std::string(c.label) + ".sqlite3");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const Result issued = Issue({"--id", kEntry1, "--ledger", file, "-o", Path("a.lic")});
    EXPECT_EQ(issued.code, kExitOutput);
    EXPECT_NE(issued.err.find(c.errHas), std::string::npos) << issued.err;
    EXPECT_FALSE(fs::exists(dir_ / "a.lic"));
    const Result listed = Run({"ledger", "--ledger", file});
    EXPECT_EQ(listed.code, kExitNoInput);
    EXPECT_NE(listed.err.find(c.errHas), std::string::npos) << listed.err;
  }
}
#endif

#ifndef _WIN32
// --- ledgers of version 1 ---------------------------------------------------

// The schema an older systemid-licence wrote (ledger version 1), as it
// wrote it, and two licences in it: L-000001, renewed by L-000002.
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
    " licence TEXT NOT NULL);"
    "PRAGMA user_version = 1;"
    "INSERT INTO licences (number, issued_at, product, licensee, system_ids, features, "
    "fingerprint, licence) VALUES ('L-000001', '2026-01-05T10:00:00Z', 'Quorvane Designer', "
    "'Alpha', '02FC-0000-0001-564D-', 'export', 'SHA256:old', 'text 1');"
    "INSERT INTO licences (number, issued_at, product, licensee, system_ids, features, "
    "supersedes, fingerprint, licence) VALUES ('L-000002', '2026-06-05T10:00:00Z', "
    "'Quorvane Designer', 'Alpha', '02FC-0000-0001-564D-', 'export', 'L-000001', "
    "'SHA256:old', 'text 2');";

class Version1Test : public LedgerTest {
 protected:
  // A ledger of version 1, with `extra` SQL run after it.
  void MakeLedger(const std::string& extra = "") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Ledger().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (kVersion1 + extra).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // One value (as text) of `sql` on the ledger, read behind the tool's back.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Ledger().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::string value = "(none)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  std::string Version() { return Query("PRAGMA user_version"); }
  std::string LicenceColumns() {
    return Query("SELECT group_concat(name, ' ') FROM pragma_table_info('licences')");
  }
};

constexpr const char* kVersion1Columns =
    "sequence number issued_at product licensee not_before expires updates_until system_ids "
    "features supersedes fingerprint request licence";

TEST_F(Version1Test, IsListedAsItIsAndUpgradedWhenWrittenTo) {
  MakeLedger();
  nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["kind"], "issued");
  EXPECT_EQ(listed[0]["state"], "superseded");
  EXPECT_EQ(listed[0]["superseded-by"], "L-000002");
  EXPECT_EQ(listed[1]["kind"], "renewal");
  EXPECT_EQ(listed[1]["state"], "live");
  for (const auto& item : listed) {
    EXPECT_EQ(item["issuer"], nullptr);
    EXPECT_EQ(item["order"], nullptr);
    EXPECT_EQ(item["revoked"], nullptr);
  }
  // The listing changed nothing.
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(LicenceColumns(), kVersion1Columns);

  const Result issued = Issue({"--id", kOtherId, "--ledger", Ledger()});
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_NE(issued.out.find("\nLicence: L-000003\n"), std::string::npos) << issued.out;
  EXPECT_EQ(Version(), "2");
  EXPECT_EQ(LicenceColumns(), std::string(kVersion1Columns) + " issuer order_key kind");
  EXPECT_EQ(Query("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                  "type = 'table' ORDER BY name)"),
            "licences orders revocation_lists revocations");
  listed = Listed();
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  // The migration kept what version 1 held, and wrote NULL for who issued it.
  EXPECT_EQ(listed[0]["licence"], "text 1");
  EXPECT_EQ(listed[1]["kind"], "renewal");
  EXPECT_EQ(listed[1]["issuer"], nullptr);
  EXPECT_EQ(listed[2]["issuer"], DefaultIssuer());
  EXPECT_EQ(listed[2]["kind"], "issued");
  // The table and CSV list an unknown issuer so; their first columns are
  // those of version 1.
  const Result csv = Run({"ledger", "--ledger", Ledger(), "--csv"});
  std::string why;
  const std::optional<std::vector<CsvRecord>> rows = ParseCsv(csv.out, why);
  ASSERT_TRUE(rows) << why;
  const CsvRecord header = {"number",     "issued",     "licensee",      "product",
                            "not-before", "expires",    "updates-until", "ids",
                            "features",   "supersedes", "fingerprint"};
  EXPECT_EQ(CsvRecord((*rows)[0].begin(), (*rows)[0].begin() + 11), header);
  EXPECT_EQ((*rows)[1][11], "unknown");
}

TEST_F(Version1Test, AnUpgradeThatFailsLeavesItAtVersion1AndWritesNothing) {
  // A table of the name version 2 makes, which an upgrade cannot make.
  MakeLedger("CREATE TABLE orders (x);");
  const Result issued = Issue({"--id", kOtherId, "--ledger", Ledger(), "-o", Path("a.lic")});
  EXPECT_EQ(issued.code, kExitOutput);
  EXPECT_NE(issued.err.find("could not be upgraded from version 1 to 2"), std::string::npos)
      << issued.err;
  EXPECT_FALSE(fs::exists(dir_ / "a.lic"));
  EXPECT_EQ(Version(), "1");
  EXPECT_EQ(LicenceColumns(), kVersion1Columns);
  EXPECT_EQ(Query("SELECT count(*) FROM licences"), "2");
  EXPECT_EQ(Listed().size(), 2u);  // still read as it is
}
#endif

TEST_F(LedgerTest, ALicenceThatCannotBeWrittenIsNotRecorded) {
  Write("taken.lic", "an older licence\n");
  const std::pair<std::string, int> cases[] = {
      {Path("no-such-folder") + "/a.lic", kExitOutput},
      {Path("taken.lic"), kExitExists},
  };
  for (const auto& [file, code] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", file}).code, code);
  }
  EXPECT_EQ(Read("taken.lic"), "an older licence\n");
  EXPECT_TRUE(Listed().empty());
  // The numbers rolled back are given again.
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("a.lic")}).code, kExitOk);
  EXPECT_NE(Read("a.lic").find("\nLicence: L-000001\n"), std::string::npos);
}

// Standard output that, when first written to, calls `onWrite`, and fails.
class FailingOutput : public std::streambuf {
 public:
  explicit FailingOutput(std::function<void()> onWrite) : onWrite_(std::move(onWrite)) {}

 protected:
  int_type overflow(int_type) override {
    if (onWrite_) std::exchange(onWrite_, nullptr)();
    return traits_type::eof();
  }

 private:
  std::function<void()> onWrite_;
};

TEST_F(LedgerTest, ALicencePrintedIsRecordedBeforeItIsPrinted) {
  std::optional<std::size_t> listedWhenPrinted;
  FailingOutput output([&] { listedWhenPrinted = Listed().size(); });
  std::ostream out(&output);
  std::ostringstream err;
  const std::vector<std::string> args = {"issue", "--key", Path("priv.pem"), "--product",
                                         kProduct, "--id", kEntry1, "--ledger", Ledger()};
  const std::vector<std::string_view> views(args.begin(), args.end());
  EXPECT_EQ(licence_tool::Run(views, machine_, [this] { return now_; }, out, err), kExitOutput);
  EXPECT_EQ(listedWhenPrinted, 1u);
  EXPECT_NE(err.str().find("recorded in the ledger all the same as \"L-000001\""),
            std::string::npos)
      << err.str();
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["number"], "L-000001");
}

TEST_F(LedgerTest, ARenewalOfAnExpiredLicenceSaysWhichDateIsPast) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--expires", "2027-01-31", "--ledger", Ledger(), "-o",
                   Path("old.lic")})
                .code,
            kExitOk);
  now_ = *licence::ParseDate("2027-03-01T00:00:00Z", false);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "the old licence's Expires date, 2027-01-31, is already past: give --expires.\n"},
      {{"--expires", "2027-02-01"}, "--expires \"2027-02-01\" is already past.\n"},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> args = {"renew", Path("old.lic"), "--key", Path("priv.pem"),
                                     "--ledger", Ledger()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result result = Run(args);
    EXPECT_EQ(result.code, kExitRefused);
    EXPECT_EQ(result.err, message);
    EXPECT_TRUE(result.out.empty());
  }
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(LedgerTest, ARenewalNeverSupersedesItself) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("old.lic")}).code, kExitOk);
  // Renewed into a ledger that does not hold the old licence L-000001.
  const std::string other = Path("other.sqlite3");
  struct Case {
    std::vector<std::string> extra;
    int code;
    std::string has;  // in the message, or the new licence's Licence
  };
  const Case cases[] = {
      {{"--licence", "L-000001", "--no-ledger"}, kExitRefused, "cannot supersede itself"},
      {{"--licence", "L-000001", "--ledger", other}, kExitRefused, "cannot supersede itself"},
      {{"--ledger", other}, kExitOk, "\nLicence: L-000002\nSupersedes: L-000001\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
    std::vector<std::string> args = {"renew", Path("old.lic"), "--key", Path("priv.pem")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result result = Run(args);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_NE((c.code == kExitOk ? result.out : result.err).find(c.has), std::string::npos)
        << result.err << result.out;
    if (c.code != kExitOk) {
      EXPECT_TRUE(result.out.empty());
    }
  }
}

TEST_F(LedgerTest, RenewRefusesALicenceOfAnotherKeyOrWithoutANumber) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("mine.lic")}).code, kExitOk);
  ASSERT_EQ(Run({"issue", "--key", Path("other.pem"), "--product", kProduct, "--id", kEntry1,
                 "--licence", "X-1", "--no-ledger", "-o", Path("theirs.lic")})
                .code,
            kExitOk);
  ASSERT_EQ(Issue({"--id", kEntry1, "--no-ledger", "-o", Path("unnumbered.lic")}).code, kExitOk);
  std::string altered = Read("mine.lic");
  altered.replace(altered.find("Product: "), 9, "Product:  ");
  Write("altered.lic", altered);
  struct Case {
    const char* file;
    int code;
    std::string errHas;
  };
  const Case cases[] = {
      {"theirs.lic", kExitRefused, "not a well-formed licence signed with this key"},
      {"altered.lic", kExitRefused, "not a well-formed licence signed with this key"},
      {"unnumbered.lic", kExitRefused, "has no Licence number"},
      {"missing.lic", kExitNoInput, "could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result result = Run({"renew", Path(c.file), "--key", Path("priv.pem"), "--expires",
                               "2028-01-01", "--ledger", Ledger(), "-o", Path("new.lic")});
    EXPECT_EQ(result.code, c.code);
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "new.lic"));
  }
  EXPECT_EQ(Listed().size(), 1u);
}

// A licence is superseded once: renewing it again would fork it into two
// live licences. The check is made inside the write transaction (two at
// once: ledger_e2e.sh).
TEST_F(LedgerTest, RenewRefusesASupersededOrRevokedLicenceAndTakesANumberOfTheLedger) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("old.lic")}).code, kExitOk);
  const std::vector<std::string> renew = {"renew", "--key", Path("priv.pem"), "--ledger", Ledger()};
  const auto Renew = [&](const std::string& old, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = renew;
    args.insert(args.begin() + 1, old);
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  ASSERT_EQ(Renew(Path("old.lic"), {"-o", Path("second.lic")}).code, kExitOk);
  const Result again = Renew(Path("old.lic"), {"-o", Path("fork.lic")});
  EXPECT_EQ(again.code, kExitRefused);
  EXPECT_EQ(again.err,
            "L-000001 was renewed already: it is superseded by L-000002; renew L-000002 "
            "instead; nothing was written.\n");
  EXPECT_FALSE(fs::exists(dir_ / "fork.lic"));

  // By its number, the licence text is the ledger's.
  const Result byNumber = Renew("L-000002");
  ASSERT_EQ(byNumber.code, kExitOk) << byNumber.err;
  EXPECT_NE(byNumber.out.find("\nLicence: L-000003\nSupersedes: L-000002\n"), std::string::npos)
      << byNumber.out;
  EXPECT_EQ(Run({"revoke", "L-000003", "--reason", "refunded", "--ledger", Ledger()}).code,
            kExitOk);
  struct Case {
    std::string old;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"L-000001", kExitRefused, "it is superseded by L-000002; renew L-000002 instead"},
      {"L-000003", kExitRefused, "was revoked on 2026-12-14T12:00:00Z (refunded)"},
      {"L-000009", kExitRefused, "No licence L-000009 is recorded in the ledger"},
      {Path("missing.lic"), kExitNoInput, "could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    const Result refused = Renew(c.old);
    EXPECT_EQ(refused.code, c.code);
    EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
  }
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1]["kind"], "renewal");
  EXPECT_EQ(listed[1]["superseded-by"], "L-000003");
  EXPECT_EQ(listed[2]["state"], "revoked");
}

TEST_F(LedgerTest, RevokeRecordsWhoRevokedWhenAndWhyOnce) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("a.lic")}).code, kExitOk);
  ASSERT_EQ(Issue({"--id", kOtherId, "--ledger", Ledger()}).code, kExitOk);
  ASSERT_EQ(Run({"renew", "L-000002", "--key", Path("priv.pem"), "--ledger", Ledger()}).code,
            kExitOk);
  struct Case {
    const char* label;
    std::vector<std::string> args;  // after revoke
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"no reason", {"L-000001", "--ledger", Ledger()}, kExitUsage, "--reason is needed"},
      {"no number", {"--reason", "x", "--ledger", Ledger()}, kExitUsage, "one licence number"},
      {"two lines",
       {"L-000001", "--reason", "a\nb", "--ledger", Ledger()},
       kExitRefused,
       "--reason \"a\\x0ab\" holds a line break"},
      {"empty reason",
       {"L-000001", "--reason", " ", "--ledger", Ledger()},
       kExitRefused,
       "--reason is empty"},
      {"unknown",
       {"L-000009", "--reason", "x", "--ledger", Ledger()},
       kExitRefused,
       "No licence L-000009 is recorded"},
      {"superseded",
       {"L-000002", "--reason", "x", "--ledger", Ledger()},
       kExitRefused,
       "L-000002 is superseded by L-000003 already"},
      {"no ledger",
       {"L-000001", "--reason", "x", "--ledger", Path("none.sqlite3")},
       kExitNoInput,
       "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"revoke"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result refused = Run(args);
    EXPECT_EQ(refused.code, c.code);
    EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "none.sqlite3"));
  for (const auto& item : Listed()) EXPECT_EQ(item["revoked"], nullptr);

  const Result revoked = Run({"revoke", "L-000001", "--reason", "  refunded  ", "--issuer",
                              "desk 2", "--ledger", Ledger()});
  ASSERT_EQ(revoked.code, kExitOk) << revoked.err;
  const nlohmann::json listed = Listed({"--licence", "L-000001"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["state"], "revoked");
  EXPECT_EQ(listed[0]["revoked"],
            (nlohmann::json{
                {"at", "2026-12-14T12:00:00Z"}, {"reason", "refunded"}, {"issuer", "desk 2"}}));
  now_ += 3600;
  const Result twice = Run({"revoke", "L-000001", "--reason", "again", "--ledger", Ledger()});
  EXPECT_EQ(twice.code, kExitRefused);
  EXPECT_EQ(twice.err,
            "L-000001 was revoked already, on 2026-12-14T12:00:00Z (refunded); nothing was "
            "written.\n");
  EXPECT_EQ(Listed({"--licence", "L-000001"})[0]["revoked"]["reason"], "refunded");
}

// The vendor's revocation list: each licence revoked, each superseded with
// its successor, numbered one after the list before; programs holding it
// refuse those licences.
TEST_F(LedgerTest, RevocationsListsRevokedAndSupersededLicencesInSequence) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("first.lic")}).code, kExitOk);
  ASSERT_EQ(Run({"renew", "L-000001", "--key", Path("priv.pem"), "--ledger", Ledger(), "-o",
                 Path("renewed.lic")})
                .code,
            kExitOk);
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("refunded.lic")}).code,
            kExitOk);
  ASSERT_EQ(Issue({"--id", kOtherId, "--ledger", Ledger()}).code, kExitOk);
  ASSERT_EQ(Run({"revoke", "L-000003", "--reason", "refunded", "--ledger", Ledger()}).code,
            kExitOk);
  const std::vector<std::string> revocations = {"revocations", "--key", Path("priv.pem"),
                                                "--ledger", Ledger()};
  std::vector<std::string> toFile = revocations;
  toFile.insert(toFile.end(), {"-o", Path("list.txt")});
  const Result written = Run(toFile);
  ASSERT_EQ(written.code, kExitOk) << written.err;
  EXPECT_TRUE(written.out.empty());
  std::string why;
  const std::optional<licence::Revocations> list = licence::ParseRevocations(Read("list.txt"), why);
  ASSERT_TRUE(list) << why;
  EXPECT_EQ(list->sequence, 1u);
  EXPECT_EQ(list->issuedText, "2026-12-14T12:00:00Z");
  EXPECT_EQ(list->revoked, (std::vector<licence::Revocation>{{"L-000001", "L-000002"},
                                                             {"L-000003", std::nullopt}}));
  const Result fingerprint = Run({"fingerprint", Path("pub.pem")});
  EXPECT_EQ(list->keyId, fingerprint.out.substr(0, fingerprint.out.find('\n')));
  // As a program that ships the list checks the licences.
  const std::pair<const char*, int> checked[] = {
      {"first.lic", 15}, {"refunded.lic", 15}, {"renewed.lic", 0}};
  for (const auto& [file, outcome] : checked) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Run({"verify", "--key", Path("pub.pem"), "--product", kProduct, "--revocations",
                   Path("list.txt"), Path(file)})
                  .code,
              outcome);
  }

  // A list of another moment never overwrites one; the next is numbered on.
  now_ += 3600;
  const Result exists = Run(toFile);
  EXPECT_EQ(exists.code, kExitExists);
  EXPECT_EQ(exists.err, "\"" + Path("list.txt") + "\" exists already; nothing was written.\n");
  const Result printed = Run(revocations);
  ASSERT_EQ(printed.code, kExitOk) << printed.err;
  const std::optional<licence::Revocations> second = licence::ParseRevocations(printed.out, why);
  ASSERT_TRUE(second) << why;
  EXPECT_EQ(second->sequence, 2u);
  EXPECT_EQ(second->issuedText, "2026-12-14T13:00:00Z");
  EXPECT_EQ(second->revoked, list->revoked);

  EXPECT_EQ(Run({"revocations", "--ledger", Ledger()}).code, kExitUsage);
  const Result none = Run({"revocations", "--key", Path("priv.pem"), "--ledger", Path("none")});
  EXPECT_EQ(none.code, kExitNoInput);
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(LedgerTest, ATableIsIssuedWholeIntoFilesNamedByNumber) {
  fs::create_directory(dir_ / "out");
  Write("table.csv",
        "Licensee,ids,features,expires,licence\r\n"
        "\"Acme, Inc.\",02FC-0000-0001-564D- 3C52-82AA-BB01-5753-3031,export batch,2027-06-30,\r\n"
        "\"Say \"\"Hi\"\" Ltd\",564D,,,Q/7\r\n");
  const Result issued = Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"),
                             "--key", Path("priv.pem"), "--product", kProduct, "--ledger",
                             Ledger()});
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"L-000001.lic", "Q_7.lic"}));
  std::string why;
  const auto first = licence::Parse(Read("out/L-000001.lic"), why);
  ASSERT_TRUE(first) << why;
  EXPECT_EQ(licence::Values(*first, "Licensee"), std::vector<std::string_view>{"Acme, Inc."});
  EXPECT_EQ(first->systemIds, (std::vector<std::string>{kEntry1, kOtherId}));
  EXPECT_EQ(first->features, (std::vector<std::string>{"export", "batch"}));
  const auto second = licence::Parse(Read("out/Q_7.lic"), why);
  ASSERT_TRUE(second) << why;
  EXPECT_EQ(licence::Values(*second, "Licence"), std::vector<std::string_view>{"Q/7"});
  // Each names the key that signed it, last before the signature.
  const Result fingerprint = Run({"fingerprint", Path("pub.pem")});
  ASSERT_EQ(fingerprint.code, kExitOk) << fingerprint.err;
  for (const licence::Licence* table : {&*first, &*second}) {
    EXPECT_EQ(table->fields.back(),
              (licence::Field{"Key-Id", fingerprint.out.substr(0, fingerprint.out.find('\n'))}));
  }
  for (const char* file : {"out/L-000001.lic", "out/Q_7.lic"}) {
    // (564D is the computer name alone.)
    EXPECT_EQ(Run({"verify", "--key", Path("pub.pem"), "--product", kProduct,
                   "--allow-name-only", Path(file)})
                  .code,
              0);
  }
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["licensee"], "Say \"Hi\" Ltd");

  // Once more: the files are there, so none is written and none recorded.
  const Result again = Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"),
                            "--key", Path("priv.pem"), "--product", kProduct, "--ledger",
                            Ledger()});
  EXPECT_EQ(again.code, kExitRefused) << again.err;  // Q/7 is in the ledger already
  EXPECT_EQ(Listed().size(), 2u);
}

// The number given is told on standard error, one line a licence; standard
// output is what it was: the licence itself, or the files of a table.
TEST_F(LedgerTest, EachLicenceIssuedIsToldByItsNumberOnStandardError) {
  fs::create_directory(dir_ / "out");
  Write("table.csv", "ids\r\n564D\r\n" + std::string(kOtherId) + "\r\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    std::string outStarts;
  };
  const std::string key = Path("priv.pem");
  const Case cases[] = {
      {"issue -o FILE",
       {"issue", "--key", key, "--product", kProduct, "--id", kEntry1, "-o", Path("a.lic")},
       "Issued licence L-000001 to " + Path("a.lic") + ".\n", ""},
      {"issue to standard output", {"issue", "--key", key, "--product", kProduct, "--id", kEntry1},
       "Issued licence L-000002 on standard output.\n", "-----BEGIN SYSTEMID LICENCE-----"},
      {"renew",
       {"renew", Path("a.lic"), "--key", key, "--expires", "2028-01-31", "-o", Path("b.lic")},
       "Issued licence L-000003 (renewing L-000001) to " + Path("b.lic") + ".\n", ""},
      {"a table, one line a licence",
       {"issue", "--key", key, "--product", kProduct, "--csv", Path("table.csv"), "--out-dir",
        Path("out")},
       "Issued licence L-000004 to " + Path("out/L-000004.lic") + ".\nIssued licence L-000005 to " +
           Path("out/L-000005.lic") + ".\n",
       Path("out/L-000004.lic") + "\n" + Path("out/L-000005.lic") + "\n"},
      {"no ledger, no number",
       {"issue", "--key", key, "--product", kProduct, "--id", kEntry1, "--no-ledger", "-o",
        Path("c.lic")},
       "Issued a licence without a number to " + Path("c.lic") + ", not recorded in a ledger.\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--no-ledger") == args.end()) {
      args.insert(args.end(), {"--ledger", Ledger()});
    }
    const Result result = Run(args);
    ASSERT_EQ(result.code, kExitOk) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(result.out.starts_with(c.outStarts)) << result.out;
    if (c.outStarts.empty()) {
      EXPECT_EQ(result.out, "");
    }
  }
  EXPECT_EQ(Listed().size(), 5u);
}

// A folder that is not there (or an -o that names no file) is named as
// such before anything is signed: nothing is recorded, and the next
// licence gets the next number.
TEST_F(LedgerTest, AMissingOutputFolderIsNamedAndNothingIsRecorded) {
  Write("table.csv", "ids\r\n564D\r\n");
  Write("plain", "a file, no folder\n");
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    std::string errHas;
  };
  const Case cases[] = {
      {"--out-dir missing", {"--csv", Path("table.csv"), "--out-dir", Path("licences")},
       "The folder " + Quoted(Path("licences")) + " given by --out-dir does not exist"},
      {"--out-dir a file", {"--csv", Path("table.csv"), "--out-dir", Path("plain")},
       "The folder " + Quoted(Path("plain")) + " given by --out-dir is not a folder"},
      {"-o in a missing folder", {"--id", kEntry1, "-o", Path("licences/a.lic")},
       "The folder " + Quoted(Path("licences")) + " given by -o does not exist"},
      {"-o under a file", {"--id", kEntry1, "-o", Path("plain/a.lic")},
       "given by -o is not a folder"},
      {"-o empty", {"--id", kEntry1, "-o", ""}, "-o \"\" names no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> extra = c.extra;
    extra.insert(extra.end(), {"--ledger", Ledger()});
    const Result result = Issue(extra);
    EXPECT_EQ(result.code, kExitOutput);
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "licences"));
  EXPECT_FALSE(fs::exists(Ledger()));
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger(), "-o", Path("a.lic")}).code, kExitOk);
  EXPECT_EQ(Listed()[0]["number"], "L-000001");
}

// With --file-name each licence has a folder of its own, named by its
// number, holding the file under the name the program looks for.
TEST_F(LedgerTest, WithAFileNameATableGivesEachLicenceAFolderOfItsOwn) {
  fs::create_directory(dir_ / "out");
  Write("table.csv", "licence,ids\r\n,564D\r\nQ/7,564D\r\n");
  const auto issue = [this](const std::string& name) {
    return Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"), "--file-name",
                name, "--key", Path("priv.pem"), "--product", kProduct, "--ledger", Ledger()});
  };
  const Result issued = issue("licence.txt");
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_EQ(issued.out,
            Path("out/L-000001/licence.txt") + "\n" + Path("out/Q_7/licence.txt") + "\n");
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"L-000001", "Q_7"}));
  for (const char* folder : {"out/L-000001", "out/Q_7"}) {
    EXPECT_EQ(Files(folder), std::vector<std::string>{"licence.txt"});
  }
  std::string why;
  const auto second = licence::Parse(Read("out/Q_7/licence.txt"), why);
  ASSERT_TRUE(second) << why;
  EXPECT_EQ(licence::Values(*second, "Licence"), std::vector<std::string_view>{"Q/7"});

  // Names that are no plain file name, on Linux or on Windows.
  const char* refused[] = {"", "sub/licence.txt", "sub\\licence.txt", ".", "..", "a:b",
                           "licence.", "CON.txt", "nul .txt", "COM0", "lpt\xC2\xB9.lic",
                           "line\nbreak"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    const Result result = issue(name);
    EXPECT_EQ(result.code, kExitRefused);
    EXPECT_NE(result.err.find("--file-name"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_TRUE(Files("out").empty());
  }
  EXPECT_EQ(Listed().size(), 2u);

  // The second licence's folder is a file: the first is taken back, its
  // folder too, and nothing is recorded.
  Write("table.csv", "licence,ids\r\nN-1,564D\r\nN-2,564D\r\n");
  Write("out/N-2", "in the way\n");
  const Result blocked = issue("licence.txt");
  EXPECT_EQ(blocked.code, kExitOutput) << blocked.err;
  EXPECT_NE(blocked.err.find("could not be made"), std::string::npos) << blocked.err;
  EXPECT_EQ(Files("out"), std::vector<std::string>{"N-2"});
  EXPECT_EQ(Listed().size(), 2u);
}

TEST_F(LedgerTest, ABadRowAnywhereMeansNoLicenceAndAnUnchangedLedger) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--ledger", Ledger()}).code, kExitOk);
  const std::string good = "Acme,564D,2027-06-30\r\n";
  struct Case {
    const char* label;
    std::string rows;  // under the header licensee,ids,expires
    int code;
    std::string errHas;
  };
  const Case cases[] = {
      {"bad Id first", "Acme,0123-45678,\r\n" + good + good, kExitRefused, "row 1, ids"},
      {"bad date in the middle", good + "Acme,564D,2027-02-30\r\n" + good, kExitRefused,
       "row 2, expires"},
      {"expired last", good + good + "Acme,564D,2020-01-01\r\n", kExitRefused,
       "row 3, expires \"2020-01-01\" is already past"},
      {"no Id", good + "Acme,,\r\n", kExitRefused, "row 2 has no System Id"},
      {"line break in a value", good + "\"Ac\nme\",564D,\r\n", kExitRefused, "would not read back"},
      {"too few fields", good + "Acme,564D\r\n", kExitRefused, "row 2 has 2 fields"},
      {"not CSV", good + "Ac\"me,564D,\r\n", kExitRefused, "is not CSV"},
      {"header only", "", kExitRefused, "no row"},
      {"number twice", "", kExitRefused, "given twice"},
      {"number recorded", "", kExitRefused, "in the ledger already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string table = "licensee,ids,expires\r\n" + c.rows;
    if (std::string(c.label) == "number twice") {
      table = "licence,ids\r\nN-1,564D\r\nN-2,564D\r\nN-1,564D\r\n";
    } else if (std::string(c.label) == "number recorded") {
      table = "licence,ids\r\nN-1,564D\r\nL-000001,564D\r\n";
    }
    Write("table.csv", table);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    const Result result = Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"),
                               "--key", Path("priv.pem"), "--product", kProduct, "--ledger",
                               Ledger()});
    EXPECT_EQ(result.code, c.code);
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    EXPECT_TRUE(Files("out").empty());
    EXPECT_EQ(Listed().size(), 1u);
  }
  // A column the tool does not know, and options that are the table's.
  Write("table.csv", "licensee,ids,colour\r\nAcme,564D,red\r\n");
  EXPECT_EQ(Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"), "--key",
                 Path("priv.pem"), "--product", kProduct, "--ledger", Ledger()})
                .code,
            kExitRefused);
  EXPECT_EQ(Run({"issue", "--csv", Path("table.csv"), "--out-dir", Path("out"), "--key",
                 Path("priv.pem"), "--product", kProduct, "--id", kEntry1})
                .code,
            kExitUsage);
  EXPECT_TRUE(Files("out").empty());
}

TEST_F(LedgerTest, NoLedgerRecordsNothingAndExcludesLedger) {
  ASSERT_EQ(Issue({"--id", kEntry1, "--no-ledger", "-o", Path("a.lic")}).code, kExitOk);
  EXPECT_EQ(Read("a.lic").find("Licence:"), std::string::npos);
  EXPECT_FALSE(fs::exists(Ledger()));
  EXPECT_EQ(Issue({"--id", kEntry1, "--no-ledger", "--ledger", Ledger()}).code, kExitUsage);
  EXPECT_EQ(Run({"renew", Path("a.lic"), "--key", Path("priv.pem"), "--no-ledger"}).code,
            kExitUsage);
}

}  // namespace
}  // namespace sysid::licence_tool
