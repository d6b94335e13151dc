// Orders: their keys, the seats licences are issued on, transfers of a
// seat to another computer, activations (the service's page and API), and
// what revoking and renewing do to seats.
// (Issues on one order at once, from processes of their own: orders_e2e.sh.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/cli/tool.h"
#include "licence_tool/issuing/csv.h"
#include "licence_tool/ledger/ledger.h"
#include "licence_tool/orders/activation.h"
#include "licence_tool/orders/order_key.h"
#include "sysid/crypto/signature.h"
#include "sysid/licence/licence.h"
#include "tests/licence_tool_fixture.h"

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;
using fixture::Result;

// --- order keys ----------------------------------------------------------------

constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool IsWrittenKey(const std::string& key) {
  if (key.size() != 26) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const bool dash = i % 5 == 4;
    if (dash ? key[i] != '-'
             : kCrockford.find(key[i]) == std::string_view::npos &&
                   (i != 25 || std::string_view("*~$=U").find(key[i]) == std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

TEST(OrderKeyTest, NewKeysAreWrittenInGroupsReadBackAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::optional<std::string> key = NewOrderKey();
    ASSERT_TRUE(key);
    EXPECT_TRUE(IsWrittenKey(*key)) << *key;
    std::string read;
    EXPECT_EQ(ReadOrderKey(*key, read), KeyRead::kOk) << *key;
    EXPECT_EQ(read, *key);
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// The check symbol is Crockford's: the value mod 37. 1234 is "16J" in his
// base32, and 1234 mod 37 is 13, the symbol D.
TEST(OrderKeyTest, ReadsAsCrockfordDoesWithHisCheckSymbol) {
  const std::string key = "0000-0000-0000-0000-016J-D";
  const char* same[] = {"0000-0000-0000-0000-016J-D", "0000000000000000016JD",
                        "oooo oooo oooo oooo oi6j d", "  0000-0000-0000-0000-0L6j-d "};
  for (const char* typed : same) {
    SCOPED_TRACE(typed);
    std::string read;
    EXPECT_EQ(ReadOrderKey(typed, read), KeyRead::kOk);
    EXPECT_EQ(read, key);
  }
  struct Case {
    const char* typed;
    KeyRead reading;
  };
  const Case refused[] = {
      {"0000-0000-0000-0000-016J-E", KeyRead::kTypo},
      {"0000-0000-0000-0000-016K-D", KeyRead::kTypo},
      {"0000-0000-0000-0000-016J", KeyRead::kNotAKey},     // no check symbol
      {"0000-0000-0000-0000-016J-DD", KeyRead::kNotAKey},  // one symbol too many
      {"0000-0000-0000-0000-0U6J-D", KeyRead::kNotAKey},   // U is a check symbol alone
      {"0000-0000-0000-0000-0!6J-D", KeyRead::kNotAKey},
      {"", KeyRead::kNotAKey},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.typed);
    std::string read;
    EXPECT_EQ(ReadOrderKey(c.typed, read), c.reading);
  }
}

// What the check symbol is for: one symbol mistyped, or two neighbours
// swapped, is a typo and never another key.
TEST(OrderKeyTest, EveryOneSymbolTypoAndEverySwapOfNeighboursIsCaught) {
  const std::optional<std::string> key = NewOrderKey();
  ASSERT_TRUE(key);
  std::string symbols;
  for (const char c : *key) {
    if (c != '-') symbols += c;
  }
  for (std::size_t at = 0; at < symbols.size(); ++at) {
    const std::string_view others =
        at + 1 < symbols.size() ? kCrockford : "0123456789ABCDEFGHJKMNPQRSTVWXYZ*~$=U";
    for (const char other : others) {
      if (other == symbols[at]) continue;
      std::string typo = symbols;
      typo[at] = other;
      std::string read;
      EXPECT_EQ(ReadOrderKey(typo, read), KeyRead::kTypo) << typo << " from " << *key;
    }
  }
  for (std::size_t at = 0; at + 2 < symbols.size(); ++at) {
    if (symbols[at] == symbols[at + 1]) continue;
    std::string swapped = symbols;
    std::swap(swapped[at], swapped[at + 1]);
    std::string read;
    EXPECT_EQ(ReadOrderKey(swapped, read), KeyRead::kTypo) << swapped << " from " << *key;
  }
}

// --- orders and seats -----------------------------------------------------------

constexpr const char* kProduct = "Quorvane Designer";
// The fake machine's System Id (adapter 02:FC:00:00:00:01, name "VM"), and
// those of other computers.
constexpr const char* kMachineA = "02FC-0000-0001-564D-";
constexpr const char* kMachineB = "3C52-82AA-BB01-5753-3031";
constexpr const char* kMachineC = "3C52-82AA-BB02-5753-3031";
constexpr const char* kMachineD = "3C52-82AA-BB03-5753-3031";
// The request of machine B, as systemid --request writes it.
constexpr const char* kRequestOfB =
    "-----BEGIN SYSTEMID REQUEST-----\n"
    "Computer: WS01\n"
    "Adapter: 1 3C:52:82:AA:BB:01 3C52-82AA-BB01-5753-3031 eth0 wired\n"
    "Name-Only: 5753-3031\n"
    "Date: 2027-01-03\n"
    "-----END SYSTEMID REQUEST-----\n";

class OrderTest : public fixture::ToolFolderTest {
 protected:
  OrderTest() : ToolFolderTest("licence-orders-") {}

  void SetUp() override {
    std::string why;
    if (!Ledger::Available(why)) GTEST_SKIP() << "no ledger on this computer: " << why;
    ToolFolderTest::SetUp();
    ASSERT_EQ(Run({"keygen", Path("priv.pem"), Path("pub.pem")}).code, kExitOk);
  }

  std::string Ledger() const { return Path("ledger.sqlite3"); }

  // A new order of `seats`, its key.
  std::string AddOrder(const std::string& seats, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"order",      "add",          "--product", kProduct,
                                     "--licensee", "Example GmbH", "--seats",   seats,
                                     "--ledger",   Ledger()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result added = Run(args);
    EXPECT_EQ(added.code, kExitOk) << added.err;
    EXPECT_TRUE(added.out.ends_with("\n"));
    return added.out.substr(0, added.out.find('\n'));
  }
  Result IssueOn(const std::string& key, std::vector<std::string> extra) {
    std::vector<std::string> args = {"issue",          "--order",  key,     "--key",
                                     Path("priv.pem"), "--ledger", Ledger()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  Result TransferOf(const std::string& number, const std::string& id) {
    return Run({"transfer", number, "--id", id, "--key", Path("priv.pem"), "--ledger", Ledger()});
  }
  nlohmann::json Shown(const std::string& key) {
    const Result shown = Run({"order", "show", key, "--json", "--ledger", Ledger()});
    EXPECT_EQ(shown.code, kExitOk) << shown.err;
    return nlohmann::json::parse(shown.out);
  }
  // The licences of the ledger, by number: their state.
  std::vector<std::string> States() {
    const Result listed = Run({"ledger", "--ledger", Ledger(), "--json"});
    EXPECT_EQ(listed.code, kExitOk) << listed.err;
    std::vector<std::string> states;
    for (const auto& item : nlohmann::json::parse(listed.out)) {
      states.push_back(item["number"].get<std::string>() + " " + item["state"].get<std::string>());
    }
    return states;
  }
};

// issue --order and transfer tell the number they gave on standard error,
// as issue does, and a folder of -o that is not there takes no seat.
TEST_F(OrderTest, IssueOnAnOrderAndTransferTellTheNumberAndNeedTheFolderOfTheirFile) {
  const std::string key = AddOrder("1", {"--transfers-per-year", "1"});
  // The order's terms are its own: none lets a past date through.
  const Result past = IssueOn(key, {"--id", kMachineA, "--allow-past"});
  EXPECT_EQ(past.code, kExitUsage);
  EXPECT_NE(past.err.find("--allow-past is for the terms typed"), std::string::npos) << past.err;
  const Result nowhere = IssueOn(key, {"--id", kMachineA, "-o", Path("none/a.lic")});
  EXPECT_EQ(nowhere.code, kExitOutput);
  EXPECT_NE(nowhere.err.find("given by -o does not exist"), std::string::npos) << nowhere.err;
  const Result issued = IssueOn(key, {"--id", kMachineA, "-o", Path("a.lic")});
  ASSERT_EQ(issued.code, kExitOk) << issued.err;
  EXPECT_EQ(issued.err, "Issued licence L-000001 to " + Path("a.lic") + ".\n");
  // Given again: the note tells it, no line says it was issued.
  const Result again = IssueOn(key, {"--id", kMachineA});
  ASSERT_EQ(again.code, kExitOk) << again.err;
  EXPECT_EQ(again.err.find("Issued licence"), std::string::npos) << again.err;

  std::vector<std::string> args = {"transfer", "L-000001", "--id", kMachineB, "--key",
                                   Path("priv.pem"), "--ledger", Ledger(), "-o",
                                   Path("none/b.lic")};
  const Result refused = Run(args);
  EXPECT_EQ(refused.code, kExitOutput);
  EXPECT_NE(refused.err.find("given by -o does not exist"), std::string::npos) << refused.err;
  args.back() = Path("b.lic");
  const Result moved = Run(args);
  ASSERT_EQ(moved.code, kExitOk) << moved.err;
  EXPECT_EQ(moved.err,
            "Issued licence L-000002 (moving L-000001 to the new computer) to " + Path("b.lic") +
                ".\n");
  EXPECT_EQ(States(), (std::vector<std::string>{"L-000001 superseded", "L-000002 live"}));
}

TEST_F(OrderTest, AnOrderOfThreeSeatsGivesThreeComputersALicenceAndRefusesAFourth) {
  const std::string key = AddOrder("3", {"--expires", "+1y", "--feature", "export"});
  const char* machines[] = {kMachineA, kMachineB, kMachineC};
  for (const char* machine : machines) {
    SCOPED_TRACE(machine);
    const Result issued =
        IssueOn(key, {"--id", machine, "-o", Path(std::string(machine) + ".lic")});
    ASSERT_EQ(issued.code, kExitOk) << issued.err;
  }
  std::string why;
  const std::optional<licence::Licence> first =
      licence::Parse(Read(std::string(kMachineA) + ".lic"), why);
  ASSERT_TRUE(first) << why;
  EXPECT_EQ(licence::Values(*first, "Licensee"), std::vector<std::string_view>{"Example GmbH"});
  EXPECT_EQ(licence::Values(*first, "Expires"), std::vector<std::string_view>{"2027-12-14"});
  EXPECT_EQ(first->features, std::vector<std::string>{"export"});
  EXPECT_EQ(first->systemIds, std::vector<std::string>{kMachineA});
  EXPECT_EQ(Run({"verify", "--key", Path("pub.pem"), "--product", kProduct,
                 Path(std::string(kMachineA) + ".lic")})
                .code,
            0);

  const Result fourth = IssueOn(key, {"--id", kMachineD, "-o", Path("d.lic")});
  EXPECT_EQ(fourth.code, kExitRefused);
  EXPECT_NE(fourth.err.find("The order " + key + " has 3 seats, all held: L-000001 (" + kMachineA +
                            "), L-000002 (" + kMachineB + "), L-000003 (" + kMachineC + ")"),
            std::string::npos)
      << fourth.err;
  EXPECT_FALSE(fs::exists(dir_ / "d.lic"));

  // A computer seated already gets its licence again (its Id typed as
  // another form of it, the key without its dashes, in lower case).
  std::string typed = key;
  typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  const Result again = IssueOn(typed, {"--id", " 3c52-82aa-bb01-5753-3031"});
  ASSERT_EQ(again.code, kExitOk) << again.err;
  EXPECT_EQ(again.out, Read(std::string(kMachineB) + ".lic"));
  EXPECT_NE(again.err.find("holds L-000002 of the order already"), std::string::npos) << again.err;

  const nlohmann::json shown = Shown(key);
  EXPECT_EQ(shown["seats"], 3);
  EXPECT_EQ(shown["seats-used"], 3);
  EXPECT_EQ(shown["licences"].size(), 3u);
  EXPECT_EQ(States(),
            (std::vector<std::string>{"L-000001 live", "L-000002 live", "L-000003 live"}));
  const Result listed = Run({"ledger", "--ledger", Ledger(), "--json"});
  for (const auto& item : nlohmann::json::parse(listed.out)) {
    EXPECT_EQ(item["order"], key);
    EXPECT_EQ(item["kind"], "issued");
  }
  const Result orders = Run({"order", "list", "--csv", "--ledger", Ledger()});
  ASSERT_EQ(orders.code, kExitOk) << orders.err;
  const std::optional<std::vector<CsvRecord>> rows = ParseCsv(orders.out, why);
  ASSERT_TRUE(rows) << why;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1][0], key);
  EXPECT_EQ((*rows)[1][4], "3");  // seats used
  EXPECT_EQ((*rows)[1][5], "3");
}

TEST_F(OrderTest, ARevokedLicenceFreesItsSeatAndARenewalKeepsIt) {
  const std::string key = AddOrder("2");
  ASSERT_EQ(IssueOn(key, {"--id", kMachineA}).code, kExitOk);
  ASSERT_EQ(IssueOn(key, {"--id", kMachineB}).code, kExitOk);
  const Result renewed =
      Run({"renew", "L-000001", "--key", Path("priv.pem"), "--ledger", Ledger()});
  ASSERT_EQ(renewed.code, kExitOk) << renewed.err;
  EXPECT_EQ(Shown(key)["seats-used"], 2);
  const Result full = IssueOn(key, {"--id", kMachineC});
  EXPECT_EQ(full.code, kExitRefused);
  EXPECT_NE(
      full.err.find("L-000002 (" + std::string(kMachineB) + "), L-000003 (" + kMachineA + ")"),
      std::string::npos)
      << full.err;
  // Moving a seat to another computer is a transfer, not a renewal.
  Write("request.txt", kRequestOfB);
  const Result moved = Run({"renew", "L-000003", "--key", Path("priv.pem"), "--ledger", Ledger(),
                            "--request", Path("request.txt")});
  EXPECT_EQ(moved.code, kExitRefused);
  EXPECT_NE(moved.err.find("L-000003 holds a seat of an order: to move it to another computer, "
                           "transfer it"),
            std::string::npos)
      << moved.err;

  ASSERT_EQ(Run({"revoke", "L-000002", "--reason", "refunded", "--ledger", Ledger()}).code,
            kExitOk);
  const Result freed = IssueOn(key, {"--id", kMachineC});
  ASSERT_EQ(freed.code, kExitOk) << freed.err;
  EXPECT_NE(freed.out.find("\nLicence: L-000004\n"), std::string::npos) << freed.out;
  EXPECT_EQ(States(), (std::vector<std::string>{"L-000001 superseded", "L-000002 revoked",
                                                "L-000003 live", "L-000004 live"}));
  // A computer whose licence was revoked is a new one.
  EXPECT_EQ(IssueOn(key, {"--id", kMachineB}).code, kExitRefused);
}

TEST_F(OrderTest, ATransferMovesASeatAndIsLimitedInAnyYear) {
  const std::string key = AddOrder("2", {"--transfers-per-year", "1", "--expires", "+2y"});
  ASSERT_EQ(IssueOn(key, {"--id", kMachineA, "-o", Path("a.lic")}).code, kExitOk);
  ASSERT_EQ(IssueOn(key, {"--id", kMachineB}).code, kExitOk);
  const Result moved = TransferOf("L-000001", kMachineC);
  ASSERT_EQ(moved.code, kExitOk) << moved.err;
  std::string why;
  const std::optional<licence::Licence> old = licence::Parse(Read("a.lic"), why);
  const std::optional<licence::Licence> transfer = licence::Parse(moved.out, why);
  ASSERT_TRUE(old && transfer) << why;
  EXPECT_EQ(licence::Values(*transfer, "Supersedes"), std::vector<std::string_view>{"L-000001"});
  EXPECT_EQ(transfer->systemIds, std::vector<std::string>{kMachineC});
  EXPECT_EQ(licence::Values(*transfer, "Expires"), licence::Values(*old, "Expires"));
  EXPECT_EQ(licence::Values(*transfer, "Licensee"), licence::Values(*old, "Licensee"));
  EXPECT_EQ(States(),
            (std::vector<std::string>{"L-000001 superseded", "L-000002 live", "L-000003 live"}));
  // The seat went with it: the old computer has none now, the new one has.
  EXPECT_EQ(IssueOn(key, {"--id", kMachineA}).code, kExitRefused);
  EXPECT_EQ(IssueOn(key, {"--id", kMachineC}).out, moved.out);

  now_ += 100 * 86400;
  const Result limited = TransferOf("L-000002", kMachineD);
  EXPECT_EQ(limited.code, kExitRefused);
  EXPECT_EQ(limited.err,
            "The order of L-000002 allows 1 transfer in any 365 days, and 1 was made in the last "
            "365 days: on 2026-12-14T12:00:00Z (L-000001 to L-000003). The next is possible from "
            "2027-12-14T12:00:00Z. Nothing was written.\n");
  EXPECT_EQ(limited.err.find(key), std::string::npos);  // the key is the customer's secret
  const Result superseded = TransferOf("L-000001", kMachineD);
  EXPECT_EQ(superseded.code, kExitRefused);
  EXPECT_NE(superseded.err.find("L-000001 was transferred already: it is superseded by L-000003; "
                                "transfer L-000003 instead"),
            std::string::npos)
      << superseded.err;
  now_ = *licence::ParseDate("2027-12-14T12:00:00Z", false);
  const Result yearLater = TransferOf("L-000002", kMachineD);
  ASSERT_EQ(yearLater.code, kExitOk) << yearLater.err;
  const nlohmann::json shown = Shown(key);
  EXPECT_EQ(shown["seats-used"], 2);
  ASSERT_EQ(shown["transfers"].size(), 2u);
  EXPECT_EQ(
      shown["transfers"][1],
      (nlohmann::json{{"at", "2027-12-14T12:00:00Z"}, {"from", "L-000002"}, {"to", "L-000004"}}));
}

TEST_F(OrderTest, TransfersNeedAnOrderThatAllowsThem) {
  const std::string none = AddOrder("1");
  ASSERT_EQ(IssueOn(none, {"--id", kMachineA}).code, kExitOk);
  ASSERT_EQ(Run({"issue", "--key", Path("priv.pem"), "--product", kProduct, "--id", kMachineB,
                 "--ledger", Ledger()})
                .code,
            kExitOk);
  struct Case {
    const char* number;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"L-000001", kExitRefused, "The order of L-000001 allows no transfers"},
      {"L-000002", kExitRefused, "L-000002 was not issued on an order"},
      {"L-000009", kExitRefused, "No licence L-000009 is recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const Result refused = TransferOf(c.number, kMachineD);
    EXPECT_EQ(refused.code, c.code);
    EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(none), std::string::npos);
    EXPECT_TRUE(refused.out.empty());
  }
  EXPECT_EQ(States(), (std::vector<std::string>{"L-000001 live", "L-000002 live"}));
}

TEST_F(OrderTest, BadOrdersKeysAndOptionsAreRefusedAndNothingIsRecorded) {
  const std::string key = AddOrder("1");
  std::string other = "0000-0000-0000-0000-016J-D";  // a key, of no order
  std::string typo = key;
  typo[0] = typo[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::vector<std::string> issue = {"issue",   "--key",    Path("priv.pem"), "--id",
                                          kMachineA, "--ledger", Ledger(),         "--order"};
  const auto on = [&issue](const std::string& k, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = issue;
    args.push_back(k);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::vector<std::string> add = {"order",      "add", "--product", kProduct,
                                        "--licensee", "E",   "--ledger",  Ledger()};
  const auto adding = [&add](std::vector<std::string> extra) {
    std::vector<std::string> args = add;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const Case cases[] = {
      {"a typo", on(typo), kExitRefused, "has a typo (its check character does not match)"},
      {"not a key", on("K7QM"), kExitRefused, "is not an order key"},
      {"no such order", on(other), kExitRefused, "No order " + other + " is recorded"},
      {"a term given", on(key, {"--expires", "+1y"}), kExitUsage,
       "--expires is a term of the order"},
      {"a feature given", on(key, {"--feature", "x"}), kExitUsage, "--feature is a term"},
      {"no ledger", on(key, {"--no-ledger"}), kExitUsage, "not --no-ledger"},
      {"name only", on(key, {"--request", Path("r.txt"), "--allow-name-only"}), kExitRefused,
       "does not allow licences for the computer name alone"},
      {"no seats", adding({}), kExitUsage, "--seats is needed"},
      {"no seat", adding({"--seats", "0"}), kExitRefused, "--seats \"0\" is not a number from 1"},
      {"seats no number", adding({"--seats", "two"}), kExitRefused, "is not a number"},
      {"transfers below 0", adding({"--seats", "1", "--transfers-per-year", "-1"}), kExitRefused,
       "--transfers-per-year \"-1\" is not a number from 0"},
      {"expired", adding({"--seats", "1", "--expires", "2020-01-01"}), kExitRefused,
       "--expires \"2020-01-01\" is already past"},
      {"two features in one", adding({"--seats", "1", "--feature", "a b"}), kExitRefused,
       "a feature is one word"},
      {"a line break",
       {"order", "add", "--product", "a\nb", "--licensee", "E", "--seats", "1", "--ledger",
        Ledger()},
       kExitRefused,
       "would not read back as given"},
  };
  Write("r.txt", "not a request, never read\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result refused = Run(c.args);
    EXPECT_EQ(refused.code, c.code) << refused.err;
    EXPECT_NE(refused.err.find(c.err), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
  const Result listed = Run({"order", "list", "--json", "--ledger", Ledger()});
  EXPECT_EQ(nlohmann::json::parse(listed.out).size(), 1u);
  EXPECT_TRUE(States().empty());
}


// --- activations (the service's page and API) -----------------------------------

using Kind = ActivationOutcome::Kind;

TEST_F(OrderTest, AnActivationTakesASeatGivesItAgainAndNamesTheHoldersWhenNoneIsLeft) {
  const std::string key = AddOrder("1");
  const signature::PrivateKey signing = signature::PrivateKey::Generate();
  const ActivationSettings settings{Ledger(), &signing, "activation"};
  const ActivationOutcome issued = Activate(settings, key, PastedComputer(kMachineA), now_);
  ASSERT_EQ(issued.kind, Kind::kIssued) << issued.message;
  EXPECT_EQ(issued.number, "L-000001");
  EXPECT_NE(issued.licence.find(kMachineA), std::string::npos);
  EXPECT_EQ(issued.seats, 1);
  EXPECT_EQ(issued.seatsUsed, 1);
  // The key as a customer types it: lower case, spaces for dashes.
  std::string typed = key;
  std::replace(typed.begin(), typed.end(), '-', ' ');
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  const ActivationOutcome again = Activate(settings, typed, PastedComputer(kMachineA), now_);
  EXPECT_EQ(again.kind, Kind::kGivenAgain) << again.message;
  EXPECT_EQ(again.licence, issued.licence);
  const ActivationOutcome full = Activate(settings, key, PastedComputer(kRequestOfB), now_);
  EXPECT_EQ(full.kind, Kind::kNoSeat) << full.message;
  ASSERT_EQ(full.holders.size(), 1u);
  EXPECT_EQ(full.holders[0].number, "L-000001");
  EXPECT_EQ(full.holders[0].issuedAt, "2026-12-14T12:00:00Z");
  EXPECT_NE(full.heldBy.find("L-000001 (" + std::string(kMachineA) + ")"), std::string::npos);
  EXPECT_EQ(States(), std::vector<std::string>{"L-000001 live"});
}

TEST_F(OrderTest, EachRefusedActivationHasItsKindAndRecordsNothing) {
  const std::string key = AddOrder("5", {"--expires", "2027-01-31"});
  const signature::PrivateKey signing = signature::PrivateKey::Generate();
  const ActivationSettings settings{Ledger(), &signing, "activation"};
  std::string edited = kRequestOfB;
  edited.replace(edited.find("3C52-82AA-BB01"), 14, "3C52-82AA-BB09");
  const std::string nameOnlyRequest =
      "-----BEGIN SYSTEMID REQUEST-----\nComputer: WS01\nName-Only: 5753-3031\n"
      "Date: 2027-01-03\n-----END SYSTEMID REQUEST-----\n";
  const std::int64_t later = now_ + 400 * 86400;  // past the order's Expires
  const struct {
    const char* what;
    ActivationSettings settings;
    std::string key;
    std::string pasted;
    std::int64_t now;
    Kind kind;
  } cases[] = {
      {"not a key", settings, "K7QM-2XRT", kMachineB, now_, Kind::kNotAKey},
      {"a typo", settings, "0000-0000-0000-0000-016J-E", kMachineB, now_, Kind::kKeyTypo},
      {"no such order", settings, "0000-0000-0000-0000-016J-D", kMachineB, now_,
       Kind::kUnknownOrder},
      {"no request", settings, key, "-----BEGIN SYSTEMID REQUEST-----\nhello\n", now_,
       Kind::kMalformed},
      {"no System Id", settings, key, "my computer", now_, Kind::kMalformed},
      {"an edited request", settings, key, edited, now_, Kind::kEdited},
      {"a name's Id", settings, key, "5753-3031", now_, Kind::kNameOnly},
      {"a request of a name alone", settings, key, nameOnlyRequest, now_, Kind::kNameOnly},
      {"expired", settings, key, kMachineC, later, Kind::kExpired},
      {"no signing key", {Ledger(), nullptr, "activation"}, key, kMachineC, now_, Kind::kNoKey},
      {"no ledger", {Path("none/ledger.sqlite3"), &signing, "activation"}, key, kMachineC, now_,
       Kind::kLedgerDown},
  };
  for (const auto& c : cases) {
    const ActivationOutcome outcome =
        Activate(c.settings, c.key, PastedComputer(c.pasted), c.now);
    EXPECT_EQ(outcome.kind, c.kind) << c.what << ": " << outcome.message;
    EXPECT_TRUE(outcome.licence.empty()) << c.what;
  }
  EXPECT_TRUE(States().empty());
  // The same computer, well given, is activated.
  EXPECT_EQ(Activate(settings, key, PastedComputer(kRequestOfB), now_).kind, Kind::kIssued);
}

}  // namespace
}  // namespace sysid::licence_tool
