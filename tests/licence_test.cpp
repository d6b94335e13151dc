#include "sysid/licence/licence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sysid/id/text.h"

namespace sysid::licence {
namespace {

// Seconds since 1970 UTC of some days the example licence names.
constexpr std::int64_t kIssued = 1797206400;         // 2026-12-14T00:00:00Z
constexpr std::int64_t kExpiresDay = 1830211200;     // 2027-12-31T00:00:00Z
constexpr std::int64_t kMidTerm = 1811808000;        // 2027-06-01T00:00:00Z
constexpr std::int64_t kDay = 86400;

const std::vector<std::string> kExampleLines = {
    "Product: Quorvane Designer",
    "Licensee: Example GmbH, Munich",
    "Licence: Q-2026-000123",
    "Issued: 2026-12-14",
    "Not-Before: 2026-12-14",
    "Expires: 2027-12-31",
    "Feature: export",
    "Feature: batch",
    "System-Id: 02FC-0000-0001-564D-",
    "System-Id: 3C52-82AA-BB01-5753-3031",
};

// A stand-in for a signature: 64 bytes that depend on every byte of the
// message (FNV-1a, stretched). Only FakeVerify accepts it.
std::vector<std::uint8_t> FakeSignature(std::string_view message) {
  std::uint64_t hash = 14695981039346656037ull;
  std::vector<std::uint8_t> out;
  for (std::size_t round = 0; out.size() < kSignatureSize; ++round) {
    for (char c : message) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ round) * 1099511628211ull;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
  }
  return out;
}

Verification FakeVerify(std::span<const std::uint8_t> message,
                        std::span<const std::uint8_t> signature) {
  const std::string text(message.begin(), message.end());
  const std::vector<std::uint8_t> expected = FakeSignature(text);
  return std::equal(signature.begin(), signature.end(), expected.begin(), expected.end())
             ? Verification::kValid
             : Verification::kInvalid;
}

std::string Join(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  std::string out;
  for (const std::string& line : lines) out += line + std::string(eol);
  return out;
}

// The licence text of `lines`, signed (with the fake signature) over the
// lines as the format says, independently of the code under test.
std::string Signed(const std::vector<std::string>& lines) {
  const std::string message = Join(lines);
  return std::string(kBeginLine) + "\n" + message + "Signature: " +
         Base64Encode(FakeSignature(message)) + "\n" + std::string(kEndLine) + "\n";
}

std::vector<std::string> Without(std::string_view name) {
  std::vector<std::string> lines;
  for (const std::string& line : kExampleLines) {
    if (!line.starts_with(std::string(name) + ":")) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> With(std::string line, std::size_t at = 1) {
  std::vector<std::string> lines = kExampleLines;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  return lines;
}

std::vector<std::string> Replaced(std::string_view from, std::string to) {
  std::vector<std::string> lines = kExampleLines;
  for (std::string& line : lines) {
    if (line == from) line = to;
  }
  return lines;
}

// `text` with the first `from` replaced by `to` (after signing: tampering).
std::string Edited(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::string kValid = Signed(kExampleLines);

struct CheckCase {
  std::string label;
  std::string text;
  Outcome expected;
  std::int64_t now = kMidTerm;
  std::string product = "Quorvane Designer";
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.label; }

class CheckAllButMachineTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckAllButMachineTest, GivesTheOutcome) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(OutcomeName(CheckAllButMachine(c.text, FakeVerify, c.product, c.now)),
            OutcomeName(c.expected));
}

std::string CrlfInMail() {
  std::string text = "Dear customer,\r\n\r\nyour licence:\r\n\r\n";
  for (char c : kValid) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text + "\r\nKind regards,\r\n-- \r\nSales\r\n";
}

std::string WithTrailingBlanks() {
  std::string text;
  for (char c : kValid) text += c == '\n' ? std::string(" \t\n") : std::string(1, c);
  return text;
}

// The example with one base64 digit of its signature changed (still 64 bytes).
std::string ChangedSignature() {
  std::string text = kValid;
  const std::size_t at = text.find("Signature: ") + 11 + 10;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// `text` with `prefix` before each of its lines, as a reply quotes it.
std::string QuotedWith(std::string_view text, std::string_view prefix) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart) out += prefix;
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

// The example as a reply quotes it.
std::string Quoted() { return QuotedWith(kValid, "> "); }

// The example quoted in a reply with text around it, in CR LF lines, the
// quoted blank lines around the licence left as ">" alone.
std::string QuotedInMail() {
  std::string text = "Thanks, it works.\r\n\r\nOn Monday Sales wrote:\r\n>\r\n";
  for (char c : Quoted()) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text + ">\r\n> Regards\r\n";
}

// The example with its Signature value wrapped so that no line is longer
// than `width` (each continuation line holds base64 alone).
std::string Wrapped(std::size_t width) {
  const std::size_t at = kValid.find("Signature: ");
  const std::size_t end = kValid.find('\n', at);
  std::string line = kValid.substr(at, end - at);
  std::string wrapped;
  while (line.size() > width) {
    wrapped += line.substr(0, width) + "\n";
    line = line.substr(width);
  }
  wrapped += line;
  return kValid.substr(0, at) + wrapped + kValid.substr(end);
}

// The UTF-8 byte-order mark Notepad writes at the start of a file.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// The example with each line's quoting chosen by `prefixOf(line number)`.
std::string QuotedLineByLine(std::string (*prefixOf)(std::size_t)) {
  std::string out;
  std::size_t number = 0;
  bool lineStart = true;
  for (char c : kValid) {
    if (lineStart) out += prefixOf(number++);
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

// The signature's last characters wrapped after the END line, where they
// are text around the licence.
std::string WrappedAfterEnd() {
  std::string text = Wrapped(60);
  const std::size_t last = text.rfind('\n', text.find(kEndLine) - 1);
  const std::size_t before = text.rfind('\n', last - 1);
  const std::string tail = text.substr(before + 1, last - before);  // the last piece and its LF
  text.erase(before + 1, last - before);
  return text + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckAllButMachineTest,
    ::testing::Values(
        CheckCase{"valid", kValid, Outcome::kValid},
        CheckCase{"crlf_in_mail", CrlfInMail(), Outcome::kValid},
        CheckCase{"trailing_blanks_not_signed", WithTrailingBlanks(), Outcome::kValid},
        CheckCase{"unterminated_end_line", kValid.substr(0, kValid.size() - 1), Outcome::kValid},
        CheckCase{"unknown_field_signed", Signed(With("Seats: 5")), Outcome::kValid},
        CheckCase{"unknown_field_empty", Signed(With("Note:")), Outcome::kValid},
        CheckCase{"perpetual", Signed(Without("Expires")), Outcome::kValid, kExpiresDay + 400 * kDay},
        CheckCase{"rfc3339_dates", Signed(Replaced("Expires: 2027-12-31", "Expires: 2027-12-31T12:00:00Z")),
                  Outcome::kValid, kExpiresDay + 12 * 3600},
        CheckCase{"product_trailing_blank_given", kValid, Outcome::kValid, kMidTerm, "Quorvane Designer  "},
        // Tampering after signing.
        CheckCase{"changed_field_byte", Edited(kValid, "Munich", "Munick"), Outcome::kBadSignature},
        CheckCase{"changed_signature", ChangedSignature(), Outcome::kBadSignature},
        CheckCase{"swapped_fields", Edited(kValid, "Feature: export\nFeature: batch", "Feature: batch\nFeature: export"),
                  Outcome::kBadSignature},
        CheckCase{"inner_space_added", Edited(kValid, "Product: ", "Product:  "), Outcome::kBadSignature},
        CheckCase{"unsigned", std::string(kBeginLine) + "\n" + Join(kExampleLines) + std::string(kEndLine),
                  Outcome::kBadSignature},
        CheckCase{"signature_not_base64", Edited(kValid, "Signature: ", "Signature: !!!!"), Outcome::kBadSignature},
        CheckCase{"signature_empty", std::string(kBeginLine) + "\n" + Join(kExampleLines) + "Signature:\n" +
                                         std::string(kEndLine), Outcome::kBadSignature},
        CheckCase{"signature_48_bytes", std::string(kBeginLine) + "\n" + Join(kExampleLines) + "Signature: " +
                                            std::string(64, 'A') + "\n" + std::string(kEndLine),
                  Outcome::kBadSignature},
        // Form.
        CheckCase{"blank_line_inside", Edited(kValid, "Feature: batch\n", "Feature: batch\n\n"), Outcome::kMalformed},
        CheckCase{"no_product", Signed(Without("Product")), Outcome::kMalformed},
        CheckCase{"no_issued", Signed(Without("Issued")), Outcome::kMalformed},
        CheckCase{"no_system_id", Signed(Without("System-Id")), Outcome::kMalformed},
        CheckCase{"duplicate_product", Signed(With("Product: Quorvane Designer")), Outcome::kMalformed},
        CheckCase{"duplicate_expires", Signed(With("Expires: 2028-12-31")), Outcome::kMalformed},
        CheckCase{"empty_known_field", Signed(With("Licensee:")), Outcome::kMalformed},
        CheckCase{"bad_date", Signed(Replaced("Expires: 2027-12-31", "Expires: 2027-02-29")), Outcome::kMalformed},
        CheckCase{"expires_before_not_before", Signed(Replaced("Not-Before: 2026-12-14", "Not-Before: 2028-01-01")),
                  Outcome::kMalformed},
        CheckCase{"no_space_after_colon", Signed(With("Seats:5")), Outcome::kMalformed},
        CheckCase{"tab_after_colon", Signed(With("Seats:\t5")), Outcome::kMalformed},
        CheckCase{"not_a_field_line", Signed(With("Seats 5")), Outcome::kMalformed},
        CheckCase{"name_with_underscore", Signed(With("Seat_Count: 5")), Outcome::kMalformed},
        CheckCase{"field_name_lower_case_is_unknown", Signed(Replaced("Product: Quorvane Designer",
                                                                      "product: Quorvane Designer")),
                  Outcome::kMalformed},
        CheckCase{"leading_space", Signed(With(" Seats: 5")), Outcome::kMalformed},
        CheckCase{"control_character", Signed(With("Seats: 5\x01")), Outcome::kMalformed},
        // C1: CSI (U+009B) starts a terminal's escape sequences, as ESC does.
        CheckCase{"c1_control_character", Signed(With("Note: A\xC2\x9B""31mB")),
                  Outcome::kMalformed},
        CheckCase{"latin1_letter_after_c1_range", Signed(With("Note: A\xC2\xA0" "B")),
                  Outcome::kValid},
        CheckCase{"not_utf8", Signed(With("Licensee: M\xFCnchen")), Outcome::kMalformed},
        CheckCase{"line_after_signature", Edited(kValid, std::string(kEndLine), "Seats: 5\n" + std::string(kEndLine)),
                  Outcome::kMalformed},
        CheckCase{"no_end_line", kValid.substr(0, kValid.find("-----END")), Outcome::kMalformed},
        CheckCase{"no_begin_line", kValid.substr(kValid.find('\n') + 1), Outcome::kMalformed},
        CheckCase{"indented_begin_line", "  " + kValid, Outcome::kMalformed},
        // As e-mail brings it: quoted in a reply, wrapped, saved by Notepad.
        CheckCase{"mail_quoted", Quoted(), Outcome::kValid},
        CheckCase{"quoted_without_space", QuotedWith(kValid, ">"), Outcome::kValid},
        CheckCase{"quoted_nested", QuotedWith(kValid, "> > "), Outcome::kValid},
        CheckCase{"quoted_nested_without_space", QuotedWith(kValid, ">>"), Outcome::kValid},
        CheckCase{"quoted_in_crlf_mail", QuotedInMail(), Outcome::kValid},
        CheckCase{"cr_line_ends", [] {
                    std::string text = kValid;
                    for (char& c : text) c = c == '\n' ? '\r' : c;
                    return text;
                  }(), Outcome::kValid},
        CheckCase{"byte_order_mark", kByteOrderMark + kValid, Outcome::kValid},
        CheckCase{"byte_order_mark_crlf", kByteOrderMark + CrlfInMail(), Outcome::kValid},
        CheckCase{"byte_order_mark_quoted", kByteOrderMark + Quoted(), Outcome::kValid},
        CheckCase{"two_byte_order_marks", kByteOrderMark + kByteOrderMark + kValid, Outcome::kMalformed},
        CheckCase{"signature_wrapped_at_76", Wrapped(76), Outcome::kValid},
        CheckCase{"signature_wrapped_at_40", Wrapped(40), Outcome::kValid},
        CheckCase{"signature_wrapped_and_quoted", QuotedWith(Wrapped(40), "> "), Outcome::kValid},
        CheckCase{"signature_wrapped_crlf", [] {
                    std::string text;
                    for (char c : Wrapped(40)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
                    return text;
                  }(), Outcome::kValid},
        // The signature's tail after the END line is text around the licence.
        CheckCase{"signature_wrapped_after_end", WrappedAfterEnd(), Outcome::kBadSignature},
        // A wrapped signature line that holds something besides base64.
        CheckCase{"signature_wrapped_with_space", [] {
                    std::string text = Wrapped(40);
                    text.insert(text.find('\n', text.find("Signature: ")) + 1, " ");
                    return text;
                  }(), Outcome::kMalformed},
        CheckCase{"quoted_begin_line_alone", "> " + kValid, Outcome::kMalformed},
        CheckCase{"quoting_changes_inside", QuotedLineByLine([](std::size_t n) {
                    return std::string(n == 5 ? ">" : "> ");
                  }), Outcome::kMalformed},
        CheckCase{"quoting_deeper_inside", QuotedLineByLine([](std::size_t n) {
                    return std::string(n == 3 ? "> > " : "> ");
                  }), Outcome::kMalformed},
        CheckCase{"end_line_not_quoted", QuotedLineByLine([](std::size_t n) {
                    return std::string(n == 12 ? "" : "> ");
                  }), Outcome::kMalformed},
        CheckCase{"quoted_with_other_marker", QuotedWith(kValid, "| "), Outcome::kMalformed},
        CheckCase{"quoted_then_plain_copy", Quoted() + kValid, Outcome::kMalformed},
        CheckCase{"two_licences", kValid + "\n" + kValid, Outcome::kMalformed},
        CheckCase{"empty_text", "", Outcome::kMalformed},
        // Product, clock and dates.
        CheckCase{"other_product", kValid, Outcome::kOtherProduct, kMidTerm, "Quorvane Viewer"},
        CheckCase{"product_case_differs", kValid, Outcome::kOtherProduct, kMidTerm, "quorvane designer"},
        CheckCase{"product_prefix", kValid, Outcome::kOtherProduct, kMidTerm, "Quorvane"},
        CheckCase{"clock_a_week_before_issued", Signed(Without("Not-Before")), Outcome::kClockBehind,
                  kIssued - 7 * kDay},
        CheckCase{"clock_a_day_and_a_second_before", Signed(Without("Not-Before")), Outcome::kClockBehind,
                  kIssued - kDay - 1},
        CheckCase{"clock_exactly_a_day_before", Signed(Without("Not-Before")), Outcome::kValid, kIssued - kDay},
        // The clock is checked before the dates.
        CheckCase{"clock_behind_before_not_yet_valid", kValid, Outcome::kClockBehind, kIssued - 7 * kDay},
        CheckCase{"not_yet_valid", kValid, Outcome::kNotYetValid, kIssued - 1},
        CheckCase{"first_second_of_not_before", kValid, Outcome::kValid, kIssued},
        CheckCase{"last_second_of_expires_day", kValid, Outcome::kValid, kExpiresDay + kDay - 1},
        CheckCase{"day_after_expires", kValid, Outcome::kExpired, kExpiresDay + kDay},
        CheckCase{"rfc3339_expires_passed",
                  Signed(Replaced("Expires: 2027-12-31", "Expires: 2027-12-31T12:00:00Z")), Outcome::kExpired,
                  kExpiresDay + 12 * 3600 + 1},
        // Signature before product, product before dates.
        CheckCase{"bad_signature_before_product", Edited(kValid, "Munich", "Munick"), Outcome::kBadSignature,
                  kMidTerm, "Quorvane Viewer"},
        CheckCase{"other_product_before_expired", kValid, Outcome::kOtherProduct, kExpiresDay + kDay,
                  "Quorvane Viewer"}),
    [](const auto& info) { return info.param.label; });

TEST(CheckAllButMachineTest, NoVerifierIsABadKeyBeforeTheForm) {
  EXPECT_EQ(CheckAllButMachine(kValid, Verifier{}, "Quorvane Designer", kMidTerm), Outcome::kBadKey);
  EXPECT_EQ(CheckAllButMachine("not a licence", Verifier{}, "Quorvane Designer", kMidTerm), Outcome::kBadKey);
}

TEST(CheckAllButMachineTest, VerifierSeesExactlyTheSignedLinesAndTheRawSignature) {
  std::string message;
  std::vector<std::uint8_t> signature;
  const Verifier spy = [&](std::span<const std::uint8_t> m, std::span<const std::uint8_t> s) {
    message.assign(m.begin(), m.end());
    signature.assign(s.begin(), s.end());
    return Verification::kValid;
  };
  Licence parsed;
  EXPECT_EQ(CheckAllButMachine(CrlfInMail(), spy, "Quorvane Designer", kMidTerm, &parsed), Outcome::kValid);
  EXPECT_EQ(message, Join(kExampleLines));
  EXPECT_EQ(signature, FakeSignature(Join(kExampleLines)));
  EXPECT_EQ(parsed.signedBytes, message);
}

// --- Key-Id ------------------------------------------------------------------

// A fingerprint as the licence tool prints one: SHA256: and the base64 of
// 32 bytes (43 characters and one '=').
std::string KeyIdOf(std::uint8_t fill) {
  return "SHA256:" + Base64Encode(std::vector<std::uint8_t>(32, fill));
}

struct KeyIdCase {
  std::string label;
  std::vector<std::string> keyIdLines;  // put after the last System-Id
  // Empty: the licence reads, with the first line's value as its Key-Id.
  // Otherwise what the reason says, the line it names included.
  std::string why;
};

std::ostream& operator<<(std::ostream& out, const KeyIdCase& c) { return out << c.label; }

class KeyIdParseTest : public ::testing::TestWithParam<KeyIdCase> {};

TEST_P(KeyIdParseTest, AcceptsOneFingerprintAndNothingElse) {
  const KeyIdCase& c = GetParam();
  std::vector<std::string> lines = kExampleLines;
  lines.insert(lines.end(), c.keyIdLines.begin(), c.keyIdLines.end());
  std::string why;
  const std::optional<Licence> licence = Parse(Signed(lines), why);
  // The field lines start on line 2 (after BEGIN), so the first Key-Id line
  // is line 12.
  if (c.why.empty()) {
    ASSERT_TRUE(licence) << why;
    EXPECT_EQ(licence->keyId, c.keyIdLines.front().substr(std::string_view("Key-Id: ").size()));
    EXPECT_EQ(Values(*licence, "Key-Id").size(), 1u);
    // Signed like every other field line.
    EXPECT_TRUE(licence->signedBytes.ends_with(c.keyIdLines.front() + "\n"));
    EXPECT_EQ(OutcomeName(CheckAllButMachine(Signed(lines), FakeVerify, "Quorvane Designer",
                                             kMidTerm)),
              "VALID");
  } else {
    EXPECT_FALSE(licence);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(OutcomeName(CheckAllButMachine(Signed(lines), FakeVerify, "Quorvane Designer",
                                             kMidTerm)),
              "MALFORMED");
  }
}

constexpr const char* kNotFingerprint = "the field Key-Id is not a key's fingerprint";

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyIdParseTest,
    ::testing::Values(
        KeyIdCase{"fingerprint", {"Key-Id: " + KeyIdOf(0x5A)}, ""},
        KeyIdCase{"all_ones", {"Key-Id: " + KeyIdOf(0xFF)}, ""},
        KeyIdCase{"twice_the_same", {"Key-Id: " + KeyIdOf(1), "Key-Id: " + KeyIdOf(1)},
                  "line 13: the field Key-Id appears more than once"},
        KeyIdCase{"twice_different", {"Key-Id: " + KeyIdOf(1), "Key-Id: " + KeyIdOf(2)},
                  "line 13: the field Key-Id appears more than once"},
        KeyIdCase{"without_padding", {"Key-Id: " + KeyIdOf(1).substr(0, 50)},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"lower_case_prefix", {"Key-Id: sha256:" + KeyIdOf(1).substr(7)},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"no_prefix", {"Key-Id: " + KeyIdOf(1).substr(7)},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"other_digest", {"Key-Id: SHA1:" + KeyIdOf(1).substr(7)},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"too_long", {"Key-Id: SHA256:" + Base64Encode(std::vector<std::uint8_t>(33, 1))},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"too_short", {"Key-Id: SHA256:" + Base64Encode(std::vector<std::uint8_t>(31, 1))},
                  std::string("line 12: ") + kNotFingerprint},
        // "AQ=" ends in bits that are not zero: not the encoding of a digest.
        KeyIdCase{"unused_bits_set", {"Key-Id: " + KeyIdOf(1).substr(0, 49) + "R="},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"url_alphabet", {"Key-Id: " + KeyIdOf(0xFB).substr(0, 49) + "_="},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"space_inside", {"Key-Id: SHA256: " + KeyIdOf(1).substr(7)},
                  std::string("line 12: ") + kNotFingerprint},
        KeyIdCase{"empty", {"Key-Id:"}, std::string("line 12: ") + kNotFingerprint}),
    [](const auto& info) { return info.param.label; });

TEST(KeyIdParseTest, ALicenceWithoutKeyIdHasNone) {
  std::string why;
  const std::optional<Licence> licence = Parse(kValid, why);
  ASSERT_TRUE(licence) << why;
  EXPECT_EQ(licence->keyId, std::nullopt);
}

// A ring of fake keys, each accepting the signatures of one "signer" and
// counting the checks it was asked for.
struct FakeRing {
  std::vector<int> asked = std::vector<int>(3, 0);
  std::vector<RingKey> keys;
  explicit FakeRing(std::vector<int> signers) {
    for (const int signer : signers) {
      keys.push_back({KeyIdOf(static_cast<std::uint8_t>(signer)),
                      [this, signer](std::span<const std::uint8_t> message,
                                     std::span<const std::uint8_t> signature) {
                        ++asked[static_cast<std::size_t>(signer)];
                        std::vector<std::uint8_t> expected = FakeSignature(
                            std::string(message.begin(), message.end()));
                        expected[0] ^= static_cast<std::uint8_t>(signer);
                        return std::equal(signature.begin(), signature.end(), expected.begin(),
                                          expected.end())
                                   ? Verification::kValid
                                   : Verification::kInvalid;
                      }});
    }
  }
};

// The licence of kExampleLines (with `keyIdOf`'s Key-Id, when one is
// given) signed by `signer` of FakeRing.
std::string SignedBy(int signer, std::optional<int> keyIdOf) {
  std::vector<std::string> lines = kExampleLines;
  if (keyIdOf) lines.push_back("Key-Id: " + KeyIdOf(static_cast<std::uint8_t>(*keyIdOf)));
  const std::string message = Join(lines);
  std::vector<std::uint8_t> signature = FakeSignature(message);
  signature[0] ^= static_cast<std::uint8_t>(signer);
  return std::string(kBeginLine) + "\n" + message + "Signature: " + Base64Encode(signature) +
         "\n" + std::string(kEndLine) + "\n";
}

struct RingCase {
  std::string label;
  std::vector<int> ring;     // the signers whose keys the ring holds, in order
  int signer;                // who signed the licence
  std::optional<int> keyId;  // whose fingerprint its Key-Id gives
  Outcome expected;
  std::vector<int> asked;    // how often each signer's key was asked
  std::string why;           // in the reason (empty: none)
};

std::ostream& operator<<(std::ostream& out, const RingCase& c) { return out << c.label; }

class KeyRingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(KeyRingTest, TheKeyIdPicksTheKeyAndWithoutOneEachKeyIsTried) {
  const RingCase& c = GetParam();
  FakeRing ring(c.ring);
  std::string why;
  EXPECT_EQ(OutcomeName(CheckAllButMachine(SignedBy(c.signer, c.keyId), ring.keys,
                                           "Quorvane Designer", kMidTerm, nullptr, 0, &why)),
            OutcomeName(c.expected));
  EXPECT_EQ(ring.asked, c.asked);
  if (c.why.empty()) {
    EXPECT_EQ(why, "");
  } else {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rings, KeyRingTest,
    ::testing::Values(
        RingCase{"key_id_of_the_first", {1, 2}, 1, 1, Outcome::kValid, {0, 1, 0}, ""},
        RingCase{"key_id_of_the_second", {1, 2}, 2, 2, Outcome::kValid, {0, 0, 1}, ""},
        RingCase{"no_key_id_first_verifies", {1, 2}, 1, std::nullopt, Outcome::kValid,
                 {0, 1, 0}, ""},
        RingCase{"no_key_id_second_verifies", {1, 2}, 2, std::nullopt, Outcome::kValid,
                 {0, 1, 1}, ""},
        RingCase{"no_key_id_none_verifies", {1, 2}, 0, std::nullopt, Outcome::kBadSignature,
                 {0, 1, 1}, ""},
        RingCase{"key_id_not_held", {1, 2}, 0, 0, Outcome::kBadSignature, {0, 0, 0},
                 "signed with the key " + KeyIdOf(0) + ", which this program does not hold"},
        // The Key-Id names key 1, key 2 signed it: no other key is tried.
        RingCase{"key_id_of_another_key", {1, 2}, 2, 1, Outcome::kBadSignature, {0, 1, 0},
                 "does not verify with the key its Key-Id names, " + KeyIdOf(1)},
        RingCase{"one_key", {2}, 2, 2, Outcome::kValid, {0, 0, 1}, ""},
        RingCase{"no_key", {}, 1, 1, Outcome::kBadKey, {0, 0, 0}, ""}),
    [](const auto& info) { return info.param.label; });

TEST(ParseTest, ReadsTheFieldsInOrderAndTheirTypedViews) {
  std::string why;
  const std::optional<Licence> licence = Parse(kValid, why);
  ASSERT_TRUE(licence) << why;
  ASSERT_EQ(licence->fields.size(), kExampleLines.size());
  EXPECT_EQ(licence->fields[1], (Field{"Licensee", "Example GmbH, Munich"}));
  EXPECT_EQ(licence->product, "Quorvane Designer");
  EXPECT_EQ(licence->issued, kIssued);
  EXPECT_EQ(licence->notBefore, kIssued);
  EXPECT_EQ(licence->expires, kExpiresDay + kDay - 1);
  EXPECT_EQ(licence->features, (std::vector<std::string>{"export", "batch"}));
  EXPECT_EQ(licence->systemIds,
            (std::vector<std::string>{"02FC-0000-0001-564D-", "3C52-82AA-BB01-5753-3031"}));
  EXPECT_EQ(Values(*licence, "Feature"), (std::vector<std::string_view>{"export", "batch"}));
  EXPECT_EQ(Values(*licence, "Licence"), (std::vector<std::string_view>{"Q-2026-000123"}));
  EXPECT_TRUE(Values(*licence, "Signature").empty());
  EXPECT_EQ(licence->signature, FakeSignature(Join(kExampleLines)));
}

TEST(ParseTest, SaysWhyATextIsMalformed) {
  std::string why;
  EXPECT_FALSE(Parse(Signed(Without("Issued")), why));
  EXPECT_NE(why.find("Issued"), std::string::npos) << why;
  EXPECT_FALSE(Parse(kValid + kValid, why));
  EXPECT_NE(why.find("more than one"), std::string::npos) << why;
}

// However e-mail brought it, a licence reads as the same fields, signed
// bytes and signature as issued; a reason names the line of the whole text.
TEST(ParseTest, AQuotedOrWrappedLicenceReadsAsIssued) {
  std::string why;
  const std::optional<Licence> issued = Parse(kValid, why);
  ASSERT_TRUE(issued) << why;
  for (const std::string& text : {QuotedInMail(), Wrapped(40), QuotedWith(Wrapped(76), ">>"),
                                  kByteOrderMark + Quoted()}) {
    const std::optional<Licence> read = Parse(text, why);
    ASSERT_TRUE(read) << why << "\n" << text;
    EXPECT_EQ(read->fields, issued->fields);
    EXPECT_EQ(read->signedBytes, issued->signedBytes);
    EXPECT_EQ(read->signature, issued->signature);
  }
  EXPECT_FALSE(Parse(QuotedWith(Edited(kValid, "Feature: batch\n", "Feature: batch\n\n"), "> "), why));
  EXPECT_EQ(why.rfind("line 10: ", 0), 0u) << why;
  EXPECT_FALSE(Parse(QuotedLineByLine([](std::size_t n) { return std::string(n == 5 ? ">" : "> "); }),
                     why));
  EXPECT_EQ(why, "line 6: a line of the licence is not quoted as its BEGIN line is");
}

TEST(NamesSystemIdTest, MatchesAnyOfTheLicencesIdsByDigits) {
  std::string why;
  const std::optional<Licence> licence = Parse(kValid, why);
  ASSERT_TRUE(licence) << why;
  EXPECT_TRUE(NamesSystemId(*licence, "02FC-0000-0001-564D-"));
  EXPECT_TRUE(NamesSystemId(*licence, "3c52-82aa-bb01-5753-3031"));
  EXPECT_FALSE(NamesSystemId(*licence, "02FC-0000-0001-564E-"));
  EXPECT_FALSE(NamesSystemId(*licence, "SystemIdInvalid"));
}

struct DateCase {
  std::string text;
  bool endOfDay;
  std::optional<std::int64_t> seconds;
};

class ParseDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTest, ReadsDatesAndRejectsTheRest) {
  EXPECT_EQ(ParseDate(GetParam().text, GetParam().endOfDay), GetParam().seconds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ParseDateTest,
    ::testing::Values(DateCase{"1970-01-01", false, 0}, DateCase{"1970-01-01", true, kDay - 1},
                      DateCase{"2000-02-29", false, 951782400}, DateCase{"2026-12-14", false, kIssued},
                      DateCase{"2027-12-31", true, kExpiresDay + kDay - 1},
                      DateCase{"2027-12-31T12:00:00Z", false, kExpiresDay + 12 * 3600},
                      DateCase{"2027-12-31T12:00:00Z", true, kExpiresDay + 12 * 3600},
                      DateCase{"2027-12-31T23:59:59Z", false, kExpiresDay + kDay - 1},
                      DateCase{"0001-01-01", false, -62135596800},
                      DateCase{"9999-12-31", true, 253402300799},
                      DateCase{"2027-02-29", false, std::nullopt},  // not a leap year
                      DateCase{"2100-02-29", false, std::nullopt},
                      DateCase{"2027-04-31", false, std::nullopt}, DateCase{"2027-13-01", false, std::nullopt},
                      DateCase{"2027-00-10", false, std::nullopt}, DateCase{"2027-01-00", false, std::nullopt},
                      DateCase{"2027-1-01", false, std::nullopt}, DateCase{"27-01-01", false, std::nullopt},
                      DateCase{"2027/01/01", false, std::nullopt}, DateCase{" 2027-01-01", false, std::nullopt},
                      DateCase{"2027-01-01 ", false, std::nullopt}, DateCase{"", false, std::nullopt},
                      DateCase{"+027-01-01", false, std::nullopt},
                      DateCase{"2027-12-31T12:00:00", false, std::nullopt},
                      DateCase{"2027-12-31T12:00:00+01:00", false, std::nullopt},
                      DateCase{"2027-12-31T12:00Z", false, std::nullopt},
                      DateCase{"2027-12-31T12:00:00.5Z", false, std::nullopt},
                      DateCase{"2027-12-31t12:00:00z", false, std::nullopt},
                      DateCase{"2027-12-31 12:00:00Z", false, std::nullopt},
                      DateCase{"2027-12-31T24:00:00Z", false, std::nullopt},
                      DateCase{"2027-12-31T12:60:00Z", false, std::nullopt},
                      DateCase{"2027-12-31T23:59:60Z", false, std::nullopt}));

TEST(FormatTest, WritesALicenceThatParsesBackToTheSameFieldsAndSignature) {
  std::vector<Field> fields = {{"Product", "Quorvane Designer"}, {"Issued", "2026-12-14"},
                               {"Note", ""}, {"System-Id", "02FC-0000-0001-564D-"}};
  std::vector<std::uint8_t> signature(kSignatureSize);
  for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(255 - i);
  const std::string expectedSigned =
      "Product: Quorvane Designer\nIssued: 2026-12-14\nNote:\nSystem-Id: 02FC-0000-0001-564D-\n";
  EXPECT_EQ(SignedBytes(fields), expectedSigned);
  const std::string text = Format(fields, signature);
  EXPECT_EQ(text, std::string(kBeginLine) + "\n" + expectedSigned + "Signature: " + Base64Encode(signature) +
                      "\n" + std::string(kEndLine) + "\n");
  std::string why;
  const std::optional<Licence> licence = Parse(text, why);
  ASSERT_TRUE(licence) << why;
  EXPECT_EQ(licence->fields, fields);
  EXPECT_EQ(licence->signedBytes, expectedSigned);
  EXPECT_EQ(licence->signature, signature);
}

struct FieldsCase {
  std::string label;
  std::vector<Field> fields;
  bool ok;
};

std::ostream& operator<<(std::ostream& out, const FieldsCase& c) { return out << c.label; }

class CheckFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(CheckFieldsTest, AcceptsOnlyFieldsThatReadBackAsGiven) {
  std::string why;
  EXPECT_EQ(CheckFields(GetParam().fields, why), GetParam().ok) << why;
  if (!GetParam().ok) {
    EXPECT_FALSE(why.empty());
  }
}

std::vector<Field> Minimal(Field extra) {
  return {{"Product", "P"}, {"Issued", "2026-12-14"}, {"System-Id", "02FC-"}, std::move(extra)};
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CheckFieldsTest,
    ::testing::Values(FieldsCase{"minimal", Minimal({"Feature", "export"}), true},
                      FieldsCase{"unknown_empty", Minimal({"Note", ""}), true},
                      FieldsCase{"utf8_value", Minimal({"Licensee", "M\xC3\xBCnchen GmbH"}), true},
                      FieldsCase{"line_feed", Minimal({"Licensee", "A\nSignature: x"}), false},
                      FieldsCase{"carriage_return", Minimal({"Licensee", "A\rB"}), false},
                      FieldsCase{"trailing_space", Minimal({"Licensee", "A "}), false},
                      FieldsCase{"leading_space", Minimal({"Licensee", " A"}), false},
                      FieldsCase{"tab_inside", Minimal({"Licensee", "A\tB"}), true},
                      FieldsCase{"control", Minimal({"Licensee", "A\x7F"}), false},
                      FieldsCase{"c1_control", Minimal({"Licensee", "A\xC2\x85"}), false},
                      FieldsCase{"colon_in_name", Minimal({"A:B", "c"}), false},
                      FieldsCase{"empty_name", Minimal({"", "c"}), false},
                      FieldsCase{"signature", Minimal({"Signature", "AAAA"}), false},
                      FieldsCase{"bad_date", Minimal({"Expires", "2027-02-30"}), false},
                      FieldsCase{"second_product", Minimal({"Product", "Q"}), false},
                      FieldsCase{"missing_required", {{"Product", "P"}, {"Issued", "2026-12-14"}}, false}),
    [](const auto& info) { return info.param.label; });

struct Base64Case {
  std::string bytes;
  std::string text;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodesTheKnownVectors) {
  const std::vector<std::uint8_t> bytes(GetParam().bytes.begin(), GetParam().bytes.end());
  EXPECT_EQ(Base64Encode(bytes), GetParam().text);
  EXPECT_EQ(Base64Decode(GetParam().text), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Base64Test,
    ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                      Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="}, Base64Case{"fooba", "Zm9vYmE="},
                      Base64Case{"foobar", "Zm9vYmFy"},
                      Base64Case{std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="}));

class Base64RejectTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Base64RejectTest, RejectsTextThatIsNotStrictBase64) {
  EXPECT_EQ(Base64Decode(GetParam()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rejects, Base64RejectTest,
                         ::testing::Values("Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zm=v", "Zh==",
                                           "Zm9=", "Zm 9v", " Zm9v", "Zm9v\n", "Zm9v-_==", "Zm9v!A==",
                                           std::string("Zm\0v", 4), "Zm9vYg=", "Zm9vYg==="));

struct IdCase {
  std::string text;
  std::optional<std::string> digits;
  std::optional<std::string> canonical;
};

class SystemIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(SystemIdTest, DigitsAndCanonicalForm) {
  EXPECT_EQ(SystemIdDigits(GetParam().text), GetParam().digits) << GetParam().text;
  EXPECT_EQ(CanonicalSystemId(GetParam().text), GetParam().canonical) << GetParam().text;
}

const std::string k36 = "0123456789ABCDEF0123456789ABCDEF0123";

INSTANTIATE_TEST_SUITE_P(
    Ids, SystemIdTest,
    ::testing::Values(
        IdCase{"02FC-0000-0001-564D-", "02FC00000001564D", "02FC-0000-0001-564D-"},
        IdCase{"3C52-82AA-BB01-5753-3031", "3C5282AABB0157533031", "3C52-82AA-BB01-5753-3031"},
        IdCase{"02FC-0000-0001-564D", "02FC00000001564D", "02FC-0000-0001-564D-"},  // lost trailing dash
        IdCase{"02fc-0000-0001-564d-", "02FC00000001564D", "02FC-0000-0001-564D-"},
        IdCase{" \t02FC-0000-0001-564D-\r\n", "02FC00000001564D", "02FC-0000-0001-564D-"},
        // The white space around is the Id matcher's: a vertical tab or form
        // feed left by an e-mail program too.
        IdCase{"\v02FC-0000-0001-564D-\f", "02FC00000001564D", "02FC-0000-0001-564D-"},
        IdCase{"\x1c" "02FC-0000-0001-564D-", std::nullopt, std::nullopt},  // not white space
        IdCase{"3C52-82AA-BB01-5753-3031-", "3C5282AABB0157533031", std::nullopt},  // no trailing dash here
        IdCase{"02FC00000001564D", "02FC00000001564D", std::nullopt},                 // not grouped
        IdCase{"02F-C0000-0001-564D-", "02FC00000001564D", std::nullopt},             // wrong grouping
        IdCase{"02FC--0000-0001-564D-", "02FC00000001564D", std::nullopt},
        IdCase{"02FC-0000 -0001-564D-", std::nullopt, std::nullopt},  // white space inside
        IdCase{"02FC-0000-0001-564G-", std::nullopt, std::nullopt},
        IdCase{"SystemIdInvalid", std::nullopt, std::nullopt},
        IdCase{"", std::nullopt, std::nullopt},
        IdCase{"  ", std::nullopt, std::nullopt},
        IdCase{"----", std::nullopt, std::nullopt},
        IdCase{"\xEF\xBC\x90\xEF\xBC\x92", std::nullopt, std::nullopt},  // full-width digits
        // 36 digits: eight dashes after the first 32, the rest in one group.
        IdCase{"0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-0123", k36, "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-0123"},
        IdCase{"0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-0123-4567", k36 + "4567", std::nullopt},
        IdCase{"0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-01234567", k36 + "4567",
               "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-01234567"}));

// The library's comparison of a licence's Id with a composed one
// (SameSystemIdAs, which allocates nothing) must agree with SameSystemId.
TEST(SameSystemIdTest, ComparesDigitsOnlyAndNothingMatchesAnInvalidId) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"02FC-0000-0001-564D-", "02fc00000001564d", true},
      {" 3C52-82AA-BB01-5753-3031\n", "3C52-82AA-BB01-5753-3031-", true},
      {"02FC-0000-0001-564D-", "\f02FC-0000-0001-564D-\v", true},
      {"02FC-0000-0001-564D-", "02FC-0000-0001-564D-0", false},
      {"02FC-0000-0001-564D-", "02FC-0000-0001-564E-", false},
      {"02FC-0000-0001-564D-", "02FC-0000 0001-564D-", false},
      {"0041", "00\xC3\x81", false},
      {"SystemIdInvalid", "SystemIdInvalid", false},
      {"", "", false},
      {"--", "-", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameSystemId(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(sysid::SameSystemIdAs(c.a, FromUtf8(c.b)), c.same) << c.a << " / " << c.b;
  }
}

TEST(OutcomeTest, NamesAndTextsForEveryValue) {
  const std::vector<std::string_view> names = {
      "VALID",         "NOT_THIS_COMPUTER", "EXPIRED", "NOT_YET_VALID",     "OTHER_PRODUCT", "BAD_SIGNATURE",
      "MALFORMED",     "BAD_KEY",           "ADAPTERS_UNREADABLE", "UNTRUSTED_MACHINE", "CLOCK_BEHIND",
      "TAMPERED",      "UPDATES_ENDED",     "NOT_FOUND", "UNKNOWN_FLAGS",     "REVOKED"};
  std::vector<std::string_view> texts;
  for (int value = 0; value < static_cast<int>(names.size()); ++value) {
    const auto outcome = static_cast<Outcome>(value);
    EXPECT_EQ(OutcomeName(outcome), names[value]);
    const std::string_view text = OutcomeText(outcome);
    EXPECT_TRUE(text.ends_with(".")) << text;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << "repeated: " << text;
    texts.push_back(text);
  }
  EXPECT_EQ(OutcomeName(static_cast<Outcome>(names.size())), "UNKNOWN");
}

}  // namespace
}  // namespace sysid::licence
