#include "sysid/licence/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysid/licence/mailed_block.h"

namespace sysid::request {
namespace {

Request ThreeAdapters() {
  Request r;
  r.computer = "SRV1";
  r.adapters = {{1, "00:1A:2B:3C:4D:5E", "001A-2B3C-4D5E-5352-5631", "eth0", "wired"},
                {2, "AA:BB:CC:DD:EE:FF", "AABB-CCDD-EEFF-5352-5631", "wlp2s0", "wireless"},
                {3, "02:00:00:00:00:01", "0200-0000-0001-5352-5631", "enx1", "USB"}};
  r.nameOnly = "5352-5631-";
  r.date = "2026-12-15";
  return r;
}

const std::string kThreeAdaptersText =
    "-----BEGIN SYSTEMID REQUEST-----\n"
    "Computer: SRV1\n"
    "Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631 eth0 wired\n"
    "Adapter: 2 AA:BB:CC:DD:EE:FF AABB-CCDD-EEFF-5352-5631 wlp2s0 wireless\n"
    "Adapter: 3 02:00:00:00:00:01 0200-0000-0001-5352-5631 enx1 USB\n"
    "Name-Only: 5352-5631-\n"
    "Date: 2026-12-15\n"
    "-----END SYSTEMID REQUEST-----\n";

TEST(RequestWriteTest, WritesTheBlockAsDocumented) {
  EXPECT_EQ(Write(ThreeAdapters()), kThreeAdaptersText);
}

// The same request as e-mail may bring it.
std::string Lines(std::string_view text, std::string_view prefix, std::string_view eol) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out += std::string(prefix) + std::string(text.substr(start, end - start)) + std::string(eol);
    start = end + 1;
  }
  return out;
}

// Requests a machine can give, each written and read back unchanged, in
// lines of printable ASCII no longer than kMaxLineLength; and so when a
// mail program indented them (their folded lines too).
struct RoundTrip {
  const char* label;
  Request request;
};

Request Changed(void (*change)(Request&)) {
  Request r = ThreeAdapters();
  change(r);
  return r;
}

class RequestRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RequestRoundTripTest, ReadsBackWhatWasWrittenInShortAsciiLines) {
  const Request& request = GetParam().request;
  const std::string text = Write(request);
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_LE(i - lineStart, kMaxLineLength) << text;
      lineStart = i + 1;
    } else {
      EXPECT_TRUE(text[i] >= ' ' && text[i] <= '~') << static_cast<int>(text[i]) << "\n" << text;
    }
  }
  std::string why;
  const std::optional<Request> read = Read(text, why);
  ASSERT_TRUE(read) << why << "\n" << text;
  EXPECT_EQ(*read, request) << text;
  const std::optional<Request> indented = Read(Lines(text, "\t", "\n"), why);
  ASSERT_TRUE(indented) << why << "\n" << text;
  EXPECT_EQ(*indented, request) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestRoundTripTest,
    ::testing::Values(
        RoundTrip{"three_adapters", ThreeAdapters()},
        RoundTrip{"no_adapter", Changed([](Request& r) { r.adapters.clear(); })},
        RoundTrip{"nothing_known_of_an_adapter", Changed([](Request& r) {
                    r.adapters[0].name.clear();
                    r.adapters[0].kind.clear();
                  })},
        RoundTrip{"kind_without_name", Changed([](Request& r) { r.adapters[1].name.clear(); })},
        RoundTrip{"name_without_kind", Changed([](Request& r) { r.adapters[1].kind.clear(); })},
        RoundTrip{"name_with_spaces", Changed([](Request& r) { r.adapters[0].name = "Ethernet 2"; })},
        RoundTrip{"name_that_reads_as_a_kind", Changed([](Request& r) { r.adapters[0].name = "USB"; })},
        RoundTrip{"name_with_quote_and_backslash",
                  Changed([](Request& r) { r.adapters[0].name = "a\"b\\c"; })},
        RoundTrip{"name_beyond_ascii", Changed([](Request& r) {
                    r.adapters[0].name = "R\xC3\xA9seau \xE7\xBD\x91";
                    r.computer = "\xC3\x89T\xC3\x89";
                  })},
        RoundTrip{"control_characters", Changed([](Request& r) {
                    r.adapters[0].address = "a\x1b[31m\x01";
                    r.computer = "X\tY\x7F";
                  })},
        RoundTrip{"adapter_without_address", Changed([](Request& r) { r.adapters[2].address.clear(); })},
        RoundTrip{"address_a_dash", Changed([](Request& r) { r.adapters[2].address = "-"; })},
        RoundTrip{"long_computer_name", Changed([](Request& r) {
                    r.computer = "OFFICE-PC-LONG-";
                    r.adapters[0].systemId = "001A-2B3C-4D5E-4F46-4649-4345-2D50-432D-4C4F4E472D";
                    r.nameOnly = "4F46-4649-4345-2D50-432D-4C4F-4E47-2D-";
                  })},
        RoundTrip{"very_long_name", Changed([](Request& r) {
                    r.adapters[0].name = std::string(50, 'n') + " " + std::string(100, '\xE2');
                  })}),
    [](const auto& info) { return std::string(info.param.label); });

std::string Edited(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct MailCase {
  const char* label;
  std::string text;
};

class RequestMailTest : public ::testing::TestWithParam<MailCase> {};

TEST_P(RequestMailTest, ReadsTheRequestAsSent) {
  std::string why;
  const std::optional<Request> read = Read(GetParam().text, why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, ThreeAdapters());
}

INSTANTIATE_TEST_SUITE_P(
    Mail, RequestMailTest,
    ::testing::Values(
        MailCase{"as_written", kThreeAdaptersText},
        MailCase{"crlf", Lines(kThreeAdaptersText, "", "\r\n")},
        MailCase{"cr", Lines(kThreeAdaptersText, "", "\r")},
        MailCase{"quoted", Lines(kThreeAdaptersText, "> ", "\n")},
        MailCase{"quoted_without_space", Lines(kThreeAdaptersText, ">", "\n")},
        MailCase{"quoted_nested_crlf", Lines(kThreeAdaptersText, "> > ", "\r\n")},
        MailCase{"byte_order_mark", "\xEF\xBB\xBF" + kThreeAdaptersText},
        MailCase{"text_and_blank_lines_around",
                 "Hello,\n\nhere is what systemid printed:\n\n\n" + kThreeAdaptersText +
                     "\n\nRegards\n-- \nCustomer\n"},
        MailCase{"trailing_blanks", Lines(kThreeAdaptersText, "", "  \t\n")},
        MailCase{"quoted_reply_with_text", "On Monday you wrote:\n>\n" +
                                               Lines(kThreeAdaptersText, "> ", "\n") + ">\n> Bye\n"},
        MailCase{"indented_four_spaces", Lines(kThreeAdaptersText, "    ", "\n")},
        MailCase{"indented_by_a_tab_crlf", "See below:\r\n\r\n" +
                                               Lines(kThreeAdaptersText, "\t", "\r\n")},
        MailCase{"indented_then_quoted", Lines(kThreeAdaptersText, "> \t", "\n")},
        MailCase{"indented_with_its_blank_lines_left_bare",
                 Edited(Lines(kThreeAdaptersText, "  ", "\n"), "  Name-Only", "\n  Name-Only")}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
  const char* label;
  std::string text;
  const char* reason;  // a part of the reason
};

class RequestRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RequestRefusedTest, SaysWhyATextIsNoRequest) {
  std::string why;
  EXPECT_FALSE(Read(GetParam().text, why));
  EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, RequestRefusedTest,
    ::testing::Values(
        RefusedCase{"empty", "", "no line \"-----BEGIN SYSTEMID REQUEST-----\""},
        RefusedCase{"a_licence", "-----BEGIN SYSTEMID LICENCE-----\n", "no line"},
        RefusedCase{"no_end", kThreeAdaptersText.substr(0, kThreeAdaptersText.find("-----END")),
                    "no line \"-----END SYSTEMID REQUEST-----\""},
        RefusedCase{"two_requests", kThreeAdaptersText + kThreeAdaptersText, "more than one request"},
        RefusedCase{"quoting_changes", Edited(Lines(kThreeAdaptersText, "> ", "\n"), "> Name-Only", "Name-Only"),
                    "line 6: a line of the request is not quoted"},
        RefusedCase{"indentation_changes",
                    Edited(Lines(kThreeAdaptersText, "    ", "\n"), "    Name-Only", "  Name-Only"),
                    "line 6: a line of the request is not indented as its BEGIN line is (4 spaces): "
                    "give every line of it the same indentation"},
        RefusedCase{"tab_then_spaces",
                    Edited(Lines(kThreeAdaptersText, "\t", "\n"), "\t-----END", "    -----END"),
                    "line 8: the END line is not indented as the BEGIN line is (a tab)"},
        // A line that is a BEGIN or END line, its indentation aside, is no
        // folded line of the request: another block inside it, or an END
        // line indented otherwise.
        RefusedCase{"a_request_indented_inside_one",
                    Edited(kThreeAdaptersText, "-----END",
                           Lines(kThreeAdaptersText, "    ", "\n") + "-----END"),
                    "line 8: the text holds more than one request"},
        RefusedCase{"end_indented_deeper",
                    Edited(Lines(kThreeAdaptersText, "\t", "\n"), "\t-----END", "\t  -----END"),
                    "line 8: the END line is not indented as the BEGIN line is (a tab)"},
        RefusedCase{"quoted_then_indented_less",
                    Edited(Lines(kThreeAdaptersText, ">   ", "\n"), ">   Date", "> Date"),
                    "is not indented as its BEGIN line is ('>', then 3 spaces)"},
        RefusedCase{"no_computer", Edited(kThreeAdaptersText, "Computer: SRV1\n", ""), "Computer is missing"},
        RefusedCase{"no_name_only", Edited(kThreeAdaptersText, "Name-Only: 5352-5631-\n", ""),
                    "Name-Only is missing"},
        RefusedCase{"no_date", Edited(kThreeAdaptersText, "Date: 2026-12-15\n", ""), "Date is missing"},
        RefusedCase{"two_dates", Edited(kThreeAdaptersText, "Date:", "Date: 2026-12-14\nDate:"),
                    "Date appears more than once"},
        RefusedCase{"not_a_day", Edited(kThreeAdaptersText, "2026-12-15", "2026-02-30"), "not a day"},
        RefusedCase{"not_a_field", Edited(kThreeAdaptersText, "Computer: SRV1", "Computer SRV1"),
                    "line 2: a line is not of the form"},
        RefusedCase{"adapter_without_id", Edited(kThreeAdaptersText, " 001A-2B3C-4D5E-5352-5631 eth0 wired", ""),
                    "line 3: an Adapter line is not"},
        RefusedCase{"adapter_entry_zero", Edited(kThreeAdaptersText, "Adapter: 1", "Adapter: 0"),
                    "entry is not a number from 1 on"},
        RefusedCase{"adapter_id_not_one", Edited(kThreeAdaptersText, "001A-2B3C-4D5E-5352-5631", "SystemIdInvalid"),
                    "System Id is not one"},
        RefusedCase{"unknown_kind", Edited(kThreeAdaptersText, "eth0 wired", "eth0 optical"),
                    "kind is none of"},
        RefusedCase{"words_after_kind", Edited(kThreeAdaptersText, "eth0 wired", "eth0 wired extra"),
                    "line 3: an Adapter line is not"},
        RefusedCase{"bad_escape", Edited(kThreeAdaptersText, "eth0", "eth\\x4"), "backslash"},
        RefusedCase{"unclosed_quote", Edited(kThreeAdaptersText, "eth0", "\"eth0"), "is not"},
        RefusedCase{"over_64_kib", std::string(kMaxRequestSize, '\n') + kThreeAdaptersText, "64 KiB"}),
    [](const auto& info) { return std::string(info.param.label); });

// The block finder both readers share.
TEST(MailedBlockTest, TakesOffOneConsistentQuotingAndNamesTheLines) {
  std::string why;
  const std::optional<mail::Block> block =
      mail::FindBlock("intro\r\n> > BEGIN\r\n> > a  \r\n> >\r\n> > END\r\n", "BEGIN", "END", "x", why);
  ASSERT_TRUE(block) << why;
  EXPECT_EQ(block->quote, "> > ");
  EXPECT_EQ(block->firstNumber, 3u);
  EXPECT_EQ(block->lines, (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(mail::QuoteLength(">> >x"), 4u);
  EXPECT_EQ(mail::QuoteLength(" > x"), 0u);
  EXPECT_EQ(mail::SplitLines("a\rb\r\nc"), (std::vector<std::string_view>{"a\rb\r", "c"}));
  EXPECT_EQ(mail::SplitLines("a\rb\r"), (std::vector<std::string_view>{"a", "b"}));
}

}  // namespace
}  // namespace sysid::request
