#include "ui/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fake_source.h"

namespace sysid::cli {
namespace {

using fakes::FakeSystemSource;

// Both an expected text and a switch: ExpectText compares by prefix when a case expects this, so
// the rest of the usage text can change without touching the table.
constexpr const char* kUsageStart = "Usage: systemid";
// Expected when the query itself fails, despite its wording. A query that works but finds no
// adapter leads to another message and to exit code 1 instead of 2.
constexpr const char* kNoAdaptersLine =
    "Error - No Network Adapters were detected in this system !!!\n";

enum class Machine {
  kQueryFails,
  kNoAdapter,
  kOneAdapter,
  kTwoAdapters,
  kOddAddress,
  kFailsPartWay,   // the query breaks off at the second adapter
  kNameUnreadable,
  kShortOfMemory,  // the query runs short of memory at the second adapter
};

// The failures have different texts, so a case also fails when the wrong cause is reported.
constexpr const char* kPartWayLine =
    "The network adapters could not be listed: the adapter query failed part-way.\n";
constexpr const char* kNameLine = "The computer name could not be read.\n";
constexpr const char* kShortLine =
    "The network adapters could not be read: the program ran short of memory or file "
    "descriptors.\n";

struct CliCase {
  const char* label;
  Machine machine;
  // Views do not own their text, so the arguments must be literals or objects that outlive the
  // table, such as kLongId.
  std::vector<std::string_view> args;
  // 0 for an answer, 1 when the computer was read but lacks the adapter, entry or System Id
  // wanted, 2 when the reading failed, 64 for wrong arguments.
  int exitCode;
  std::string out;  // exact, or a prefix when it starts like the usage
  std::string err;  // likewise
};

FakeSystemSource MakeMachine(Machine machine) {
  FakeSystemSource source;
  // In hex the characters are 53 52 56 31, which is where the 5352-5631 in the expected System Ids
  // comes from.
  source.name = u"SRV1";
  switch (machine) {
    // Fails before any adapter is seen, unlike failAt below, which breaks off after the first one.
    case Machine::kQueryFails: source.openFails = true; break;
    // The query works and finds nothing. Entry 0, made from the name alone, still exists, so
    // --adapter 0 succeeds here while --adapter 1 does not.
    case Machine::kNoAdapter: break;
    case Machine::kOneAdapter: source.adapters = {u"00:1A:2B:3C:4D:5E"}; break;
    // The second adapter has no address but still takes an index: it becomes entry 2, with the
    // same System Id as entry 0.
    case Machine::kTwoAdapters: source.adapters = {u"00:1A:2B:3C:4D:5E", std::nullopt}; break;
    // What a broken driver might report, and a name beyond ASCII.
    case Machine::kOddAddress:
      // The quote, the backslash and the control character pass into the System Id as well as the
      // address, so the JSON output has to escape them in both.
      source.adapters = {u"a\"b\\\u0001"};
      // This letter is U+00C9 and encodes as C9, which is the whole System Id of entry 0.
      source.name = u"\u00C9";
      break;
    case Machine::kFailsPartWay:
    case Machine::kShortOfMemory:
      source.adapters = {u"00:1A:2B:3C:4D:5E", u"AA:BB"};
      // Counts from 0, so the first adapter is read and the second is not. The cases expect empty
      // standard output, which shows that the half-read list is dropped.
      source.failAt = 1;
      // Both machines break off at the same adapter; the flag set here or on the next line decides
      // between kPartWayLine and kShortLine.
      source.failReported = machine == Machine::kFailsPartWay;
      source.failShort = machine == Machine::kShortOfMemory;
      break;
    case Machine::kNameUnreadable:
      source.adapters = {u"00:1A:2B:3C:4D:5E"};
      // The adapter is readable, so the name is the sole reason for the failure. Without it no
      // System Id can be composed.
      source.nameFails = true;
      break;
  }
  return source;
}

void ExpectText(const std::string& actual, const std::string& expected, const char* stream) {
  // Searching backwards from position 0 can match at the very start only, which makes this a
  // starts-with test. An empty expected text does not pass it and is compared exactly, so stray
  // output on a stream that should be silent fails the case.
  if (expected.rfind(kUsageStart, 0) == 0) {
    EXPECT_EQ(actual.rfind(kUsageStart, 0), 0u) << stream << ": " << actual;
  } else {
    EXPECT_EQ(actual, expected) << stream;
  }
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

// Well past the 120 characters that an echoed System Id keeps before it is cut with "...". It is a
// named object because the case stores just a view of it.
const std::string kLongId(400, 'A');

TEST_P(CliTest, PrintsAndExitsAsDocumented) {
  const CliCase& c = GetParam();
  FakeSystemSource source = MakeMachine(c.machine);
  std::ostringstream out, err;
  EXPECT_EQ(cli::Run(c.args, source, out, err), c.exitCode);
  ExpectText(out.str(), c.out, "stdout");
  ExpectText(err.str(), c.err, "stderr");
}

// Twelve digits from the address with its colons dropped, then eight from the name, in groups of
// four. The newline is part of the expected output, and the text also ends a row in the
// ListOneAdapter case.
const std::string kOneId = "001A-2B3C-4D5E-5352-5631\n";
// Index, address and System Id are separated by tabs, so a row without an address has two tabs in
// a row. Entry 0 comes before the adapters, which is why two adapters give three rows.
const std::string kTable =
    "0\t\t5352-5631-\n"
    "1\t00:1A:2B:3C:4D:5E\t001A-2B3C-4D5E-5352-5631\n"
    "2\t\t5352-5631-\n";

// Compared byte for byte, so indentation, key order and the final newline all count. A missing
// address appears as an empty string, not as null.
const std::string kJson = R"({
  "computer_name": "SRV1",
  "entries": [
    {
      "index": 0,
      "address": "",
      "system_id": "5352-5631-"
    },
    {
      "index": 1,
      "address": "00:1A:2B:3C:4D:5E",
      "system_id": "001A-2B3C-4D5E-5352-5631"
    },
    {
      "index": 2,
      "address": "",
      "system_id": "5352-5631-"
    }
  ]
}
)";

// Without arguments, one adapter prints its System Id and two print the list. A missing entry puts
// the marker on stdout and the reason on stderr; a failed reading leaves stdout empty. "-1" and a
// number too big for 64 bits are still numbers, so they end as missing entries with 1, while "1x"
// is a usage error with 64. --json is accepted beside --list, in either order, but not alone or
// with --adapter. Help and Version run on a machine whose query fails, to show that they do not
// depend on a reading.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliTest,
    ::testing::Values(
        CliCase{"OneAdapter", Machine::kOneAdapter, {}, 0, kOneId, ""},
        CliCase{"NoAdapter", Machine::kNoAdapter, {}, 1, "SystemIdInvalid\n",
                "No physical network adapter was found on this computer.\n"},
        CliCase{"QueryFails", Machine::kQueryFails, {}, 2, "", kNoAdaptersLine},
        CliCase{"TwoAdaptersList", Machine::kTwoAdapters, {}, 0, kTable, ""},
        CliCase{"List", Machine::kTwoAdapters, {"--list"}, 0, kTable, ""},
        CliCase{"ListOneAdapter", Machine::kOneAdapter, {"--list"}, 0,
                "0\t\t5352-5631-\n1\t00:1A:2B:3C:4D:5E\t" + kOneId, ""},
        CliCase{"ListQueryFails", Machine::kQueryFails, {"--list"}, 2, "", kNoAdaptersLine},
        CliCase{"Adapter1", Machine::kTwoAdapters, {"--adapter", "1"}, 0, kOneId, ""},
        CliCase{"Adapter0", Machine::kOneAdapter, {"--adapter", "0"}, 0, "5352-5631-\n", ""},
        CliCase{"AdapterMinus1", Machine::kOneAdapter, {"--adapter", "-1"}, 1,
                "SystemIdInvalid\n",
                "There is no list entry -1: the entries are 0 to 1 (see systemid --list).\n"},
        CliCase{"AdapterPastEnd", Machine::kTwoAdapters, {"--adapter", "3"}, 1,
                "SystemIdInvalid\n",
                "There is no list entry 3: the entries are 0 to 2 (see systemid --list).\n"},
        CliCase{"AdapterBeyondInt64", Machine::kOneAdapter, {"--adapter", "99999999999999999999"},
                1, "SystemIdInvalid\n",
                "There is no list entry 99999999999999999999: the entries are 0 to 1 (see "
                "systemid --list).\n"},
        CliCase{"Adapter1NoAdapter", Machine::kNoAdapter, {"--adapter", "1"}, 1,
                "SystemIdInvalid\n",
                "There is no list entry 1: no physical network adapter was found, so entry 0 is "
                "the only one (see systemid --list).\n"},
        CliCase{"Adapter0NoAdapter", Machine::kNoAdapter, {"--adapter", "0"}, 0, "5352-5631-\n",
                ""},
        CliCase{"AdapterQueryFails", Machine::kQueryFails, {"--adapter", "1"}, 2, "",
                kNoAdaptersLine},
        CliCase{"AdapterNotANumber", Machine::kOneAdapter, {"--adapter", "1x"}, 64, "", kUsageStart},
        CliCase{"AdapterEmpty", Machine::kOneAdapter, {"--adapter", ""}, 64, "", kUsageStart},
        CliCase{"AdapterMissing", Machine::kOneAdapter, {"--adapter"}, 64, "", kUsageStart},
        CliCase{"CheckAdapter", Machine::kTwoAdapters, {"--check", "001A-2B3C-4D5E-5352-5631"}, 0,
                "1\n", ""},
        // Entries 0 and 2 give the same System Id: the first one is named.
        CliCase{"CheckFirstOfTwoAndSpaces", Machine::kTwoAdapters, {"--check", " 5352-5631-\n"},
                0, "0\n", ""},
        // Ids are compared by their digits: what copying from an e-mail does
        // (lower case, a lost trailing dash) is forgiven, nothing else.
        CliCase{"CheckIgnoresCase", Machine::kTwoAdapters, {"--check", "001a-2b3c-4d5e-5352-5631"},
                0, "1\n", ""},
        CliCase{"CheckLostTrailingDash", Machine::kTwoAdapters, {"--check", "5352-5631"}, 0, "0\n",
                ""},
        CliCase{"CheckOtherDigits", Machine::kTwoAdapters, {"--check", "5352-5632-"}, 1, "",
                "No adapter of this computer gives the System Id \"5352-5632-\".\n"},
        CliCase{"CheckSpaceInside", Machine::kTwoAdapters, {"--check", "5352 5631-"}, 1, "",
                "No adapter of this computer gives the System Id \"5352 5631-\".\n"},
        CliCase{"CheckMarker", Machine::kOneAdapter, {"--check", "SystemIdInvalid"}, 1, "",
                "No adapter of this computer gives the System Id \"SystemIdInvalid\".\n"},
        CliCase{"CheckEmpty", Machine::kOneAdapter, {"--check", "  "}, 1, "",
                "No adapter of this computer gives the System Id \"  \".\n"},
        CliCase{"CheckQueryFails", Machine::kQueryFails, {"--check", "5352-5631-"}, 2, "",
                kNoAdaptersLine},
        CliCase{"CheckMissing", Machine::kOneAdapter, {"--check"}, 64, "", kUsageStart},
        // An Id from an e-mail is echoed with its control characters escaped
        // and cut when over-long.
        CliCase{"CheckEscapesControls", Machine::kOneAdapter,
                {"--check", "\x1b]0;owned\x07\x1b[2J\xff\\"}, 1, "",
                "No adapter of this computer gives the System Id "
                "\"\\x1b]0;owned\\x07\\x1b[2J\\xff\\\\\".\n"},
        CliCase{"CheckCutsLongEcho", Machine::kOneAdapter, {"--check", std::string_view(kLongId)},
                1, "",
                "No adapter of this computer gives the System Id \"" + std::string(120, 'A') +
                    "...\".\n"},
        // A reading that failed in any way lists nothing and answers nothing.
        CliCase{"ListFailsPartWay", Machine::kFailsPartWay, {"--list"}, 2, "", kPartWayLine},
        CliCase{"CheckFailsPartWay", Machine::kFailsPartWay, {"--check", "AABB-5352-5631"}, 2, "",
                kPartWayLine},
        CliCase{"AdapterFailsPartWay", Machine::kFailsPartWay, {"--adapter", "1"}, 2, "",
                kPartWayLine},
        CliCase{"AdapterNameUnreadable", Machine::kNameUnreadable, {"--adapter", "1"}, 2, "",
                kNameLine},
        CliCase{"CheckNameUnreadable", Machine::kNameUnreadable,
                {"--check", "001A-2B3C-4D5E-5352-5631"}, 2, "", kNameLine},
        CliCase{"JsonShortOfMemory", Machine::kShortOfMemory, {"--list", "--json"}, 2, "",
                kShortLine},
        CliCase{"Json", Machine::kTwoAdapters, {"--list", "--json"}, 0, kJson, ""},
        CliCase{"JsonFirst", Machine::kTwoAdapters, {"--json", "--list"}, 0, kJson, ""},
        CliCase{"JsonNoAdapter", Machine::kNoAdapter, {"--list", "--json"}, 0,
                "{\n  \"computer_name\": \"SRV1\",\n  \"entries\": [\n    {\n      \"index\": 0,\n"
                "      \"address\": \"\",\n      \"system_id\": \"5352-5631-\"\n    }\n  ]\n}\n",
                ""},
        CliCase{"JsonEscapes", Machine::kOddAddress, {"--list", "--json"}, 0,
                "{\n  \"computer_name\": \"\u00C9\",\n  \"entries\": [\n    {\n      \"index\": 0,\n"
                "      \"address\": \"\",\n      \"system_id\": \"C9\"\n    },\n    {\n"
                "      \"index\": 1,\n      \"address\": \"a\\\"b\\\\\\u0001\",\n"
                "      \"system_id\": \"a\\\"b\\\\-\\u0001C9-\"\n    }\n  ]\n}\n",
                ""},
        CliCase{"JsonQueryFails", Machine::kQueryFails, {"--list", "--json"}, 2, "",
                kNoAdaptersLine},
        CliCase{"JsonAlone", Machine::kOneAdapter, {"--json"}, 64, "", kUsageStart},
        CliCase{"JsonWithAdapter", Machine::kOneAdapter, {"--adapter", "1", "--json"}, 64, "",
                kUsageStart},
        CliCase{"Help", Machine::kQueryFails, {"--help"}, 0, kUsageStart, ""},
        CliCase{"Version", Machine::kQueryFails, {"--version"}, 0, SYSTEMID_VERSION "\n", ""},
        CliCase{"Unknown", Machine::kOneAdapter, {"--lsit"}, 64, "", kUsageStart},
        CliCase{"TwoOptions", Machine::kOneAdapter, {"--list", "--version"}, 64, "", kUsageStart}),
    [](const auto& info) { return std::string(info.param.label); });

// Adapters that come and go while the program runs: every line printed comes
// from one reading, so each row's address and System Id belong together.
TEST(CliReadingTest, PrintsFromOneReadingWhileAdaptersChange) {
  // The expected texts all describe the first state of the machine, the one MakeMachine sets up.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> runs = {
      {{}, kTable},
      {{"--list"}, kTable},
      {{"--adapter", "2"}, "5352-5631-\n"},
      {{"--adapter", "1"}, kOneId},
      {{"--list", "--json"}, kJson},
  };
  for (const auto& [args, expected] : runs) {
    FakeSystemSource source = MakeMachine(Machine::kTwoAdapters);
    // What queries after the first would find: one other adapter, then two with the missing
    // address first. A row mixing two readings would show an address or a System Id that is not in
    // the expected text.
    source.laterAdapters = {{u"AA:BB:CC:DD:EE:FF"}, {std::nullopt, u"11:22:33:44:55:66"}};
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run(args, source, out, err), 0);
    // The label falls back to an empty text because the first run has no arguments, and args[0]
    // would read past the end.
    EXPECT_EQ(out.str(), expected) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(err.str(), "");
    // Catches a second reading even when its result is thrown away and the output stays right.
    EXPECT_EQ(source.queries, 1);
  }
}

// --- --request ------------------------------------------------------------

constexpr std::int64_t kDecember15 = 1797292800 + 3600;  // 2026-12-15T01:00:00Z

// The request of one reading, on the day the clock gives; the adapters'
// names and kinds as the source says them.
struct RequestCase {
  const char* label;
  Machine machine;
  std::vector<AdapterDescription> descriptions;
  std::vector<std::string_view> args;
  int exitCode;
  std::string out;
  std::string err;
};

class CliRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CliRequestTest, PrintsTheRequestOfOneReading) {
  const RequestCase& c = GetParam();
  FakeSystemSource source = MakeMachine(c.machine);
  source.descriptions = c.descriptions;
  std::ostringstream out, err;
  EXPECT_EQ(cli::Run(c.args, source, out, err, [] { return kDecember15; }), c.exitCode);
  ExpectText(out.str(), c.out, "stdout");
  ExpectText(err.str(), c.err, "stderr");
  EXPECT_LE(source.queries, 1);
}

const std::vector<AdapterDescription> kTwoDescribed = {{u"eth0", AdapterKind::kWired},
                                                       {u"Wi-Fi 2", AdapterKind::kWireless}};
const std::string kRequest =
    "-----BEGIN SYSTEMID REQUEST-----\n"
    "Computer: SRV1\n"
    "Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631 eth0 wired\n"
    "Adapter: 2 - 5352-5631- \"Wi-Fi 2\" wireless\n"
    "Name-Only: 5352-5631-\n"
    "Date: 2026-12-15\n"
    "-----END SYSTEMID REQUEST-----\n";
const std::string kRequestJson =
    "{\n  \"computer_name\": \"SRV1\",\n  \"adapters\": [\n"
    "    {\n      \"entry\": 1,\n      \"address\": \"00:1A:2B:3C:4D:5E\",\n"
    "      \"system_id\": \"001A-2B3C-4D5E-5352-5631\",\n      \"name\": \"eth0\",\n"
    "      \"kind\": \"wired\"\n    },\n"
    "    {\n      \"entry\": 2,\n      \"address\": \"\",\n"
    "      \"system_id\": \"5352-5631-\",\n      \"name\": \"Wi-Fi 2\",\n"
    "      \"kind\": \"wireless\"\n    }\n  ],\n"
    "  \"name_only\": \"5352-5631-\",\n  \"date\": \"2026-12-15\"\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Modes, CliRequestTest,
    ::testing::Values(
        RequestCase{"Request", Machine::kTwoAdapters, kTwoDescribed, {"--request"}, 0, kRequest, ""},
        RequestCase{"Json", Machine::kTwoAdapters, kTwoDescribed, {"--request", "--json"}, 0,
                    kRequestJson, ""},
        RequestCase{"JsonFirst", Machine::kTwoAdapters, kTwoDescribed, {"--json", "--request"}, 0,
                    kRequestJson, ""},
        // A source that says nothing of its adapters, or not of each.
        RequestCase{"Undescribed", Machine::kOneAdapter, {}, {"--request"}, 0,
                    "-----BEGIN SYSTEMID REQUEST-----\nComputer: SRV1\n"
                    "Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631\n"
                    "Name-Only: 5352-5631-\nDate: 2026-12-15\n-----END SYSTEMID REQUEST-----\n",
                    ""},
        RequestCase{"DescribedInPart", Machine::kTwoAdapters, {kTwoDescribed[0]}, {"--request"}, 0,
                    "-----BEGIN SYSTEMID REQUEST-----\nComputer: SRV1\n"
                    "Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631\n"
                    "Adapter: 2 - 5352-5631-\n"
                    "Name-Only: 5352-5631-\nDate: 2026-12-15\n-----END SYSTEMID REQUEST-----\n",
                    ""},
        RequestCase{"NoAdapter", Machine::kNoAdapter, {}, {"--request"}, 0,
                    "-----BEGIN SYSTEMID REQUEST-----\nComputer: SRV1\n"
                    "Name-Only: 5352-5631-\nDate: 2026-12-15\n-----END SYSTEMID REQUEST-----\n",
                    ""},
        // What the machine gives is escaped: the request stays printable ASCII.
        RequestCase{"Escapes", Machine::kOddAddress, {{u"n\u00E4me", AdapterKind::kUsb}},
                    {"--request"}, 0,
                    "-----BEGIN SYSTEMID REQUEST-----\nComputer: \\xC3\\x89\n"
                    "Adapter: 1 a\\x22b\\x5C\\x01 a\\x22b\\x5C-\\x01C9- \"n\\xC3\\xA4me\" USB\n"
                    "Name-Only: C9\nDate: 2026-12-15\n-----END SYSTEMID REQUEST-----\n",
                    ""},
        // An incomplete reading prints nothing.
        RequestCase{"QueryFails", Machine::kQueryFails, {}, {"--request"}, 2, "", kNoAdaptersLine},
        RequestCase{"FailsPartWay", Machine::kFailsPartWay, kTwoDescribed, {"--request"}, 2, "",
                    kPartWayLine},
        RequestCase{"NameUnreadable", Machine::kNameUnreadable, {}, {"--request", "--json"}, 2, "",
                    kNameLine},
        RequestCase{"ShortOfMemory", Machine::kShortOfMemory, {}, {"--request"}, 2, "", kShortLine},
        RequestCase{"WithList", Machine::kTwoAdapters, {}, {"--request", "--list"}, 64, "",
                    kUsageStart}),
    [](const auto& info) { return std::string(info.param.label); });

// Only a request asks the source to describe its adapters.
TEST(CliRequestTest, OtherModesDoNotAskForDescriptions) {
  FakeSystemSource source = MakeMachine(Machine::kTwoAdapters);
  std::ostringstream out, err;
  const std::vector<std::string_view> request = {"--request"}, list = {"--list"};
  EXPECT_EQ(cli::Run(request, source, out, err), 0);
  EXPECT_TRUE(source.describe);
  EXPECT_EQ(cli::Run(list, source, out, err), 0);
  EXPECT_FALSE(source.describe);
}

}  // namespace
}  // namespace sysid::cli
