// The licence tool's keys and files: pubkey, fingerprint, the pair check of
// issue --public-key, passphrases from standard input and the terminal
// (a fake console), files that are not regular, names too long, and the
// small rules of the command line (commas and spaces in features, dates
// counted from today, usage errors that name the option at fault).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "licence_tool/cli/files.h"
#include "licence_tool/cli/terminal.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/crypto/secret.h"
#include "sysid/licence/licence.h"
#include "tests/fake_source.h"
#include "tests/licence_tool_fixture.h"

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProduct = "Quorvane Designer";
constexpr const char* kEntry1 = "02FC-0000-0001-564D-";
constexpr const char* kPassphrase = "correct horse battery";

// A terminal and a standard input the test writes.
class FakeConsole final : public Console {
 public:
  bool terminal = false;
  std::vector<std::string> answers;  // what is typed at each prompt, in turn
  std::string input;                 // standard input
  std::vector<std::string> prompts;  // the prompts shown

  bool IsTerminal() override { return terminal; }
  bool ReadHidden(std::string_view prompt, SecretString& answer) override {
    prompts.emplace_back(prompt);
    if (!terminal || answers.empty()) return false;
    answer.Truncate(0);
    answer.Append(answers.front());
    answers.erase(answers.begin());
    return true;
  }
  bool ReadLine(SecretString& line) override {
    line.Truncate(0);
    line.Append(std::string_view(input).substr(0, input.find('\n')));
    return true;
  }
};

using fixture::Result;

class LicenceToolKeysTest : public fixture::ToolFolderTest {
 protected:
  LicenceToolKeysTest() : ToolFolderTest("licence-keys-") {
    now_ = *licence::ParseDate("2026-01-31T12:00:00Z", false);
  }

  Result Run(const std::vector<std::string>& args) {
    const ConsoleScope scope(console_);
    return ToolFolderTest::Run(args);
  }

  // The names in the test's folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // The ledger issuing records in is not among the outputs.
      if (entry.path().filename() == "ledger.sqlite3") continue;
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void MakeKeys(const std::string& priv, const std::string& pub,
                std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"keygen", Path(priv), Path(pub)};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result made = Run(args);
    ASSERT_EQ(made.code, kExitOk) << made.err;
  }

  // Recorded in a ledger of the test's own (none where there is no SQLite:
  // Wine), never the user's.
  std::vector<std::string> IssueArgs(const std::string& key) const {
    std::vector<std::string> args = {"issue", "--key", Path(key), "--product", kProduct,
                                     "--id", kEntry1};
    std::string why;
    if (Ledger::Available(why)) {
      args.insert(args.end(), {"--ledger", Path("ledger.sqlite3")});
    } else {
      args.push_back("--no-ledger");
    }
    return args;
  }

  FakeConsole console_;
};

// --- pubkey and fingerprint -------------------------------------------------

TEST_F(LicenceToolKeysTest, PubkeyIsKeygensPublicKeyAndFingerprintIsTheSameForBothHalves) {
  MakeKeys("priv.pem", "pub.pem");
  MakeKeys("other.pem", "other.pub");
  const Result pubkey = Run({"pubkey", Path("priv.pem")});
  ASSERT_EQ(pubkey.code, kExitOk) << pubkey.err;
  EXPECT_EQ(pubkey.out, Read("pub.pem"));
  EXPECT_EQ(pubkey.out.find("PRIVATE"), std::string::npos);

  const Result ofPrivate = Run({"fingerprint", Path("priv.pem")});
  const Result ofPublic = Run({"fingerprint", Path("pub.pem")});
  const Result ofOther = Run({"fingerprint", Path("other.pub")});
  ASSERT_EQ(ofPrivate.code, kExitOk) << ofPrivate.err;
  ASSERT_EQ(ofPublic.code, kExitOk) << ofPublic.err;
  EXPECT_EQ(ofPrivate.out, ofPublic.out);
  EXPECT_EQ(ofPublic.out, *Fingerprint(Read("pub.pem")) + "\n");
  EXPECT_NE(ofOther.out, ofPublic.out);
  EXPECT_EQ(ofPrivate.out.find("PRIVATE"), std::string::npos);

  Write("not-a-key.pem", "hello\n");
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case refused[] = {
      {{"pubkey", Path("pub.pem")}, kExitRefused},  // a public key has no public key to give
      {{"pubkey", Path("missing.pem")}, kExitNoInput},
      {{"fingerprint", Path("not-a-key.pem")}, kExitRefused},
      {{"fingerprint", Path("missing.pem")}, kExitNoInput},
      {{"fingerprint"}, kExitUsage},
      {{"pubkey", Path("priv.pem"), Path("pub.pem")}, kExitUsage},
  };
  for (const Case& c : refused) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, c.code) << c.args.back() << ": " << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

// pubkey --format: the same constant for a private key and for its public
// key; a format name shown escaped; nothing but PEM lines in a constant
// (tests/e2e/pubkey_format_e2e.sh compiles each language's).
TEST_F(LicenceToolKeysTest, PubkeyFormatGivesOneConstantForEitherHalf) {
  MakeKeys("priv.pem", "pub.pem");
  for (const char* format : {"c", "cpp", "pascal", "python"}) {
    const Result ofPrivate = Run({"pubkey", "--format", format, Path("priv.pem")});
    const Result ofPublic = Run({"pubkey", Path("pub.pem"), "--format", format});
    ASSERT_EQ(ofPrivate.code, kExitOk) << format << ": " << ofPrivate.err;
    EXPECT_EQ(ofPrivate.out, ofPublic.out) << format;
    EXPECT_EQ(ofPrivate.out, *KeyConstant(Read("pub.pem"), *KeyFormatNamed(format))) << format;
  }
  const Result escaped = Run({"pubkey", "--format", "c\x1b[2J", Path("priv.pem")});
  EXPECT_EQ(escaped.code, kExitUsage);
  EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos) << escaped.err;
  EXPECT_NE(escaped.err.find("give c, cpp, pascal or python."), std::string::npos) << escaped.err;
  EXPECT_TRUE(escaped.out.empty());
}

TEST(KeyConstantTest, TakesPemLinesAloneWhateverTheirLineEnds) {
  const std::string pem =
      "-----BEGIN PUBLIC KEY-----\nQUJD\nREVG==\n-----END PUBLIC KEY-----\n";
  const std::string crlf = "\r\n  -----BEGIN PUBLIC KEY-----\r\nQUJD \r\n\r\nREVG==\r\n"
                           "-----END PUBLIC KEY-----";
  for (const KeyFormat format :
       {KeyFormat::kC, KeyFormat::kCpp, KeyFormat::kPascal, KeyFormat::kPython}) {
    EXPECT_EQ(KeyConstant(crlf, format), KeyConstant(pem, format));
    // A quote, a backslash or a bracket would end or change the literal.
    for (const char* line : {"QU\"JD", "QU\\JD", "QU)\"JD", "QU'JD", "-----BEGIN PRIVATE KEY-----"}) {
      const std::string bad = "-----BEGIN PUBLIC KEY-----\n" + std::string(line) +
                              "\n-----END PUBLIC KEY-----\n";
      EXPECT_FALSE(KeyConstant(bad, format)) << line;
    }
  }
}

#ifndef _WIN32
TEST_F(LicenceToolKeysTest, PubkeyAndFingerprintOfAnEncryptedKeyTakeItsPassphrase) {
  Write("pass.txt", std::string(kPassphrase) + "\n");
  MakeKeys("priv.pem", "pub.pem", {"--passphrase-file", Path("pass.txt")});
  ASSERT_NE(Read("priv.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  const Result pubkey = Run({"pubkey", Path("priv.pem"), "--passphrase-file", Path("pass.txt")});
  EXPECT_EQ(pubkey.out, Read("pub.pem")) << pubkey.err;
  const Result fingerprint =
      Run({"fingerprint", Path("priv.pem"), "--passphrase-file", Path("pass.txt")});
  EXPECT_EQ(fingerprint.out, Run({"fingerprint", Path("pub.pem")}).out) << fingerprint.err;
  // Without a passphrase, and no terminal to ask at: refused.
  EXPECT_EQ(Run({"pubkey", Path("priv.pem")}).code, kExitRefused);
}
#endif

#ifndef _WIN32
// Every command that signs names the way to a passphrase, when it has none
// for an encrypted key: the option, and the terminal.
TEST_F(LicenceToolKeysTest, AnEncryptedKeyWithoutAPassphraseNamesPassphraseFileAndTheTerminal) {
  Write("pass.txt", std::string(kPassphrase) + "\n");
  MakeKeys("priv.pem", "pub.pem", {"--passphrase-file", Path("pass.txt")});
  const std::vector<std::string> commands[] = {
      IssueArgs("priv.pem"),
      {"pubkey", Path("priv.pem")},
      {"revocations", "--key", Path("priv.pem"), "--ledger", Path("ledger.sqlite3")},
  };
  struct Case {
    const char* label;
    bool terminal;
    std::string says;
  };
  const Case cases[] = {
      {"no terminal to ask at", false,
       "is encrypted and no passphrase is given: give its file with --passphrase-file FILE"},
      {"nothing typed at the terminal", true, "is encrypted and the passphrase typed is empty"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(c.label) + ": " + args[0]);
      console_.terminal = c.terminal;
      console_.answers = {""};
      const Result result = Run(args);
      EXPECT_EQ(result.code, kExitRefused);
      EXPECT_NE(result.err.find("The private key " + Quoted(Path("priv.pem")) + " " + c.says),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("run the command at a terminal to be asked for it"),
                std::string::npos)
          << result.err;
      EXPECT_TRUE(result.out.empty());
    }
  }
}
#endif

// The public key given where the private key is needed is named as such,
// and its file's mode (a public key may be read by anyone) is no matter.
TEST_F(LicenceToolKeysTest, APublicKeyGivenForThePrivateKeyIsNamedAsSuchWithoutAWarning) {
  MakeKeys("priv.pem", "pub.pem");
  fs::permissions(dir_ / "pub.pem",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Write("table.csv", std::string("licence,ids\nQ-1,") + kEntry1 + "\n");
  fs::create_directory(dir_ / "out");
  struct Case {
    std::vector<std::string> args;
    std::string names;
  };
  const Case cases[] = {
      {IssueArgs("pub.pem"), "--key"},
      {{"issue", "--key", Path("pub.pem"), "--product", kProduct, "--csv", Path("table.csv"),
        "--out-dir", Path("out"), "--no-ledger"},
       "--key"},
      {{"pubkey", Path("pub.pem")}, "pubkey"},
      {{"revocations", "--key", Path("pub.pem"), "--ledger", Path("ledger.sqlite3")}, "--key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, kExitRefused);
    EXPECT_EQ(result.err, "The key " + Quoted(Path("pub.pem")) + " is a public key; " + c.names +
                              " needs the private key (the first file keygen wrote), which "
                              "signs.\n");
    EXPECT_TRUE(result.out.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// --- issue --public-key -----------------------------------------------------

TEST_F(LicenceToolKeysTest, IssueRefusesAPrivateKeyThatIsNotThePairOfTheShippedPublicKey) {
  MakeKeys("priv.pem", "pub.pem");
  MakeKeys("other.pem", "other.pub");
  std::vector<std::string> args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--public-key", Path("other.pub"), "-o", Path("licence.txt")});
  const Result refused = Run(args);
  EXPECT_EQ(refused.code, kExitRefused);
  EXPECT_FALSE(fs::exists(dir_ / "licence.txt"));
  EXPECT_TRUE(refused.out.empty());
  // One line, naming both files and both fingerprints.
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  for (const std::string& named :
       {Quoted(Path("priv.pem")), Quoted(Path("other.pub")), *Fingerprint(Read("pub.pem")),
        *Fingerprint(Read("other.pub"))}) {
    EXPECT_NE(refused.err.find(named), std::string::npos) << named << " in " << refused.err;
  }

  args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--public-key", Path("pub.pem"), "-o", Path("licence.txt")});
  const Result issued = Run(args);
  EXPECT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_TRUE(fs::exists(dir_ / "licence.txt"));

  Write("garbage.pub", "not a key\n");
  args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--public-key", Path("garbage.pub")});
  EXPECT_EQ(Run(args).code, kExitRefused);
  args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--public-key", Path("missing.pub")});
  EXPECT_EQ(Run(args).code, kExitNoInput);
}

// --- passphrases ------------------------------------------------------------

#ifndef _WIN32
TEST_F(LicenceToolKeysTest, PassphraseFileDashIsTheFirstLineOfStandardInput) {
  console_.input = std::string(kPassphrase) + "\nsecond line\n";
  MakeKeys("priv.pem", "pub.pem", {"--passphrase-file", "-"});
  EXPECT_NE(Read("priv.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  std::vector<std::string> args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--passphrase-file", "-"});
  const Result issued = Run(args);
  EXPECT_EQ(issued.code, kExitOk) << issued.err;
  console_.input = "wrong horse battery\n";
  EXPECT_EQ(Run(args).code, kExitRefused);
  console_.input = "";
  EXPECT_EQ(Run(args).code, kExitRefused);  // an empty passphrase
}

TEST_F(LicenceToolKeysTest, AtATerminalKeygenAsksTwiceAndIssueAsksForAnEncryptedKey) {
  console_.terminal = true;
  struct Case {
    const char* label;
    std::vector<std::string> typed;
    int code;
  };
  const Case refused[] = {
      {"the two differ", {kPassphrase, "correct horse batterY"}, kExitRefused},
      {"too short", {"short", "short"}, kExitRefused},
      {"eleven characters of two bytes each", {"ééééééééééé", "ééééééééééé"}, kExitRefused},
      {"the terminal closed", {kPassphrase}, kExitNoInput},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    console_.answers = c.typed;
    const Result result = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_TRUE(Names().empty());
  }
  console_.prompts.clear();
  console_.answers = {kPassphrase, kPassphrase};
  const Result made = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
  ASSERT_EQ(made.code, kExitOk) << made.err;
  EXPECT_EQ(console_.prompts.size(), 2u);
  EXPECT_NE(Read("priv.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(made.err.find("Warning"), std::string::npos);
  for (const std::string& printed : {made.out, made.err}) {
    EXPECT_EQ(printed.find("horse"), std::string::npos);
  }

  console_.prompts.clear();
  console_.answers = {kPassphrase};
  const Result issued = Run(IssueArgs("priv.pem"));
  EXPECT_EQ(issued.code, kExitOk) << issued.err;
  ASSERT_EQ(console_.prompts.size(), 1u);
  EXPECT_NE(console_.prompts[0].find(Path("priv.pem")), std::string::npos);
  console_.answers = {"wrong horse battery"};
  EXPECT_EQ(Run(IssueArgs("priv.pem")).code, kExitRefused);

  // A key that is not encrypted is never asked for.
  console_.terminal = false;
  MakeKeys("plain.pem", "plain.pub");
  console_.terminal = true;
  console_.prompts.clear();
  EXPECT_EQ(Run(IssueArgs("plain.pem")).code, kExitOk);
  EXPECT_TRUE(console_.prompts.empty());
}
#endif

#ifdef _WIN32
// The private key's file gets a protected access list that names the user
// alone, from its creation; the public key's inherits the folder's.
TEST_F(LicenceToolKeysTest, OnWindowsThePrivateKeyIsTheUsersAlone) {
  MakeKeys("priv.pem", "pub.pem");
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "Wine makes a file's access list up from its Unix mode bits: the list "
                    "the tool sets cannot be read back under Wine";
  }
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<DWORD> user(size / sizeof(DWORD) + 1);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(PathOf(Path("priv.pem")).c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                  &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &ace));
  const auto allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), me));
  LocalFree(descriptor);
}

// The Windows build neither reads nor writes an encrypted PKCS#8 key: it
// says so, why and where to turn, before any passphrase is read or asked.
TEST_F(LicenceToolKeysTest, OnWindowsAnEncryptedKeyIsRefusedWithTheWayRoundIt) {
  Write("pass.txt", std::string(kPassphrase) + "\n");
  const Result made =
      Run({"keygen", Path("priv.pem"), Path("pub.pem"), "--passphrase-file", Path("pass.txt")});
  EXPECT_EQ(made.code, kExitRefused);
  EXPECT_NE(made.err.find("cannot be encrypted with --passphrase-file: the Windows build of "
                          "systemid-licence reads and writes private keys without a passphrase "
                          "only"),
            std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find("issue with the encrypted key on Linux"), std::string::npos)
      << made.err;
  EXPECT_TRUE(Names() == std::vector<std::string>{"pass.txt"});
  // Made by openssl pkcs8 -topk8 -v2 aes-256-cbc.
  Write("enc.pem",
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
        "MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAiKA0bp/APHEgICCAAw\n"
        "DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEPmigSgzqndhvaepcw1+zVsEgZCI\n"
        "sNjCWjiv0AZoArvqNSAt1jkuIoHxbQYBK3WSbskzc1x7Yi9+awV+JxuLqQELfxnc\n"
        "pwg1C4UEZJdyetq9WEF2FEPzwOaou/zVNSWNmReOg/9c/zKgnHa2I4pyRpeJIrTj\n"
        "v8YA10f4pQzDQlg6sE1JnMBpZJBAjv7LFCqH+LNJX8SuptJk9pyNNXgG7RV+KqI=\n"
        "-----END ENCRYPTED PRIVATE KEY-----\n");
  // With a passphrase file, and at a terminal that is never asked.
  console_.terminal = true;
  for (const bool withFile : {true, false}) {
    SCOPED_TRACE(withFile ? "--passphrase-file" : "at a terminal");
    std::vector<std::string> args = IssueArgs("enc.pem");
    if (withFile) args.insert(args.end(), {"--passphrase-file", Path("pass.txt")});
    console_.prompts.clear();
    const Result issued = Run(args);
    EXPECT_EQ(issued.code, kExitRefused);
    EXPECT_NE(issued.err.find("The private key " + Quoted(Path("enc.pem")) +
                              " is encrypted, and the Windows build"),
              std::string::npos)
        << issued.err;
    EXPECT_NE(issued.err.find("(umask 077 && openssl pkcs8 -in KEY.pem -out plain.pem)"),
              std::string::npos)
        << issued.err;
    EXPECT_TRUE(console_.prompts.empty());
  }
}
#endif

TEST_F(LicenceToolKeysTest, KeygenWarnsWhenItWritesAKeyThatIsNotEncrypted) {
  const Result made = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
  ASSERT_EQ(made.code, kExitOk) << made.err;
  EXPECT_NE(made.err.find("Warning: the private key"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("not encrypted"), std::string::npos) << made.err;
}

#ifndef _WIN32
TEST_F(LicenceToolKeysTest, APrivateKeyOthersMayReadIsUsedWithAWarning) {
  MakeKeys("priv.pem", "pub.pem");
  const Result quiet = Run(IssueArgs("priv.pem"));
  EXPECT_EQ(quiet.code, kExitOk);
  EXPECT_EQ(quiet.err.find("Warning"), std::string::npos) << quiet.err;
  fs::permissions(dir_ / "priv.pem", fs::perms::group_read, fs::perm_options::add);
  const Result warned = Run(IssueArgs("priv.pem"));
  EXPECT_EQ(warned.code, kExitOk);
  EXPECT_NE(warned.err.find("may be read by others than its owner (mode 0640)"),
            std::string::npos)
      << warned.err;
}

// --- files that are not regular ------------------------------------------------

TEST_F(LicenceToolKeysTest, InputsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  MakeKeys("priv.pem", "pub.pem");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  for (const std::string special : {"fifo", "folder"}) {
    std::vector<std::string> issueWith = IssueArgs(special);
    std::vector<std::string> passWith = IssueArgs("priv.pem");
    passWith.insert(passWith.end(), {"--passphrase-file", Path(special)});
    const std::vector<std::vector<std::string>> commands = {
        issueWith,
        passWith,
        {"verify", "--key", Path("pub.pem"), "--product", kProduct, Path(special)},
        {"verify", "--key", Path(special), "--product", kProduct, Path("pub.pem")},
        {"show", Path(special)},
        {"pubkey", Path(special)},
        {"fingerprint", Path(special)},
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + " with " + special);
      const Result result = Run(args);
      EXPECT_EQ(result.code, kExitNoInput) << result.err;
      EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << result.err;
    }
  }
}
#endif

// --- files written ------------------------------------------------------------

TEST_F(LicenceToolKeysTest, OutputsAreNewNamesOnlyAndNoTemporaryFileIsLeft) {
  MakeKeys("priv.pem", "pub.pem");
  Write("taken.txt", "already here");
  struct Case {
    const char* label;
    std::string output;
    int code;
  };
  const Case cases[] = {
      {"a name that exists", Path("taken.txt"), kExitExists},
      {"a name too long for the file system", Path(std::string(300, 'n')), kExitOutput},
      {"a folder that does not exist", Path("nowhere/licence.txt"), kExitOutput},
      {"a new name", Path("licence.txt"), kExitOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = IssueArgs("priv.pem");
    args.insert(args.end(), {"-o", c.output});
    const Result result = Run(args);
    EXPECT_EQ(result.code, c.code) << result.err;
  }
  EXPECT_EQ(Read("taken.txt"), "already here");
  EXPECT_NE(Read("licence.txt").find("-----BEGIN SYSTEMID LICENCE-----"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"licence.txt", "priv.pem", "pub.pem",
                                               "taken.txt"}));

  // keygen: when the private key's name is taken, the public key is not
  // kept either.
  const Result refused = Run({"keygen", Path("taken.txt"), Path("new.pub")});
  EXPECT_EQ(refused.code, kExitExists);
  const Result tooLong = Run({"keygen", Path(std::string(300, 'k')), Path("new.pub")});
  EXPECT_EQ(tooLong.code, kExitOutput) << tooLong.err;
  EXPECT_FALSE(fs::exists(dir_ / "new.pub"));
  EXPECT_EQ(Names().size(), 4u);
}

// --- the command line -----------------------------------------------------

// A feature is one word: the tables and the ledger give features apart by
// spaces, and a comma is two features run together.
TEST_F(LicenceToolKeysTest, AFeatureWithACommaOrASpaceIsRefused) {
  MakeKeys("priv.pem", "pub.pem");
  for (const char* feature : {"print,scan", "print scan", "print\tscan", " print"}) {
    SCOPED_TRACE(feature);
    std::vector<std::string> args = IssueArgs("priv.pem");
    args.insert(args.end(), {"--feature", "export", "--feature", feature});
    const Result result = Run(args);
    EXPECT_EQ(result.code, kExitRefused);
    EXPECT_NE(result.err.find("give each feature with a --feature of its own"), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

TEST_F(LicenceToolKeysTest, DatesCountedFromTodayAreCalendarDaysWeeksMonthsAndYears) {
  MakeKeys("priv.pem", "pub.pem");
  struct Case {
    const char* today;
    const char* given;
    const char* written;
  };
  const Case cases[] = {
      {"2026-01-31T12:00:00Z", "+0d", "2026-01-31"},
      {"2026-01-31T12:00:00Z", "+1d", "2026-02-01"},
      {"2026-01-31T23:59:59Z", "+2w", "2026-02-14"},
      {"2026-01-31T00:00:00Z", "+1m", "2026-02-28"},  // the month's last day
      {"2028-01-31T12:00:00Z", "+1m", "2028-02-29"},
      {"2026-11-30T12:00:00Z", "+3m", "2027-02-28"},
      {"2026-01-31T12:00:00Z", "+1y", "2027-01-31"},
      {"2028-02-29T12:00:00Z", "+1y", "2029-02-28"},
      {"2026-01-31T12:00:00Z", "+12m", "2027-01-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " " + c.given);
    now_ = *licence::ParseDate(c.today, false);
    std::vector<std::string> args = IssueArgs("priv.pem");
    args.insert(args.end(), {"--expires", c.given, "--updates-until", c.given});
    const Result result = Run(args);
    ASSERT_EQ(result.code, kExitOk) << result.err;
    EXPECT_NE(result.out.find(std::string("\nExpires: ") + c.written + "\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(std::string("\nUpdates-Until: ") + c.written + "\n"),
              std::string::npos);
  }
  now_ = *licence::ParseDate("2026-01-31T12:00:00Z", false);
  for (const char* bad : {"+", "+d", "+1", "+1x", "+-1d", "+1.5y", "+1Y", "1y", "+99999999y"}) {
    SCOPED_TRACE(bad);
    std::vector<std::string> args = IssueArgs("priv.pem");
    args.insert(args.end(), {"--not-before", bad});
    const Result result = Run(args);
    EXPECT_EQ(result.code, kExitRefused);
    EXPECT_NE(result.err.find("--not-before"), std::string::npos) << result.err;
  }
  // verify's dates too: a licence that has ended a year from now.
  std::vector<std::string> args = IssueArgs("priv.pem");
  args.insert(args.end(), {"--expires", "+6m", "-o", Path("licence.txt")});
  ASSERT_EQ(Run(args).code, kExitOk);
  const std::vector<std::string> verify = {"verify", "--key", Path("pub.pem"), "--product",
                                           kProduct, Path("licence.txt")};
  std::vector<std::string> later = verify;
  later.insert(later.end() - 1, {"--now", "+1y"});
  EXPECT_EQ(Run(verify).code, 0);
  EXPECT_EQ(Run(later).code, static_cast<int>(licence::Outcome::kExpired));
}

TEST(LicenceToolUsage, AUsageErrorNamesWhatIsWrongBeforeTheUsageText) {
  fakes::FakeSystemSource machine;
  struct Case {
    std::vector<std::string> args;
    const char* first;
  };
  const Case cases[] = {
      {{"issue", "--key", "k.pem", "--product", "P", "--id"}, "--id needs a value.\n"},
      {{"issue", "--product", "P", "--id", kEntry1}, "--key is needed.\n"},
      {{"issue", "--key", "k.pem", "--id", kEntry1}, "--product is needed.\n"},
      {{"issue", "--key", "k.pem", "--product", "P"}, "--id or --request is needed.\n"},
      {{"issue", "--key", "k.pem", "--foo", "x"}, "unknown option --foo.\n"},
      {{"issue", "--product", "P", "--product", "Q"}, "--product given twice.\n"},
      {{"verify", "--key", "k", "--product", "P", "--any-source", "--any-source", "f"},
       "--any-source given twice.\n"},
      {{"verify", "--key", "k", "f"}, "--product is needed.\n"},
      {{"keygen", "a.pem"}, "keygen needs two files: PRIVATE.pem and PUBLIC.pem.\n"},
      {{"keygen", "a.pem", "b.pem", "--passphrase-file"}, "--passphrase-file needs a value.\n"},
      {{"show", "--json\x1b"}, "unknown option --json\\x1b.\n"},
      {{"renew", "--key", "k.pem"}, "renew needs one licence: a file, or a number of the ledger.\n"},
      {{"renew", "old.lic"}, "--key is needed.\n"},
      {{"ledger", "--json", "--csv"}, "--json and --csv cannot be given together.\n"},
      {{"ledger", "--since", "x"}, "unknown option --since.\n"},
      {{"issue", "--key", "k.pem", "--product", "P", "--csv", "t.csv"},
       "--csv needs --out-dir DIR.\n"},
      {{"issue", "--key", "k.pem", "--product", "P", "--csv", "t.csv", "--out-dir", "d", "--id",
        kEntry1},
       "--id is a column of the table with --csv.\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> views(c.args.begin(), c.args.end());
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        licence_tool::Run(views, machine, [] { return std::int64_t{0}; }, out, err);
    EXPECT_EQ(code, kExitUsage);
    EXPECT_TRUE(err.str().starts_with(std::string(c.first) + "Usage:\n")) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

// --- secrets in memory ----------------------------------------------------------

TEST(SecretStringTest, KeepsItsTextWhileItGrowsAndEmptiesWhatItTakes) {
  SecretString secret;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    secret.Append(piece);
    expected += piece;
  }
  EXPECT_EQ(secret.view(), expected);
  secret.Truncate(5);
  EXPECT_EQ(secret.view(), expected.substr(0, 5));

  std::string source = "-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----\n";
  const std::string copy = source;
  const char* const held = source.data();
  const SecretString taken = SecretString::Taking(source);
  EXPECT_EQ(taken.view(), copy);
  EXPECT_TRUE(source.empty());
  // The string keeps its buffer, and what it held there is zeros now.
  ASSERT_EQ(source.data(), held);
  EXPECT_EQ(std::string_view(held, copy.size()).find_first_not_of('\0'), std::string::npos);

  SecretString moved = std::move(secret);
  EXPECT_EQ(moved.view(), expected.substr(0, 5));
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): moved from is empty
}

}  // namespace
}  // namespace sysid::licence_tool
