#include "sysid/id/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/grouping.h"

namespace sysid {
namespace {

struct HexCase {
  std::u16string text;
  std::u16string hex;
};

class HexEncodeTextTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexEncodeTextTest, WritesEachCodeUnitInUppercaseHex) {
  EXPECT_EQ(HexEncodeText(GetParam().text), GetParam().hex);
}

// Two digits is a minimum width, not a fixed one: 0x0F gives 0F but 0x416 gives 416, so the hex
// cannot be cut back into characters by length.
INSTANTIATE_TEST_SUITE_P(
    Units, HexEncodeTextTest,
    ::testing::Values(HexCase{u"", u""}, HexCase{u"SRV1", u"53525631"},
                      HexCase{u"office-pc", u"6F66666963652D7063"},  // case is kept
                      HexCase{u"\u0001\u000F", u"010F"},             // padded to two digits
                      HexCase{u"\u00E9", u"E9"},                     // é
                      HexCase{u"\u0416", u"416"},                    // Ж: three digits
                      HexCase{u"\uFFFF", u"FFFF"},
                      HexCase{u"A\U0001F600", u"41D83DDE00"}));  // surrogate pair: two units

TEST(ApplySeparatorsTest, MatchesTheGroupingForEveryLengthUpTo100) {
  std::u16string payload;
  for (std::size_t length = 0; length <= 100; ++length) {
    EXPECT_EQ(ApplySeparators(payload), fakes::ExpectedGrouping(payload)) << "payload length " << length;
    // Added after the check, so the payload has exactly length characters when it is tested, the
    // empty one first. Neighbouring digits differ, so a lost or swapped one shows.
    payload += u"0123456789ABCDEF"[length % 16];
  }
}

// The dash put in after ABCD makes ABCD--EFG, and that pair goes. The seven later dashes land at
// the end, where three pairs go and one stays.
TEST(ApplySeparatorsTest, PayloadDashesCountTowardsDoubledSeparators) {
  // A "-" of the payload itself meets an inserted one and both go.
  EXPECT_EQ(ApplySeparators(u"ABCD-EFG"), u"ABCDEFG-");
}

TEST(InsertIntoCopyTest, PlacesTheInsertionAtA1BasedPositionOrAtTheEnd) {
  EXPECT_EQ(InsertIntoCopy(u"ABCDEF", u"-", 5), u"ABCD-EF");
  EXPECT_EQ(InsertIntoCopy(u"ABCD", u"-", 5), u"ABCD-");
  // A position past the end appends, which is how a short text gathers dashes at its end.
  EXPECT_EQ(InsertIntoCopy(u"AB", u"-", 10), u"AB-");
  EXPECT_EQ(InsertIntoCopy(u"AB", u"-", 1), u"-AB");
}

// Pairs go from left to right and the result is not searched again: three dashes leave one, four
// leave none.
TEST(RemoveDoubledSeparatorsTest, KeepsOneOfAnOddRunInOnePass) {
  EXPECT_EQ(RemoveDoubledSeparators(u"--"), u"");
  EXPECT_EQ(RemoveDoubledSeparators(u"A---B"), u"A-B");
  EXPECT_EQ(RemoveDoubledSeparators(u"A----B-"), u"AB-");
  EXPECT_EQ(RemoveDoubledSeparators(u"--------"), u"");
}

struct TrimCase {
  std::string_view text;
  std::string_view trimmed;
};

class TrimSpaceTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpaceTest, TakesCsWhiteSpaceFromBothEndsOnly) {
  EXPECT_EQ(TrimSpace(GetParam().text), GetParam().trimmed) << GetParam().text;
}

// Some literals are split after a hex escape because the letter a would be read as a further hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrimSpaceTest,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\n\v\f\r", ""},
                      TrimCase{"\v\f 02FC-\r\n", "02FC-"}, TrimCase{"a b", "a b"},  // inside stays
                      TrimCase{"\x1c" "a\x1f", "\x1c" "a\x1f"},  // other controls are no white space
                      TrimCase{"\xC2\xA0" "a", "\xC2\xA0" "a"},  // nor a no-break space
                      TrimCase{"\0a", "\0a"}));

TEST(RemoveColonsTest, RemovesEveryColonAndNothingElse) {
  EXPECT_EQ(RemoveColons(u"00:1a:2B::3C-4D 5E:"), u"001a2B3C-4D 5E");
}

struct Utf8Case {
  std::string utf8;
  std::u16string utf16;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DecodesToUtf16) { EXPECT_EQ(FromUtf8(GetParam().utf8), GetParam().utf16); }

// ED may be followed only by 80 to 9F, so in ED A0 80 no two bytes belong together and each gets
// its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(Utf8Case{"SRV1", u"SRV1"}, Utf8Case{"caf\xC3\xA9", u"caf\u00E9"},
                      Utf8Case{"\xD0\x96", u"\u0416"}, Utf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"},
                      Utf8Case{"a\xFF" "b", u"a\uFFFD" "b"},      // never a lead byte
                      Utf8Case{"\xC3", u"\uFFFD"},               // cut short
                      Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong
                      Utf8Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}));  // encoded surrogate

TEST(Utf8Test, EncodesPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(u"caf\u00E9\U0001F600"), "caf\xC3\xA9\xF0\x9F\x98\x80");
  // Built from a number because a literal may not name the surrogate U+D800; the x after it must
  // survive.
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

// Text from outside, and a path, as a terminal is shown them: the same
// escapes, but a path keeps its backslashes single (a Windows path reads as
// the user types it).
struct EscapeCase {
  std::string_view text;
  std::string_view escaped;
  std::string_view path;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesControlsAndInvalidBytesAndDoublesBackslashesOutsidePaths) {
  EXPECT_EQ(EscapedForTerminal(GetParam().text), GetParam().escaped);
  EXPECT_EQ(EscapedPathForTerminal(GetParam().text), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(
        EscapeCase{"plain", "plain", "plain"},
        EscapeCase{"C:\\Users\\ana\\app.licence", "C:\\\\Users\\\\ana\\\\app.licence",
                   "C:\\Users\\ana\\app.licence"},
        EscapeCase{"\\\\server\\share", "\\\\\\\\server\\\\share", "\\\\server\\share"},
        EscapeCase{"a\tb\x1b[31m", "a\\x09b\\x1b[31m", "a\\x09b\\x1b[31m"},    // C0 controls
        EscapeCase{"del\x7f", "del\\x7f", "del\\x7f"},
        EscapeCase{"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},                // UTF-8 stays
        EscapeCase{"a\xFF" "b", "a\\xffb", "a\\xffb"},                         // an invalid byte
        EscapeCase{"\xC2\x9B", "\\u009b", "\\u009b"},                         // a C1 control
        EscapeCase{"x\xE2\x80\xAEy", "x\\u202ey", "x\\u202ey"},               // a bidi override
        EscapeCase{"C:\\temp\x01", "C:\\\\temp\\x01", "C:\\temp\\x01"}));

TEST(EscapedPathTest, CutsALongTextAndSaysSo) {
  const std::string path(200, 'a');
  EXPECT_EQ(EscapedPathForTerminal(path, 10), std::string(10, 'a') + "...");
  EXPECT_EQ(EscapedPathForTerminal(path, path.size() + 16), path);
}

}  // namespace
}  // namespace sysid
