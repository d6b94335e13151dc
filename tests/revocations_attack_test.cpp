// Attacks on the vendor's revocation list as the licence check reads it: a
// customer holding a revoked licence who edits, swaps or forges the list the
// program holds, and lists the vendor wrote by hand. The first tests are
// attacks found against the first form of the list (each says what the
// check answers now); the table after them holds the attacks whose loss
// would let a revoked licence through. Real keys (mbed TLS on Linux, CNG on
// Windows), texts signed here.
#include "sysid/licence/revocations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysid/crypto/signature.h"
#include "sysid/licence/check.h"

namespace sysid::licence {
namespace {

using signature::PrivateKey;

constexpr std::string_view kProduct = "Quorvane Designer";
constexpr std::int64_t kNow = 1780315200;  // 2026-06-01T12:00:00Z

MachineReading ThisMachine() {
  MachineReading reading;
  reading.adapters = {u"", u"02:FC:00:00:00:01"};
  reading.computerName = u"VM";
  return reading;
}

std::vector<std::uint8_t> SignedBy(const PrivateKey& key, const std::vector<Field>& fields) {
  const std::string bytes = SignedBytes(fields);
  return key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string KeyIdOf(const PrivateKey& key) { return *KeyFingerprint(key.PublicKeyPem()); }

// The fields of a licence for this machine numbered `number`, with `extra`
// (unknown fields, signed like the others) before its Key-Id.
std::vector<Field> LicenceFields(const PrivateKey& key, const std::string& number,
                                 const std::vector<Field>& extra = {}) {
  std::vector<Field> fields = {{"Product", std::string(kProduct)},
                               {"Licence", number},
                               {"Issued", "2026-01-10"},
                               {"Expires", "2026-12-31"},
                               {"System-Id", "02FC-0000-0001-564D-"}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  fields.push_back({"Key-Id", KeyIdOf(key)});
  return fields;
}

std::string Licensed(const PrivateKey& key, const std::string& number) {
  const std::vector<Field> fields = LicenceFields(key, number);
  return Format(fields, SignedBy(key, fields));
}

// A list of `fields` as written, signed by `key`: what a vendor's own
// system may sign, without the tool's checks.
std::string SignedList(const PrivateKey& key, const std::vector<Field>& fields) {
  const std::string bytes = RevocationSignedBytes(fields);
  return FormatSigned(kRevocationsBeginLine, kRevocationsEndLine, fields,
                      key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// A list as the tool makes it: issued at `issued`, numbered `sequence`.
std::string ListOf(const PrivateKey& key, const std::vector<Revocation>& revoked,
                   const char* issued = "2026-05-20T08:00:00Z", std::uint64_t sequence = 3) {
  std::string why;
  const std::optional<std::vector<Field>> fields =
      RevocationFields(issued, sequence, KeyIdOf(key), revoked, why);
  EXPECT_TRUE(fields) << why;
  return fields ? SignedList(key, *fields) : std::string();
}

// The vendor's current key and the one before (both in the program's ring),
// and the licence the current list revokes.
struct Vendor {
  PrivateKey current = PrivateKey::Generate();
  PrivateKey old = PrivateKey::Generate();
  std::string ring = current.PublicKeyPem() + old.PublicKeyPem();
  std::string refunded = Licensed(current, "L-000007");
  std::vector<Revocation> revoked = {{"L-000007", std::nullopt}, {"L-000002", "L-000010"}};
  std::string list = ListOf(current, revoked);
  std::string olderEmptyList = ListOf(current, {}, "2026-02-01", 2);
};
const Vendor& Keys() {
  static const Vendor* vendor = new Vendor;
  return *vendor;
}

Verdict Checked(std::string_view licence, std::optional<std::string_view> list,
                std::int64_t now = kNow) {
  CheckOptions options;
  options.revocations = list;
  return Check(licence, Keys().ring, kProduct, now, options, [] { return ThisMachine(); });
}

// --- Faults of today's check --------------------------------------------

// Were a licence and a list to sign the very same bytes (the field lines
// alone), a licence of the vendor whose fields hold what a list needs
// (Issued and Key-Id it has; a Sequence the vendor's own system may add, as
// unknown fields are allowed) would become, with its BEGIN and END lines
// renamed, a list that verifies and revokes nothing: put in place of the
// program's list, it would make a refunded licence VALID. A list's signed
// bytes start with its BEGIN line, which no licence's do.
TEST(RevocationAttackFound, ALicenceRenamedAsAListIsNoList) {
  const PrivateKey& key = Keys().current;
  const std::vector<Field> fields = LicenceFields(key, "L-000011", {{"Sequence", "4"}});
  std::string renamed = Format(fields, SignedBy(key, fields));
  renamed.replace(renamed.find(kBeginLine), kBeginLine.size(), kRevocationsBeginLine);
  renamed.replace(renamed.find(kEndLine), kEndLine.size(), kRevocationsEndLine);
  ASSERT_EQ(OutcomeName(Checked(Keys().refunded, Keys().list).outcome), "REVOKED");

  const Verdict verdict = Checked(Keys().refunded, renamed);
  EXPECT_EQ(OutcomeName(verdict.outcome), "TAMPERED") << Explain(verdict, kNow, {});
}

// The list the program holds proves that today is no earlier than its
// Issued. A clock set back to before it (here by nine months, so that a
// licence that expired meanwhile holds again) is behind, just as it is when
// it is more than a day before a licence's Issued: CLOCK_BEHIND, not VALID.
TEST(RevocationAttackFound, AClockBeforeTheListsIssuedIsBehind) {
  const std::string list = ListOf(Keys().current, Keys().revoked, "2027-03-01");
  const std::string kept = Licensed(Keys().current, "L-000009");  // expires 2026-12-31
  // In March 2027 the licence has expired; the clock set back to June 2026
  // must not make it hold.
  ASSERT_EQ(OutcomeName(Checked(kept, list, kNow + 280 * 86400).outcome), "EXPIRED");
  const Verdict verdict = Checked(kept, list, kNow);
  EXPECT_EQ(OutcomeName(verdict.outcome), "CLOCK_BEHIND") << Explain(verdict, kNow, {});
}

// A list written by hand or by the vendor's own system (not the tool) with
// an entry that reads as no licence's number: a space before "; superseded
// by" would leave "L-000007 " (no licence's values end in white space), a
// ';' spelt otherwise would leave a number holding it; either way the
// licence the vendor revoked would stay VALID without a word. Such an entry
// makes the list malformed: TAMPERED, with the line named.
TEST(RevocationAttackFound, AnEntryThatIsNoNumberIsMalformed) {
  const PrivateKey& key = Keys().current;
  for (const char* entry : {"L-000007 ; superseded by L-000010", "L-000007;superseded by L-000010",
                            "L-000007; Superseded by L-000010", "L-000007; superseded by  L-000010",
                            "L-000007; superseded by L-000010 ; superseded by L-000011"}) {
    const std::string list = SignedList(key, {{"Issued", "2026-05-20"},
                                              {"Sequence", "3"},
                                              {"Revoked", entry},
                                              {"Key-Id", KeyIdOf(key)}});
    const Verdict verdict = Checked(Keys().refunded, list);
    EXPECT_EQ(OutcomeName(verdict.outcome), "TAMPERED") << entry;
    EXPECT_NE(Explain(verdict, kNow, {}).find("line 4: a Revoked field"), std::string::npos)
        << Explain(verdict, kNow, {});
  }
}

// --- Attacks the check withstands ----------------------------------------

// `text` with its lines ended by CR LF, each with `quote` before it and
// `trailing` after it, the Signature's value wrapped after 40 characters, a
// byte-order mark first and an e-mail around it.
std::string Mailed(std::string_view text, std::string_view quote, std::string_view trailing) {
  std::string out = "\xEF\xBB\xBF" "Here is the list.\r\n";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string line(text.substr(at, end - at));
    at = end + 1;
    if (line.starts_with("Signature: ")) {
      out += std::string(quote) + line.substr(0, 51) + std::string(trailing) + "\r\n";
      line = line.substr(51);
    }
    out += std::string(quote) + line + std::string(trailing) + "\r\n";
  }
  return out + "Regards\r\n";
}

// `text` with the line starting with `prefix` (and its LF) taken out.
std::string WithoutLine(std::string text, std::string_view prefix) {
  const std::size_t at = text.find(prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  return text.erase(at, text.find('\n', at) + 1 - at);
}

// `text` with `line` and a LF put in before its line starting with `before`.
std::string WithLine(std::string text, std::string_view before, std::string_view line) {
  const std::size_t at = text.find(before);
  EXPECT_NE(at, std::string::npos) << before;
  return text.insert(at, std::string(line) + "\n");
}

// `text` padded with an e-mail around it to `size` bytes in all.
std::string PaddedTo(const std::string& text, std::size_t size) {
  return std::string(size - text.size() - 1, 'x') + "\n" + text;
}

struct HeldCase {
  const char* name;
  std::string list;  // given with the refunded licence
  Outcome outcome;
  const char* reason;  // a text the explanation holds; nullptr: none asked
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class RevocationAttackHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(RevocationAttackHeld, RefundedLicenceIsNeverValid) {
  const HeldCase& c = GetParam();
  const Verdict verdict = Checked(Keys().refunded, c.list);
  const std::string explained = Explain(verdict, kNow, {});
  EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome)) << explained;
  if (c.reason != nullptr) {
    EXPECT_NE(explained.find(c.reason), std::string::npos) << c.reason << " in:\n" << explained;
  }
}

std::vector<HeldCase> HeldCases() {
  const Vendor& v = Keys();
  const PrivateKey& key = v.current;
  const std::string keyId = KeyIdOf(key);
  const std::vector<Field> withoutKeyId = {
      {"Issued", "2026-05-20"}, {"Sequence", "3"}, {"Revoked", "L-000007"}};
  std::vector<Field> otherKeyId = withoutKeyId;
  otherKeyId.push_back({"Key-Id", KeyIdOf(v.old)});  // signed by the current key
  const std::string lastBase64 = "AAAA\n" + std::string(kRevocationsEndLine);
  return {
      // E-mail's changes to the form (quoting, CR LF, a byte-order mark,
      // trailing blanks, a wrapped Signature, text around) change nothing.
      {"MailedAndQuoted", Mailed(v.list, "> ", " \t"), Outcome::kRevoked, "L-000007"},
      // A genuine older list that revokes nothing put before the program's,
      // or after it (as a reply quotes the one before): which list is meant
      // is unclear, and the text is refused rather than either list taken.
      {"OlderListBefore", v.olderEmptyList + v.list, Outcome::kTampered, "more than one"},
      {"OlderListQuotedAfter", v.list + Mailed(v.olderEmptyList, "> ", ""), Outcome::kTampered,
       "more than one"},
      // The signature of one ring key under the Key-Id of the other.
      {"KeyIdOfAnotherRingKey", SignedList(key, otherKeyId), Outcome::kTampered,
       "does not verify with the key its Key-Id names"},
      {"WithoutKeyId", SignedList(key, withoutKeyId), Outcome::kTampered, "Key-Id is missing"},
      {"EntryRemoved", WithoutLine(v.list, "Revoked: L-000007"), Outcome::kTampered,
       "does not verify"},
      // Base64 after the Signature continues it: 64 bytes no longer.
      {"Base64LineAddedToTheSignature",
       std::string(v.list).replace(v.list.find(kRevocationsEndLine), kRevocationsEndLine.size(),
                                   lastBase64),
       Outcome::kTampered, "not signed"},
      {"EndLineLost", WithoutLine(v.list, kRevocationsEndLine), Outcome::kTampered,
       "no line \"-----END SYSTEMID REVOCATIONS-----\""},
      {"SecondBeginLine", WithLine(v.list, "Issued:", kRevocationsBeginLine), Outcome::kTampered,
       "malformed"},
      {"AtTheSizeLimit", PaddedTo(v.list, kMaxRevocationsSize), Outcome::kRevoked, nullptr},
      {"OverTheSizeLimit", PaddedTo(v.list, kMaxRevocationsSize + 1), Outcome::kTampered,
       "longer than 1024 KiB"},
      {"LargestSequence", ListOf(key, v.revoked, "2026-05-20", (std::uint64_t{1} << 53) - 1),
       Outcome::kRevoked, nullptr},
      // Spaces after the colon are not part of the number, in the list as
      // in the licence.
      {"NumberSpacedAfterColon",
       SignedList(key, {{"Issued", "2026-05-20"},
                        {"Sequence", "3"},
                        {"Revoked", "  L-000007"},
                        {"Key-Id", keyId}}),
       Outcome::kRevoked, nullptr},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, RevocationAttackHeld, ::testing::ValuesIn(HeldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the explanation takes from the list (the successor's number, the
// list's date) cannot reorder or recolour the terminal: a bidirectional
// control the format lets through is escaped.
TEST(RevocationAttackHeldExplain, EscapesTheListsText) {
  const std::string list =
      ListOf(Keys().current, {{"L-000007", "L-0\xE2\x80\xAE" "00010"}});  // U+202E
  const Verdict verdict = Checked(Keys().refunded, list);
  ASSERT_EQ(OutcomeName(verdict.outcome), "REVOKED");
  const std::string explained = Explain(verdict, kNow, {});
  EXPECT_EQ(explained.find("\xE2\x80\xAE"), std::string::npos) << explained;
  EXPECT_NE(explained.find("L-0\\u202e00010"), std::string::npos) << explained;
}

// The licence's reasons, built from the form a list shares since, read as
// they did before it: the words "of the licence", the size, the key.
TEST(RevocationAttackHeldLicence, ReasonsNameTheLicenceAsBefore) {
  const std::string valid = Keys().refunded;
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {WithLine(valid, "Issued:", ""), "line 4: the licence has a blank line"},
      {WithLine(valid, "Issued:", " Note: x"),
       "line 4: a line of the licence starts with white space"},
      {WithLine(valid, "Issued:", "Note: \x01"),
       "line 4: a line of the licence holds a control character"},
      {WithLine(valid, "Issued:", "Note: \xC2\x9B"),  // C1: CSI
       "line 4: a line of the licence holds a control character"},
      {WithLine(valid, "Issued:", "Note: \xC3"), "line 4: a line of the licence is not UTF-8"},
      {PaddedTo(valid, kMaxLicenceSize + 1), "the text is longer than 64 KiB, which no licence is"},
      {valid + valid, "the text holds more than one licence"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(Parse(c.text, why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
  const PrivateKey stranger = PrivateKey::Generate();
  const Verdict verdict = Checked(Licensed(stranger, "L-000012"), std::nullopt);
  EXPECT_EQ(verdict.why, "the licence was signed with the key " + KeyIdOf(stranger) +
                             ", which this program does not hold");
}

}  // namespace
}  // namespace sysid::licence
