#include "licence_tool/cli/tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/licence/calendar.h"
#include "sysid/licence/check.h"
#include "sysid/licence/licence.h"
#include "sysid/crypto/signature.h"
#include "tests/fake_source.h"
#include "tests/licence_tool_fixture.h"

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;
using fakes::FakeSystemSource;

constexpr const char* kProduct = "Quorvane Designer";
// The System Ids of the fake machine (adapter 02:FC:00:00:00:01, name "VM").
constexpr const char* kEntry0 = "564D";
constexpr const char* kEntry1 = "02FC-0000-0001-564D-";
constexpr const char* kOtherId = "3C52-82AA-BB01-5753-3031";

using fixture::Result;

class LicenceToolTest : public fixture::ToolFolderTest {
 protected:
  LicenceToolTest() : ToolFolderTest("licence-tool-") {}

  Result Run(std::vector<std::string> args) {
    // Licences are recorded in a ledger of the test's own (none where
    // there is no SQLite: Windows before 10, and Wine), never the user's.
    if (!args.empty() && args[0] == "issue") {
      std::string why;
      if (Ledger::Available(why)) {
        args.insert(args.begin() + 1, {"--ledger", Path("ledger.sqlite3")});
      } else {
        args.insert(args.begin() + 1, "--no-ledger");
      }
    }
    return ToolFolderTest::Run(args);
  }

  // A key pair in priv.pem and pub.pem.
  void MakeKeys() {
    const Result made = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
    ASSERT_EQ(made.code, kExitOk) << made.err;
  }

  // A licence for kProduct, issued by priv.pem into `name`.
  void IssueTo(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"issue", "--key", Path("priv.pem"), "--product", kProduct,
                                     "-o", Path(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result issued = Run(args);
    ASSERT_EQ(issued.code, kExitOk) << issued.err;
  }

  Result Verify(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"verify", "--key", Path("pub.pem"), "--product", kProduct};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Path(name));
    return Run(args);
  }
};

// --- keygen ---------------------------------------------------------------

TEST_F(LicenceToolTest, KeygenWritesAPairThatSignsAndVerifiesAndAPrivateFileOnlyTheOwnerReads) {
  MakeKeys();
  EXPECT_NE(Read("priv.pem").find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(Read("pub.pem").find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
#ifndef _WIN32
  const fs::perms mode = fs::status(dir_ / "priv.pem").permissions() & fs::perms::all;
  EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(fs::status(dir_ / "pub.pem").permissions() & fs::perms::others_read, fs::perms::none);
#endif
  IssueTo("licence.txt", {"--id", kEntry1});
  EXPECT_EQ(Verify("licence.txt").code, 0);
}

TEST_F(LicenceToolTest, KeygenNeverOverwritesAndThenWritesNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;  // files there before
  };
  const Case cases[] = {
      {"private exists", {"priv.pem"}},
      {"public exists", {"pub.pem"}},
      {"both exist", {"priv.pem", "pub.pem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(dir_ / "priv.pem");
    fs::remove(dir_ / "pub.pem");
    for (const std::string& name : c.existing) Write(name, "keep me\n");
    const Result result = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
    EXPECT_EQ(result.code, kExitExists);
    EXPECT_NE(result.err.find("exists already"), std::string::npos) << result.err;
    for (const char* name : {"priv.pem", "pub.pem"}) {
      const bool wasThere =
          std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
      EXPECT_EQ(fs::exists(dir_ / name), wasThere) << name;
      if (wasThere) {
        EXPECT_EQ(Read(name), "keep me\n") << name;
      }
    }
  }
}

TEST_F(LicenceToolTest, KeygenUsageErrorsWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"keygen", Path("priv.pem")},
      {"keygen", Path("priv.pem"), Path("priv.pem")},
      {"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase", "secret"},
      {"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase-file"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(Run(args).code, kExitUsage);
    EXPECT_FALSE(fs::exists(dir_ / "priv.pem"));
    EXPECT_FALSE(fs::exists(dir_ / "pub.pem"));
  }
}

TEST_F(LicenceToolTest, PassphraseFileRoundTripAndItsRefusals) {
  Write("pass.txt", "correct horse\r\nsecond line\n");
  Write("wrong.txt", "wrong horse\n");
  Write("empty.txt", "\nsecret on line two\n");
  const Result empty = Run({"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase-file",
                            Path("empty.txt")});
  EXPECT_EQ(empty.code, kExitRefused);
  EXPECT_FALSE(fs::exists(dir_ / "priv.pem"));
#ifdef _WIN32
  // Refused before the file is read: the Windows build encrypts no key.
  constexpr int kMissingFile = kExitRefused;
#else
  constexpr int kMissingFile = kExitNoInput;
#endif
  EXPECT_EQ(Run({"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase-file",
                 Path("missing.txt")}).code,
            kMissingFile);

  const Result made =
      Run({"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase-file", Path("pass.txt")});
#ifdef _WIN32
  // The Windows build cannot encrypt private keys: it says so and keeps nothing.
  EXPECT_EQ(made.code, kExitRefused);
  EXPECT_FALSE(fs::exists(dir_ / "priv.pem"));
  EXPECT_FALSE(fs::exists(dir_ / "pub.pem"));
#else
  ASSERT_EQ(made.code, kExitOk) << made.err;
  EXPECT_NE(Read("priv.pem").find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  for (const std::string& printed : {made.out, made.err}) {
    EXPECT_EQ(printed.find("horse"), std::string::npos);
    EXPECT_EQ(printed.find("PRIVATE KEY-----"), std::string::npos);
  }
  const std::vector<std::string> issue = {"issue", "--key", Path("priv.pem"), "--product",
                                          kProduct, "--id", kEntry1};
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int code;
  };
  const Case cases[] = {
      {"no passphrase", {}, kExitRefused},
      {"wrong passphrase", {"--passphrase-file", Path("wrong.txt")}, kExitRefused},
      {"the passphrase (first line, CR LF dropped)", {"--passphrase-file", Path("pass.txt")},
       kExitOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = issue;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result result = Run(args);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_EQ(result.err.find("horse"), std::string::npos);
    EXPECT_EQ(result.out.find("-----BEGIN SYSTEMID LICENCE-----") != std::string::npos,
              c.code == kExitOk);
  }
#endif
}

// --- issue ----------------------------------------------------------------

TEST_F(LicenceToolTest, IssueWritesTheFieldsInOrderWithCanonicalIdsAndTodayAsIssued) {
  MakeKeys();
  IssueTo("licence.txt", {"--id", "  02fc-0000-0001-564d ", "--feature", "export", "--expires",
                          "2027-12-31", "--id", kOtherId, "--licence", "Q-1", "--not-before",
                          "2026-12-01", "--licensee", "Example GmbH", "--feature", "batch"});
  std::string why;
  const std::optional<licence::Licence> parsed = licence::Parse(Read("licence.txt"), why);
  ASSERT_TRUE(parsed) << why;
  // Key-Id, last, is the signing key's fingerprint exactly as the
  // fingerprint command prints it for the public key.
  const Result fingerprint = Run({"fingerprint", Path("pub.pem")});
  ASSERT_EQ(fingerprint.code, kExitOk) << fingerprint.err;
  ASSERT_TRUE(fingerprint.out.ends_with('\n'));
  const std::string keyId = fingerprint.out.substr(0, fingerprint.out.size() - 1);
  const std::vector<licence::Field> expected = {
      {"Product", kProduct},      {"Licensee", "Example GmbH"}, {"Licence", "Q-1"},
      {"Issued", "2026-12-14"},   {"Not-Before", "2026-12-01"}, {"Expires", "2027-12-31"},
      {"Feature", "export"},      {"Feature", "batch"},         {"System-Id", kEntry1},
      {"System-Id", kOtherId},    {"Key-Id", keyId},
  };
  EXPECT_EQ(parsed->fields, expected);

  const Result verified = Verify("licence.txt");
  EXPECT_EQ(verified.code, 0) << verified.out;
  EXPECT_NE(verified.out.find("VALID: The licence is valid on this computer."), std::string::npos);
  EXPECT_NE(verified.out.find(std::string("System-Id ") + kEntry1 + " is list entry 1"),
            std::string::npos)
      << verified.out;
  EXPECT_NE(verified.out.find("02:FC:00:00:00:01"), std::string::npos);
}

// "-o -" is standard output, as "-" is standard input for the files read:
// no file named "-" (looked for in the test's folder, made the working one).
TEST_F(LicenceToolTest, IssueToADashPrintsTheLicence) {
  MakeKeys();
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const Result issued =
      Run({"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id", kEntry1, "-o", "-"});
  fs::current_path(before);
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_EQ(issued.out.rfind("-----BEGIN SYSTEMID LICENCE-----", 0), 0u) << issued.out;
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

TEST_F(LicenceToolTest, IssueRefusesBadValuesAndWritesNothing) {
  MakeKeys();
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int code;
    std::string errHas;
  };
  const Case cases[] = {
      {"grouping not the program's", {"--id", "02FC-0000-01-564D"}, kExitRefused,
       "\"02FC-0000-01-564D\""},
      {"the invalid marker", {"--id", "SystemIdInvalid"}, kExitRefused, "SystemIdInvalid"},
      {"escape in the Id, shown escaped", {"--id", "\x1b[31m"}, kExitRefused, "\"\\x1b[31m\""},
      {"good Id then a bad one", {"--id", kEntry1, "--id", "0123-45678"}, kExitRefused,
       "\"0123-45678\""},
      {"no such day", {"--id", kEntry1, "--expires", "2027-02-29"}, kExitRefused, "2027-02-29"},
      {"offset not Z", {"--id", kEntry1, "--not-before", "2027-01-01T00:00:00+01:00"},
       kExitRefused, "not a date"},
      {"expires before not-before",
       {"--id", kEntry1, "--not-before", "2027-01-02", "--expires", "2027-01-01"}, kExitRefused,
       "before --not-before"},
      {"expires already past", {"--id", kEntry1, "--expires", "2026-12-13"}, kExitRefused,
       "\"2026-12-13\" is already past: give --allow-past to issue a licence already expired"},
      {"already past, and before not-before, with --allow-past",
       {"--id", kEntry1, "--not-before", "2026-12-01", "--expires", "2026-11-30", "--allow-past"},
       kExitRefused, "before --not-before"},

      {"line break in a value", {"--id", kEntry1, "--licensee", "Example\nSystem-Id: 0000"},
       kExitRefused, "would not read back"},
      {"control character in a value", {"--id", kEntry1, "--licence", "Q\x07"}, kExitRefused,
       "would not read back"},
      {"empty feature", {"--id", kEntry1, "--feature", ""}, kExitRefused, "would not read back"},
      {"no --id", {}, kExitUsage, "Usage:"},
      {"second --expires", {"--id", kEntry1, "--expires", "2027-01-01", "--expires", "2028-01-01"},
       kExitUsage, "Usage:"},
      {"unknown option", {"--id", kEntry1, "--product-name", "x"}, kExitUsage, "Usage:"},
      {"stray argument", {"--id", kEntry1, "extra"}, kExitUsage, "Usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"issue", "--key",  Path("priv.pem"), "--product",
                                     kProduct, "-o",     Path("out.txt")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result result = Run(args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  }
}

// --allow-past issues a licence already expired, for tests, and says so;
// one that has not expired is issued without a note.
TEST_F(LicenceToolTest, AllowPastIssuesALicenceAlreadyExpiredAndSaysSo) {
  MakeKeys();
  struct Case {
    const char* expires;
    bool noted;
    int verified;  // verify's outcome today
  };
  const Case cases[] = {{"2026-12-13", true, 2}, {"2020-02-29", true, 2}, {"2027-01-31", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires);
    const std::string name = std::string(c.expires) + ".lic";
    const Result issued = Run({"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id",
                               kEntry1, "--expires", c.expires, "--allow-past", "-o", Path(name)});
    ASSERT_EQ(issued.code, kExitOk) << issued.err;
    EXPECT_EQ(issued.err.find("Note: this licence has already expired (Expires " +
                              std::string(c.expires) + "), as --allow-past lets it: for tests") !=
                  std::string::npos,
              c.noted)
        << issued.err;
    const Result verified = Verify(name);
    EXPECT_EQ(verified.code, c.verified) << verified.out;
  }
}

TEST_F(LicenceToolTest, TwoInputsFromStandardInputAreAUsageErrorBeforeAnythingIsRead) {
  // The files named need not be there: nothing is read.
  const std::vector<std::string> commands[] = {
      {"issue", "--key", Path("priv.pem"), "--product", kProduct, "-o", Path("out.txt")},
      {"renew", Path("old.lic"), "--key", Path("priv.pem"), "--licence", "Q-2", "--no-ledger",
       "-o", Path("out.txt")},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--passphrase-file", "-", "--request", "-"});
    const Result result = Run(args);
    EXPECT_EQ(result.code, kExitUsage);
    EXPECT_NE(result.err.find("--passphrase-file - and --request - both read standard input"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  }
}

TEST_F(LicenceToolTest, IssueNeverOverwritesItsOutputAndNeedsAReadableKey) {
  MakeKeys();
  Write("out.txt", "an older licence\n");
  Result result = Run({"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id", kEntry1,
                       "-o", Path("out.txt")});
  EXPECT_EQ(result.code, kExitExists);
  EXPECT_EQ(Read("out.txt"), "an older licence\n");

  result = Run({"issue", "--key", Path("none.pem"), "--product", kProduct, "--id", kEntry1});
  EXPECT_EQ(result.code, kExitNoInput);
  // The public key is no private key.
  result = Run({"issue", "--key", Path("pub.pem"), "--product", kProduct, "--id", kEntry1});
  EXPECT_EQ(result.code, kExitRefused);
  EXPECT_TRUE(result.out.empty());
}

// --- verify ---------------------------------------------------------------

enum class Change { kNone, kOtherMachine, kUnreadable, kTampered, kNoEnd, kBadKey, kPrivateKey };

struct VerifyCase {
  const char* label;
  Change change;
  std::vector<std::string> extra;  // before the file
  int code;
  std::vector<std::string> outHas;
};

// --- key rings -------------------------------------------------------------

// verify --key takes a ring: the program's current key and the one before.
// Each licence names its key; licences issued before Key-Id was written are
// tried with each key.
TEST_F(LicenceToolTest, VerifyTakesAKeyRingAndTheKeyIdPicksTheKey) {
  MakeKeys();  // A: priv.pem, pub.pem
  for (const char* name : {"b", "c"}) {
    const Result made = Run({"keygen", Path(std::string(name) + ".pem"),
                             Path(std::string(name) + ".pub")});
    ASSERT_EQ(made.code, kExitOk) << made.err;
  }
  Write("ring.pem", Read("pub.pem") + "\n" + Read("b.pub"));
  const auto fingerprintOf = [this](const std::string& file) {
    const Result printed = Run({"fingerprint", Path(file)});
    EXPECT_EQ(printed.code, kExitOk) << printed.err;
    return printed.out.substr(0, printed.out.find('\n'));
  };
  const auto issueWith = [this](const std::string& key, const std::string& file) {
    const Result issued = Run({"issue", "--key", Path(key), "--product", kProduct, "--id",
                               kEntry1, "-o", Path(file)});
    ASSERT_EQ(issued.code, kExitOk) << issued.err;
  };
  issueWith("priv.pem", "a.txt");
  issueWith("b.pem", "b.txt");
  issueWith("c.pem", "c.txt");
  // Made as the library reads them, signed with B: one without Key-Id (as
  // every licence issued before it), one whose Key-Id names A.
  std::string error;
  const std::optional<signature::PrivateKey> b =
      signature::PrivateKey::FromPem(Read("b.pem"), std::nullopt, error);
  ASSERT_TRUE(b) << error;
  const auto signedByB = [&b](std::vector<licence::Field> fields) {
    const std::string bytes = licence::SignedBytes(fields);
    return licence::Format(
        fields, b->Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  };
  const std::vector<licence::Field> fields = {
      {"Product", kProduct}, {"Issued", "2026-12-14"}, {"System-Id", kEntry1}};
  Write("old-b.txt", signedByB(fields));
  std::vector<licence::Field> namingA = fields;
  namingA.push_back({"Key-Id", fingerprintOf("pub.pem")});
  Write("a-id-b-signed.txt", signedByB(namingA));

  struct Case {
    const char* file;
    int code;
    std::string said;  // in the output
  };
  const std::vector<Case> cases = {
      {"a.txt", 0, "VALID: "},
      {"b.txt", 0, "VALID: "},
      {"old-b.txt", 0, "VALID: "},
      {"c.txt", 5,
       "Reason: the licence was signed with the key " + fingerprintOf("c.pub") +
           ", which this program does not hold.\n"},
      {"a-id-b-signed.txt", 5,
       "Reason: the signature does not verify with the key its Key-Id names, " +
           fingerprintOf("pub.pem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result verified = Run({"verify", "--key", Path("ring.pem"), "--product", kProduct,
                                 Path(c.file)});
    EXPECT_EQ(verified.code, c.code) << verified.out << verified.err;
    EXPECT_NE(verified.out.find(c.said), std::string::npos) << verified.out;
  }
  // The ring bounded, and every block of it a public key.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += Read(i % 2 == 0 ? "pub.pem" : "b.pub");
  Write("seventeen.pem", seventeen);
  Write("with-private.pem", Read("pub.pem") + Read("b.pem"));
  for (const auto& [ring, said] :
       std::vector<std::pair<std::string, std::string>>{
           {"seventeen.pem", "more than 16 keys"},
           {"with-private.pem", "key 2 of the key ring is not a P-256 public key"}}) {
    SCOPED_TRACE(ring);
    const Result verified =
        Run({"verify", "--key", Path(ring), "--product", kProduct, Path("a.txt")});
    EXPECT_EQ(verified.code, 7) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("BAD_KEY: "), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find(said), std::string::npos) << verified.out;
  }
}

TEST_F(LicenceToolTest, VerifyGivesEachOutcomeAsExitStatusWithItsDetails) {
  const VerifyCase cases[] = {
      {"valid", Change::kNone, {}, 0,
       {"VALID: ", std::string("System-Id ") + kEntry1 + " is list entry 1 of this computer: "
                                                         "02:FC:00:00:00:01"}},
      {"another computer", Change::kOtherMachine, {}, 1,
       {"NOT_THIS_COMPUTER: ", "This computer gives (entry, address, System Id):\n",
        "0\t(computer name alone)\t1234\n", "1\t00:1A:2B:3C:4D:5E\t001A-2B3C-4D5E-1234-\n"}},
      {"expired", Change::kNone, {"--now", "2028-01-01"}, 2, {"EXPIRED: "}},
      {"not yet valid", Change::kNone, {"--now", "2026-12-31"}, 3, {"NOT_YET_VALID: "}},
      {"another product", Change::kNone, {"--product", "Quorvane Viewer"}, 4,
       {"OTHER_PRODUCT: ", "\"Quorvane Designer\""}},
      {"altered", Change::kTampered, {}, 5, {"BAD_SIGNATURE: "}},
      {"malformed", Change::kNoEnd, {}, 6, {"MALFORMED: ", "Reason: "}},
      {"bad key", Change::kBadKey, {}, 7, {"BAD_KEY: "}},
      {"the private key given", Change::kPrivateKey, {}, 7,
       {"BAD_KEY: ", "The --key file holds a private key: verify takes its public key"}},
      {"adapters unreadable", Change::kUnreadable, {}, 8, {"ADAPTERS_UNREADABLE: "}},
      {"clock behind", Change::kNone, {"--now", "2026-12-12"}, 10, {"CLOCK_BEHIND: "}},
      {"not a date", Change::kNone, {"--now", "tomorrow"}, kExitUsage, {}},
  };
  MakeKeys();
  IssueTo("good.txt", {"--id", kEntry1, "--not-before", "2027-01-01", "--expires", "2027-12-31"});
  const std::string good = Read("good.txt");
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.label);
    machine_ = FakeSystemSource();
    machine_.name = u"VM";
    machine_.adapters = {u"02:FC:00:00:00:01"};
    std::string text = good;
    std::string key = Read("pub.pem");
    switch (c.change) {
      case Change::kNone: break;
      case Change::kOtherMachine:
        machine_.name = u"\x12\x34";
        machine_.adapters = {u"00:1A:2B:3C:4D:5E"};
        break;
      case Change::kUnreadable: machine_.openFails = true; break;
      case Change::kTampered: text.replace(text.find("2027-12-31"), 4, "2099"); break;
      case Change::kNoEnd: text.erase(text.find("-----END")); break;
      case Change::kBadKey: key = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"; break;
      case Change::kPrivateKey: key = Read("priv.pem"); break;
    }
    Write("checked.txt", text);
    Write("key.pem", key);
    std::vector<std::string> args = {"verify", "--key", Path("key.pem"), "--product", kProduct};
    // Valid dates unless the case sets the time.
    if (std::find(c.extra.begin(), c.extra.end(), "--now") == c.extra.end()) {
      args.insert(args.end(), {"--now", "2027-06-01"});
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(Path("checked.txt"));
    // A second --product is a usage error; the product case replaces it.
    if (c.extra.size() == 2 && c.extra[0] == "--product") args.erase(args.begin() + 3, args.begin() + 5);
    const Result result = Run(args);
    EXPECT_EQ(result.code, c.code) << result.out << result.err;
    for (const std::string& part : c.outHas) {
      EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n---\n" << result.out;
    }
    EXPECT_EQ(result.out.find("holds a private key") != std::string::npos,
              c.change == Change::kPrivateKey)
        << result.out;
    // The machine is read only when everything else holds.
    const bool readsMachine = c.code == 0 || c.code == 1 || c.code == 8;
    EXPECT_EQ(machine_.queries, readsMachine ? 1 : 0);
  }
}

// The maintenance term: a program released after Updates-Until is not
// licensed by it; one released until then is, and one that names no
// release date is not checked against it.
TEST_F(LicenceToolTest, UpdatesUntilLicensesTheVersionsReleasedUntilThen) {
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int code;
    std::string outHas;
  };
  const Case cases[] = {
      {"released after", {"--release-date", "2027-04-01"}, 12,
       "released on 2027-04-01, after the licence's updates ended on 2027-03-31"},
      {"released on the last day", {"--release-date", "2027-03-31"}, 0, "VALID: "},
      {"no release date", {}, 0, "VALID: "},
      {"not a date", {"--release-date", "soon"}, kExitUsage, ""},
  };
  MakeKeys();
  IssueTo("licence.txt", {"--id", kEntry1, "--updates-until", "2027-03-31"});
  EXPECT_NE(Read("licence.txt").find("\nUpdates-Until: 2027-03-31\n"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result result = Verify("licence.txt", c.extra);
    EXPECT_EQ(result.code, c.code) << result.out << result.err;
    EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
  }
  const Result refused = Run({"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id",
                              kEntry1, "--updates-until", "2027-02-30"});
  EXPECT_EQ(refused.code, kExitRefused);
  EXPECT_NE(refused.err.find("--updates-until \"2027-02-30\" is not a date"), std::string::npos)
      << refused.err;
}

TEST_F(LicenceToolTest, VerifyCountsTheComputerNameAloneOnlyWhenAllowedAndPrefersAnAdapter) {
  struct Case {
    const char* label;
    std::vector<std::string> ids;  // the licence's System-Ids, in order
    std::vector<std::string> extra;
    int code;
    std::string outHas;
  };
  const std::string nameOnly = "Only the Id of the computer name alone (entry 0) matched";
  const Case cases[] = {
      {"entry 0 alone", {kOtherId, kEntry0}, {}, 1, nameOnly},
      {"entry 0 alone, allowed", {kOtherId, kEntry0}, {"--allow-name-only"}, 0,
       std::string("System-Id ") + kEntry0 +
           " is list entry 0 of this computer: (computer name alone)"},
      {"entry 0 named first, an adapter too", {kEntry0, kEntry1}, {}, 0,
       std::string("System-Id ") + kEntry1 + " is list entry 1 of this computer"},
      {"entry 0 named first, an adapter too, allowed", {kEntry0, kEntry1}, {"--allow-name-only"},
       0, std::string("System-Id ") + kEntry1 + " is list entry 1 of this computer"},
      {"neither", {kOtherId}, {"--allow-name-only"}, 1, "This computer gives"},
  };
  MakeKeys();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ids;
    for (const std::string& id : c.ids) ids.insert(ids.end(), {"--id", id});
    fs::remove(dir_ / "licence.txt");
    IssueTo("licence.txt", ids);
    const Result result = Verify("licence.txt", c.extra);
    EXPECT_EQ(result.code, c.code) << result.out;
    EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(nameOnly) != std::string::npos, c.outHas == nameOnly) << result.out;
  }
}

TEST_F(LicenceToolTest, AnOversizeLicenceIsMalformedUnreadInVerifyAndShow) {
  MakeKeys();
  IssueTo("licence.txt", {"--id", kEntry1});
  const std::string licence = Read("licence.txt");
  // The same licence quoted in a long e-mail: at the limit it is still read.
  const std::size_t limit = licence::kMaxLicenceSize;
  Write("at-limit.txt", std::string(limit - 1 - licence.size(), 'x') + "\n" + licence);
  Write("over.txt", std::string(limit - licence.size(), 'x') + "\n" + licence);
  Write("huge.txt", std::string(3 << 20, 'x') + "\n" + licence);
  ASSERT_EQ(Read("at-limit.txt").size(), limit);
  ASSERT_EQ(Read("over.txt").size(), limit + 1);
  const Result atLimit = Verify("at-limit.txt", {"--now", "2026-12-15"});
  EXPECT_EQ(atLimit.code, 0) << atLimit.out;
  for (const char* name : {"over.txt", "huge.txt"}) {
    SCOPED_TRACE(name);
    const Result verified = Verify(name);
    EXPECT_EQ(verified.code, static_cast<int>(licence::Outcome::kMalformed)) << verified.err;
    EXPECT_NE(verified.out.find("longer than 64 KiB"), std::string::npos) << verified.out;
    EXPECT_EQ(Run({"show", Path(name)}).code, static_cast<int>(licence::Outcome::kMalformed));
  }
}

TEST_F(LicenceToolTest, VerifyTellsUnreadableFilesAndUsageApartFromOutcomes) {
  MakeKeys();
  IssueTo("licence.txt", {"--id", kEntry1});
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"verify", "--key", Path("pub.pem"), "--product", kProduct, Path("missing.txt")},
       kExitNoInput},
      {{"verify", "--key", Path("missing.pem"), "--product", kProduct, Path("licence.txt")},
       kExitNoInput},
      {{"verify", "--key", Path("pub.pem"), Path("licence.txt")}, kExitUsage},
      {{"verify", "--key", Path("pub.pem"), "--product", kProduct}, kExitUsage},
      {{"verify", "--key", Path("pub.pem"), "--product", kProduct, "--any-source",
        "--any-source", Path("licence.txt")},
       kExitUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_GT(result.code, static_cast<int>(licence::Outcome::kTampered));
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(machine_.queries, 0);
  }
}

// The fake machine, read from files a user could make up.
struct MadeUpSource final : SystemSource {
  explicit MadeUpSource(FakeSystemSource& machine) : inner(machine) {}
  std::unique_ptr<AdapterEnumeration> OpenAdapters() override { return inner.OpenAdapters(); }
  std::optional<std::u16string> ComputerName() override { return inner.ComputerName(); }
  bool ReadFromOperatingSystem() const override { return false; }
  FakeSystemSource& inner;
};

TEST_F(LicenceToolTest, VerifyRefusesAMadeUpReadingUnlessAnySourceIsGiven) {
  MakeKeys();
  IssueTo("licence.txt", {"--id", kEntry1});
  MadeUpSource madeUp(machine_);
  struct Case {
    bool anySource;
    int code;
    const char* outStart;
  };
  for (const Case& c : {Case{false, 9, "UNTRUSTED_MACHINE: "}, Case{true, 0, "VALID: "}}) {
    SCOPED_TRACE(c.anySource);
    std::vector<std::string_view> args = {"verify", "--key", "", "--product", kProduct};
    const std::string key = Path("pub.pem");
    const std::string file = Path("licence.txt");
    args[2] = key;
    if (c.anySource) args.push_back("--any-source");
    args.push_back(file);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(licence_tool::Run(args, madeUp, [this] { return now_; }, out, err), c.code);
    EXPECT_EQ(out.str().rfind(c.outStart, 0), 0u) << out.str();
  }
}

// --- show -----------------------------------------------------------------

TEST_F(LicenceToolTest, ShowPrintsTheFieldsAndSaysTheSignatureWasNotChecked) {
  MakeKeys();
  IssueTo("licence.txt", {"--id", kEntry1, "--licensee", "Example GmbH"});
  std::string altered = Read("licence.txt");
  altered.replace(altered.find("Example"), 7, "Changed");
  Write("altered.txt", altered);
  // Even an altered licence is shown, with the warning first.
  const Result shown = Run({"show", Path("altered.txt")});
  EXPECT_EQ(shown.code, kExitOk);
  EXPECT_EQ(shown.out.rfind("NOT CHECKED: the signature was not checked", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("\nLicensee: Changed GmbH\n"), std::string::npos);
  EXPECT_NE(shown.out.find(std::string("\nSystem-Id: ") + kEntry1 + "\n"), std::string::npos);
  EXPECT_EQ(machine_.queries, 0);

  Write("quoted.txt", "> " + Read("licence.txt"));
  const Result malformed = Run({"show", Path("quoted.txt")});
  EXPECT_EQ(malformed.code, kExitMalformed);
  EXPECT_EQ(malformed.out.rfind("MALFORMED: ", 0), 0u) << malformed.out;
  EXPECT_NE(malformed.out.find("Reason: "), std::string::npos);
  EXPECT_EQ(malformed.out.find("Licensee"), std::string::npos);

  EXPECT_EQ(Run({"show", Path("missing.txt")}).code, kExitNoInput);
  EXPECT_EQ(Run({"show"}).code, kExitUsage);
}

// The day a licence is Issued on is the core's day text, which the check
// must read back as that very day.
TEST(LicenceToolDay, IssuedDayTextIsTheDayParseDateReadsForEveryDayOf1900To2400) {
  const std::int64_t first = *licence::ParseDate("1970-01-01", false) - 70LL * 366 * 86400;
  const std::int64_t last = *licence::ParseDate("2400-12-31", false);
  int checked = 0;
  for (std::int64_t day = first - first % 86400; day <= last; day += 86400, ++checked) {
    const std::string text = calendar::DayText(day + 43210);  // noon-ish: any second of the day
    const std::optional<std::int64_t> back = licence::ParseDate(text, false);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, day) << text;
  }
  EXPECT_GT(checked, 180000);
  EXPECT_EQ(calendar::DayText(-1), "1969-12-31");
  EXPECT_EQ(calendar::DayText(951782400), "2000-02-29");
}

TEST(LicenceToolHelp, HelpVersionAndUnknownCommands) {
  FakeSystemSource machine;
  const auto run = [&machine](std::vector<std::string_view> args, std::string& out) {
    std::ostringstream o;
    std::ostringstream e;
    const int code = licence_tool::Run(args, machine, [] { return std::int64_t{0}; }, o, e);
    out = o.str() + e.str();
    return code;
  };
  std::string out;
  EXPECT_EQ(run({"--help"}, out), kExitOk);
  EXPECT_EQ(out.rfind("Usage:", 0), 0u);
  EXPECT_EQ(run({"--version"}, out), kExitOk);
  EXPECT_EQ(out, std::string(kVersionText) + "\n");
  for (std::vector<std::string_view> args :
       {std::vector<std::string_view>{}, {"sign"}, {"--help", "keygen"}}) {
    EXPECT_EQ(run(args, out), kExitUsage);
    EXPECT_EQ(out.rfind("Usage:", 0), 0u);
  }
}

// --- fingerprints -----------------------------------------------------------

// A key's fingerprint is what the openssl command gives for it, for the
// public key and for the public half of a private key alike.
TEST(FingerprintTest, IsTheSha256OfThePublicKeysDerInBase64) {
  // Made with openssl; its fingerprint by
  //   openssl pkey -pubin -outform DER | openssl dgst -sha256 -binary | base64
  constexpr std::string_view kPublic =
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqgwvQNolam8o+VFSHyxx7k8BNwTy\n"
      "fUrBXA5gr7CWMVMT7BdVbFjiNukQ9OMSaTPDne8ltQCRre9r+wU/aHR0Yw==\n"
      "-----END PUBLIC KEY-----\n";
  EXPECT_EQ(Fingerprint(kPublic), "SHA256:k9XFmauUS5hswmkj7j1c12VE8kkAvgSp3pZKxcg9y8w=");
  // The library makes it with mbed TLS, for the Key-Id a key ring finds a
  // key by: the same.
  EXPECT_EQ(licence::KeyFingerprint(kPublic), Fingerprint(kPublic));

  const signature::PrivateKey key = signature::PrivateKey::Generate();
  const signature::PrivateKey other = signature::PrivateKey::Generate();
  const std::optional<std::string> mine = Fingerprint(key.PublicKeyPem());
  ASSERT_TRUE(mine.has_value());
  EXPECT_TRUE(mine->starts_with("SHA256:"));
  EXPECT_NE(mine, Fingerprint(other.PublicKeyPem()));
  EXPECT_EQ(licence::KeyFingerprint(key.PublicKeyPem()), mine);
  EXPECT_EQ(licence::KeyFingerprint(other.PublicKeyPem()), Fingerprint(other.PublicKeyPem()));

  for (const std::string_view bad :
       {std::string_view("not a key"), std::string_view("-----BEGIN PUBLIC KEY-----\nAAAA\n"
                                                         "-----END PUBLIC KEY-----\n")}) {
    EXPECT_EQ(Fingerprint(bad), std::nullopt) << bad;
    EXPECT_EQ(licence::KeyFingerprint(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace sysid::licence_tool
