// The licence tool with the customer's request: issue --request, the
// warnings for an Id of a computer name alone, show --json, and licences
// as e-mail brings them through verify and show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "licence_tool/cli/tool.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/request.h"
#include "tests/fake_source.h"
#include "tests/licence_tool_fixture.h"

namespace sysid::licence_tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProduct = "Quorvane Designer";
// The request of host SRV1 with three adapters, and its Ids.
constexpr const char* kId1 = "001A-2B3C-4D5E-5352-5631";
constexpr const char* kId2 = "AABB-CCDD-EEFF-5352-5631";
constexpr const char* kId3 = "0200-0000-0001-5352-5631";
constexpr const char* kNameOnly = "5352-5631-";
constexpr const char* kOtherId = "3C52-82AA-BB01-5753-3031";

request::Request TheRequest() {
  request::Request r;
  r.computer = "SRV1";
  r.adapters = {{1, "00:1A:2B:3C:4D:5E", kId1, "eth0", "wired"},
                {2, "AA:BB:CC:DD:EE:FF", kId2, "wlp2s0", "wireless"},
                {3, "02:00:00:00:00:01", kId3, "enx1", "USB"}};
  r.nameOnly = kNameOnly;
  r.date = "2026-12-14";
  return r;
}

std::string RequestText() { return request::Write(TheRequest()); }

// The request with `from` replaced by `to`, as a hand or a mail program
// would change it after systemid wrote it.
std::string Altered(const std::string& from, const std::string& to) {
  std::string text = RequestText();
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The request with a fourth adapter that has no address (its Id is the
// computer name's alone).
std::string WithAnAdapterWithoutAddress() {
  request::Request r = TheRequest();
  r.adapters.push_back({4, "", kNameOnly, "usb0", ""});
  return request::Write(r);
}

// `text` as a reply quotes it, in CR LF lines, with text around.
std::string QuotedReply(const std::string& text) {
  std::string out = "Hello,\r\n\r\nOn Monday the customer wrote:\r\n";
  bool lineStart = true;
  for (char c : text) {
    if (lineStart) out += "> ";
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    lineStart = c == '\n';
  }
  return out + "\r\nRegards\r\n";
}

// `text` with `indent` in front of each line, and `other` in front of the
// line that starts with `odd`.
std::string Indented(const std::string& text, const std::string& indent,
                     const std::string& odd = {}, const std::string& other = {}) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    out += (!odd.empty() && line.starts_with(odd) ? other : indent) + line + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

using fixture::Result;

class LicenceRequestsTest : public fixture::ToolFolderTest {
 protected:
  LicenceRequestsTest() : ToolFolderTest("licence-requests-") {
    machine_.name = u"SRV1";
    machine_.adapters = {u"00:1A:2B:3C:4D:5E"};
    now_ = kNow;
  }

  void SetUp() override {
    ToolFolderTest::SetUp();
    // Whatever issuing keeps of its own stays in this test's folder.
#ifdef _WIN32
    _putenv_s("XDG_DATA_HOME", dir_.string().c_str());
#else
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
#endif
    const Result made = Run({"keygen", Path("priv.pem"), Path("pub.pem")});
    ASSERT_EQ(made.code, kExitOk) << made.err;
  }

  // Recorded nowhere: these licences are about their Ids, not their
  // numbers, and a ledger is not on every Windows.
  Result Issue(std::vector<std::string> extra) {
    std::vector<std::string> args = {"issue", "--no-ledger", "--key", Path("priv.pem"),
                                     "--product", kProduct};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static constexpr std::int64_t kNow = 1797249600;  // 2026-12-14T12:00:00Z
};

// The System-Id fields of a licence text.
std::vector<std::string> IdsOf(const std::string& text) {
  std::string why;
  const std::optional<licence::Licence> parsed = licence::Parse(text, why);
  EXPECT_TRUE(parsed) << why << "\n" << text;
  return parsed ? parsed->systemIds : std::vector<std::string>();
}

struct IssueCase {
  const char* label;
  std::string request;  // the request file's text; empty: none written
  std::vector<std::string> args;
  int code;
  std::vector<std::string> ids;  // the licence's System-Id fields
  std::string warning;           // a part of stderr; empty: stderr empty
  friend void PrintTo(const IssueCase& c, std::ostream* os) { *os << c.label; }
};

class IssueFromRequestTest : public LicenceRequestsTest,
                             public ::testing::WithParamInterface<IssueCase> {};

TEST_P(IssueFromRequestTest, IssuesForTheRequestsAdapters) {
  const IssueCase& c = GetParam();
  if (!c.request.empty()) Write("request.txt", c.request);
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg == "REQUEST") arg = Path("request.txt");
  }
  const Result issued = Issue(args);
  EXPECT_EQ(issued.code, c.code) << issued.err;
  std::string err = issued.err;
  if (c.code == kExitOk) {
    EXPECT_EQ(IdsOf(issued.out), c.ids);
    // The licence issued is told last.
    const std::string told =
        "Issued a licence without a number on standard output, not recorded in a ledger.\n";
    EXPECT_TRUE(err.ends_with(told)) << err;
    if (err.ends_with(told)) err.resize(err.size() - told.size());
  } else {
    EXPECT_EQ(issued.out, "");
  }
  if (c.warning.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(issued.err.find(c.warning), std::string::npos) << issued.err;
  }
}

const std::vector<std::string> kThreeIds = {kId1, kId2, kId3};

INSTANTIATE_TEST_SUITE_P(
    Requests, IssueFromRequestTest,
    ::testing::Values(
        IssueCase{"request", RequestText(), {"--request", "REQUEST"}, kExitOk, kThreeIds, ""},
        IssueCase{"quoted_in_a_reply", QuotedReply(RequestText()), {"--request", "REQUEST"}, kExitOk,
                  kThreeIds, ""},
        IssueCase{"nested_quoting", QuotedReply(QuotedReply(RequestText())),
                  {"--request", "REQUEST"}, kExitOk, kThreeIds, ""},
        IssueCase{"byte_order_mark", "\xEF\xBB\xBF" + RequestText(), {"--request", "REQUEST"},
                  kExitOk, kThreeIds, ""},
        IssueCase{"indented_by_a_mail_program", Indented(RequestText(), "    "),
                  {"--request", "REQUEST"}, kExitOk, kThreeIds, ""},
        IssueCase{"indented_unevenly", Indented(RequestText(), "\t", "Adapter: 2", "    "),
                  {"--request", "REQUEST"}, kExitRefused, {},
                  "is not indented as its BEGIN line is (a tab): give every line of it the same "
                  "indentation"},
        IssueCase{"allow_name_only", RequestText(), {"--request", "REQUEST", "--allow-name-only"},
                  kExitOk, {kId1, kId2, kId3, kNameOnly}, ""},
        // The union with typed Ids: typed first, each Id once.
        IssueCase{"with_typed_ids", RequestText(),
                  {"--id", kOtherId, "--request", "REQUEST", "--id", "aabb-ccdd-eeff-5352-5631"},
                  kExitOk, {kOtherId, kId2, kId1, kId3}, ""},
        // A typed name-only Id: warned about, and still issued.
        IssueCase{"typed_name_only_id", RequestText(), {"--request", "REQUEST", "--id", "5352-5631"},
                  kExitOk, {kNameOnly, kId1, kId2, kId3},
                  "Warning: --id \"5352-5631\" is the request's System Id of the computer name alone"},
        IssueCase{"typed_short_id", "", {"--id", "564D"}, kExitOk, {"564D"},
                  "Warning: --id \"564D\" has too few digits for an adapter's System Id"},
        IssueCase{"typed_adapter_id", "", {"--id", kOtherId}, kExitOk, {kOtherId}, ""},
        IssueCase{"request_without_adapters",
                  "-----BEGIN SYSTEMID REQUEST-----\nComputer: SRV1\nName-Only: 5352-5631-\n"
                  "Date: 2026-12-14\n-----END SYSTEMID REQUEST-----\n",
                  {"--request", "REQUEST"}, kExitRefused, {}, "--allow-name-only issues"},
        IssueCase{"request_without_adapters_allowed",
                  "-----BEGIN SYSTEMID REQUEST-----\nComputer: SRV1\nName-Only: 5352-5631-\n"
                  "Date: 2026-12-14\n-----END SYSTEMID REQUEST-----\n",
                  {"--request", "REQUEST", "--allow-name-only"}, kExitOk, {kNameOnly}, ""},
        // An Id that its address and the computer name do not give: the
        // licence would hold nowhere.
        IssueCase{"an_adapters_id_changed", Altered(kId2, "AABB-CCDD-EEF0-5352-5631"),
                  {"--request", "REQUEST"}, kExitRefused, {},
                  "Adapter 2 gives the System Id \"AABB-CCDD-EEF0-5352-5631\", but its address "
                  "\"AA:BB:CC:DD:EE:FF\" and the computer name \"SRV1\" give \"" +
                      std::string(kId2) + "\": the request was changed"},
        IssueCase{"another_computer_name", Altered("Computer: SRV1", "Computer: SRV2"),
                  {"--request", "REQUEST"}, kExitRefused, {}, "Adapter 1 gives the System Id"},
        IssueCase{"name_only_id_changed", Altered("Name-Only: 5352-5631-", "Name-Only: 5352-5632-"),
                  {"--request", "REQUEST", "--allow-name-only"}, kExitRefused, {},
                  "Name-Only System Id \"5352-5632-\" is not the one"},
        // An adapter without an address is the computer name alone.
        IssueCase{"adapter_without_address", WithAnAdapterWithoutAddress(),
                  {"--request", "REQUEST"}, kExitOk, kThreeIds,
                  "the request's Adapter 4 has no address"},
        IssueCase{"adapter_without_address_allowed", WithAnAdapterWithoutAddress(),
                  {"--request", "REQUEST", "--allow-name-only"}, kExitOk,
                  {kId1, kId2, kId3, kNameOnly}, ""},
        IssueCase{"not_a_request", "Hello\n", {"--request", "REQUEST"}, kExitRefused, {},
                  "is not one systemid --request makes: no line "
                  "\"-----BEGIN SYSTEMID REQUEST-----\" was found.\n"},
        IssueCase{"request_missing", "", {"--request", "REQUEST"}, kExitNoInput, {},
                  "could not be read"},
        IssueCase{"inconsistent_quoting", "> " + RequestText(), {"--request", "REQUEST"},
                  kExitRefused, {}, "not quoted as its BEGIN line is"},
        IssueCase{"allow_name_only_without_request", "", {"--id", kOtherId, "--allow-name-only"},
                  kExitUsage, {}, "Usage:"},
        IssueCase{"two_requests", RequestText(), {"--request", "REQUEST", "--request", "REQUEST"},
                  kExitUsage, {}, "Usage:"},
        IssueCase{"neither_id_nor_request", "", {}, kExitUsage, {}, "Usage:"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- show --json and licences as e-mail brings them -------------------------

class MailedLicenceTest : public LicenceRequestsTest {
 protected:
  std::string Licence() {
    const Result issued = Issue({"--id", kId1, "--licensee", "Example \"GmbH\"", "--feature",
                                 "export", "--feature", "batch"});
    EXPECT_EQ(issued.code, kExitOk) << issued.err;
    return issued.out;
  }
};

TEST_F(MailedLicenceTest, ShowJsonGivesEveryFieldInOrderAndSaysItWasNotChecked) {
  Write("licence.txt", Licence());
  const Result shown = Run({"show", "--json", Path("licence.txt")});
  ASSERT_EQ(shown.code, kExitOk) << shown.err;
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(shown.out);
  EXPECT_EQ(json.begin().key(), "checked");
  EXPECT_EQ(json["checked"], false);
  EXPECT_EQ(json["signature_present"], true);
  const Result fingerprint = Run({"fingerprint", Path("pub.pem")});
  ASSERT_EQ(fingerprint.code, kExitOk) << fingerprint.err;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Product", kProduct}, {"Licensee", "Example \"GmbH\""}, {"Issued", "2026-12-14"},
      {"Feature", "export"}, {"Feature", "batch"},            {"System-Id", kId1},
      {"Key-Id", fingerprint.out.substr(0, fingerprint.out.find('\n'))}};
  ASSERT_EQ(json["fields"].size(), expected.size()) << shown.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(json["fields"][i]["name"], expected[i].first);
    EXPECT_EQ(json["fields"][i]["value"], expected[i].second);
  }
  EXPECT_EQ(Run({"show", Path("licence.txt"), "--json"}).out, shown.out);

  // Unsigned, and malformed.
  std::string unsigned_ = Licence();
  unsigned_.erase(unsigned_.find("Signature: "), unsigned_.find("-----END") - unsigned_.find("Signature: "));
  Write("unsigned.txt", unsigned_);
  const Result bare = Run({"show", "--json", Path("unsigned.txt")});
  EXPECT_EQ(bare.code, kExitOk);
  EXPECT_EQ(nlohmann::json::parse(bare.out)["signature_present"], false);
  Write("malformed.txt", "no licence\n");
  const Result malformed = Run({"show", "--json", Path("malformed.txt")});
  EXPECT_EQ(malformed.code, kExitMalformed);
  const nlohmann::json reason = nlohmann::json::parse(malformed.out);
  EXPECT_EQ(reason["outcome"], "MALFORMED");
  EXPECT_NE(reason["reason"].get<std::string>().find("no line"), std::string::npos);
  EXPECT_EQ(Run({"show", "--json", "--json", Path("licence.txt")}).code, kExitUsage);
  EXPECT_EQ(Run({"show", "--jsn", Path("licence.txt")}).code, kExitUsage);
}

TEST_F(MailedLicenceTest, VerifyAndShowTakeALicenceQuotedWrappedOrWithAByteOrderMark) {
  const std::string licence = Licence();
  const std::size_t at = licence.find("Signature: ");
  std::string wrapped = licence;
  wrapped.insert(at + 50, "\n");
  wrapped.insert(at + 90, "\n");
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"quoted", QuotedReply(licence)},
      {"wrapped", wrapped},
      {"wrapped_and_quoted", QuotedReply(wrapped)},
      {"byte_order_mark", "\xEF\xBB\xBF" + licence}};
  for (const auto& [name, text] : texts) {
    Write(name, text);
    const Result verified = Run({"verify", "--key", Path("pub.pem"), "--product", kProduct,
                                 "--any-source", Path(name)});
    EXPECT_EQ(verified.code, 0) << name << "\n" << verified.out << verified.err;
    EXPECT_EQ(verified.out.rfind("VALID: ", 0), 0u) << name << "\n" << verified.out;
    const Result shown = Run({"show", "--json", Path(name)});
    EXPECT_EQ(shown.code, kExitOk) << name;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["fields"].size(), 7u) << name;
  }
  // What issue writes: the Signature on one line, as older readers need.
  EXPECT_EQ(licence.find('\n', at), licence.find("\n-----END", at));
}

}  // namespace
}  // namespace sysid::licence_tool
