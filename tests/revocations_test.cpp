// The vendor's revocation list: its form, the fields the tool signs, and
// the check of a licence against it with real keys (mbed TLS on Linux, CNG
// on Windows) and licences signed here.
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

// A licence for this machine numbered `number` (none: no Licence field).
std::string Licensed(const PrivateKey& key, std::optional<std::string> number,
                     const char* expires = "2026-12-31") {
  std::vector<Field> fields = {{"Product", std::string(kProduct)}};
  if (number) fields.push_back({"Licence", *number});
  fields.insert(fields.end(), {{"Issued", "2026-01-10"},
                               {"Expires", expires},
                               {"System-Id", "02FC-0000-0001-564D-"},
                               {"Key-Id", *KeyFingerprint(key.PublicKeyPem())}});
  return Format(fields, SignedBy(key, fields));
}

std::string ListOf(const PrivateKey& key, std::vector<Revocation> revoked,
                   std::uint64_t sequence = 3) {
  std::string why;
  const std::optional<std::vector<Field>> fields = RevocationFields(
      "2026-05-20T08:00:00Z", sequence, *KeyFingerprint(key.PublicKeyPem()), revoked, why);
  EXPECT_TRUE(fields) << why;
  const std::string bytes = RevocationSignedBytes(*fields);
  return FormatSigned(kRevocationsBeginLine, kRevocationsEndLine, *fields,
                      key.Sign({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// The vendor's keys: the current one and the one before (both in the
// program's ring), and a stranger's.
struct Vendor {
  PrivateKey current = PrivateKey::Generate();
  PrivateKey old = PrivateKey::Generate();
  PrivateKey stranger = PrivateKey::Generate();
  std::string ring = current.PublicKeyPem() + old.PublicKeyPem();
  std::string refunded = Licensed(current, "L-000007");
  std::string renewed = Licensed(old, "L-000002");
  std::string kept = Licensed(current, "L-000009");
  std::string unnumbered = Licensed(current, std::nullopt);
  std::string refundedExpired = Licensed(current, "L-000007", "2026-02-01");
  std::string forged = Licensed(stranger, "L-000008");
  std::string list = ListOf(current, {{"L-000007", std::nullopt}, {"L-000002", "L-000010"}});
  std::string listByOldKey = ListOf(old, {{"L-000007", std::nullopt}});
  std::string listByStranger = ListOf(stranger, {{"L-000007", std::nullopt}});
  std::string emptyList = ListOf(current, {});
};
const Vendor& Keys() {
  static const Vendor* vendor = new Vendor;
  return *vendor;
}

// `text` with the first `from` after `after` replaced by `to`.
std::string Edited(std::string text, std::string_view from, std::string_view to,
                   std::string_view after = "") {
  const std::size_t at = text.find(from, text.find(after));
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

struct ListCase {
  const char* name;
  std::string Vendor::*licence;
  std::optional<std::string> list;  // nullopt: no list given
  Outcome outcome;
  std::vector<std::string> reason;  // texts the reason holds
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class RevocationCheck : public ::testing::TestWithParam<ListCase> {};

TEST_P(RevocationCheck, GivesItsOutcome) {
  const ListCase& c = GetParam();
  CheckOptions options;
  if (c.list) options.revocations = *c.list;
  int readings = 0;
  const Verdict verdict = Check(Keys().*c.licence, Keys().ring, kProduct, kNow, options, [&] {
    ++readings;
    return ThisMachine();
  });
  EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(c.outcome));
  const std::string reason = Explain(verdict, kNow, options);
  for (const std::string& part : c.reason) {
    EXPECT_NE(reason.find(part), std::string::npos) << part << " in:\n" << reason;
  }
  // Revoked or refused for its list, the machine is not read.
  if (c.outcome != Outcome::kValid) {
    EXPECT_EQ(readings, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RevocationCheck,
    ::testing::Values(
        ListCase{"Refunded", &Vendor::refunded, Keys().list, Outcome::kRevoked,
                 {"L-000007 is on the vendor's revocation list of 2026-05-20T08:00:00Z",
                  "quoting the licence number"}},
        ListCase{"RefundedWithoutTheList", &Vendor::refunded, std::nullopt, Outcome::kValid, {}},
        ListCase{"Superseded", &Vendor::renewed, Keys().list, Outcome::kRevoked,
                 {"superseded by licence L-000010: use that licence instead"}},
        ListCase{"NotOnTheList", &Vendor::kept, Keys().list, Outcome::kValid, {}},
        ListCase{"WithoutANumber", &Vendor::unnumbered, Keys().list, Outcome::kValid, {}},
        ListCase{"EmptyList", &Vendor::refunded, Keys().emptyList, Outcome::kValid, {}},
        // Revoked outranks the terms: it is the vendor's last word on it.
        ListCase{"RevokedAndExpired", &Vendor::refundedExpired, Keys().list, Outcome::kRevoked,
                 {}},
        ListCase{"ListOfTheOldKey", &Vendor::refunded, Keys().listByOldKey, Outcome::kRevoked,
                 {}},
        // A forged licence is refused for its signature, not looked up.
        ListCase{"ForgedLicence", &Vendor::forged, Keys().list, Outcome::kBadSignature, {}},
        // A list that does not hold refuses every licence, this one too.
        ListCase{"NumberEdited", &Vendor::kept, Edited(Keys().list, "L-000007", "L-000070"),
                 Outcome::kTampered, {"revocation list", "signature does not verify"}},
        ListCase{"LineRemoved", &Vendor::kept,
                 Edited(Keys().list, "Revoked: L-000007\n", ""), Outcome::kTampered, {}},
        ListCase{"SignedByAStranger", &Vendor::kept, Keys().listByStranger, Outcome::kTampered,
                 {*KeyFingerprint(Keys().stranger.PublicKeyPem()),
                  "which this program does not hold"}},
        ListCase{"Malformed", &Vendor::kept, Edited(Keys().list, "Sequence: 3", "Sequence: x"),
                 Outcome::kTampered, {"malformed", "Sequence is not a whole number"}},
        ListCase{"Unsigned", &Vendor::kept,
                 Keys().list.substr(0, Keys().list.find("Signature:")) +
                     std::string(kRevocationsEndLine) + "\n",
                 Outcome::kTampered, {"not signed"}},
        ListCase{"EmptyText", &Vendor::kept, std::string(), Outcome::kTampered, {}},
        ListCase{"ALicenceInstead", &Vendor::kept, Keys().kept, Outcome::kTampered, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields of a list checking only its signature: what a program reads
// from a licence it shows is not refused for the list.
TEST(RevocationCheckSignatureOnly, ReadsTheFieldsOfARevokedLicence) {
  CheckOptions options;
  options.signatureOnly = true;
  options.revocations = Keys().list;
  const Verdict verdict = Check(Keys().refunded, Keys().ring, kProduct, kNow, options,
                                [] { return ThisMachine(); });
  EXPECT_EQ(OutcomeName(verdict.outcome), "VALID");
  const std::string edited = Edited(Keys().list, "L-000007", "L-000070");
  options.revocations = edited;  // a view: the text must outlive the check
  EXPECT_EQ(OutcomeName(Check(Keys().refunded, Keys().ring, kProduct, kNow, options,
                              [] { return ThisMachine(); })
                            .outcome),
            "TAMPERED");
}

// Of several licences found, a revoked one is passed over for one that holds.
TEST(RevocationChoice, TakesTheLicenceThatHolds) {
  CheckOptions options;
  options.revocations = Keys().list;
  const std::string_view texts[] = {Keys().refunded, Keys().kept};
  const Chosen chosen = ChooseLicence(texts, Keys().ring, kProduct, kNow, options,
                                      [](FlatReading& reading) {
                                        ASSERT_TRUE(Flatten(ThisMachine(), reading));
                                      });
  EXPECT_EQ(chosen.index, 1u);
  EXPECT_EQ(OutcomeName(chosen.verdict.outcome), "VALID");
}

struct FormCase {
  const char* name;
  const char* from;  // replaced in a well-formed list
  const char* to;
  const char* reason;  // nullptr: still well-formed
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class RevocationForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(RevocationForm, IsReadAsWritten) {
  const FormCase& c = GetParam();
  const std::string text = Edited(Keys().list, c.from, c.to);
  std::string why;
  const std::optional<Revocations> list = ParseRevocations(text, why);
  if (c.reason == nullptr) {
    ASSERT_TRUE(list) << why;
  } else {
    EXPECT_FALSE(list);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RevocationForm,
    ::testing::Values(
        FormCase{"AsWritten", "Sequence", "Sequence", nullptr},
        FormCase{"UnknownFieldIgnored", "Sequence: 3\n", "Sequence: 3\nNote: kept\n", nullptr},
        FormCase{"SequenceZero", "Sequence: 3", "Sequence: 0", "Sequence is not a whole number"},
        FormCase{"SequenceLeadingZero", "Sequence: 3", "Sequence: 03", "Sequence"},
        FormCase{"SequenceTooLarge", "Sequence: 3", "Sequence: 9007199254740992", "Sequence"},
        FormCase{"SequenceTwice", "Sequence: 3\n", "Sequence: 3\nSequence: 4\n",
                 "Sequence appears more than once"},
        FormCase{"NoSequence", "Sequence: 3\n", "", "Sequence is missing"},
        FormCase{"IssuedNoDate", "Issued: 2026-05-20T08:00:00Z", "Issued: May 20th",
                 "Issued is not a date"},
        FormCase{"NoIssued", "Issued: 2026-05-20T08:00:00Z\n", "", "Issued is missing"},
        FormCase{"NoKeyId", "Key-Id: ", "Key-Ids: ", "Key-Id is missing"},
        FormCase{"NoSuccessor", "; superseded by L-000010", "; superseded by ", "Revoked"},
        FormCase{"NoNumber", "Revoked: L-000007", "Revoked: ", "Revoked"},
        FormCase{"BlankLine", "Sequence: 3\n", "Sequence: 3\n\n", "blank line"},
        FormCase{"IndentedLine", "Revoked: L-000007", " Revoked: L-000007", "white space"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RevocationForm, QuotedListsAndTheirEntriesReadBack) {
  std::string quoted;
  for (std::size_t at = 0; at < Keys().list.size();) {
    const std::size_t end = Keys().list.find('\n', at);
    quoted += "> " + Keys().list.substr(at, end - at) + "\r\n";
    at = end + 1;
  }
  std::string why;
  const std::optional<Revocations> list =
      ParseRevocations("Here is the list.\r\n" + quoted + "Regards\r\n", why);
  ASSERT_TRUE(list) << why;
  EXPECT_EQ(list->sequence, 3u);
  EXPECT_EQ(list->issuedText, "2026-05-20T08:00:00Z");
  EXPECT_EQ(list->revoked, (std::vector<Revocation>{{"L-000007", std::nullopt},
                                                    {"L-000002", "L-000010"}}));
  ASSERT_NE(FindRevocation(*list, "L-000002"), nullptr);
  EXPECT_EQ(FindRevocation(*list, "L-00000"), nullptr);
}

// The tool's fields read back exactly, or are refused before signing.
TEST(RevocationFieldsOfTheTool, RefuseNumbersThatWouldNotReadBack) {
  const std::string keyId = *KeyFingerprint(Keys().current.PublicKeyPem());
  const std::vector<std::vector<Revocation>> refused = {
      {{"Q-1; superseded by Q-2", std::nullopt}},
      {{"Q-1", "Q-2; superseded by Q-3"}},
      {{"Q-1 ", std::nullopt}},
      {{"", std::nullopt}},
      {{"Q-1\nRevoked: Q-9", std::nullopt}},
      {{"Q-\x01", std::nullopt}}};
  for (const std::vector<Revocation>& revoked : refused) {
    std::string why;
    EXPECT_FALSE(RevocationFields("2026-05-20", 1, keyId, revoked, why)) << revoked[0].number;
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  const std::vector<Revocation> spaced = {{"Q 2026 1", "Q 2026 2"}};
  const std::optional<std::vector<Field>> fields =
      RevocationFields("2026-05-20", 1, keyId, spaced, why);
  ASSERT_TRUE(fields) << why;
  EXPECT_EQ(fields->back().name, "Key-Id");
}

}  // namespace
}  // namespace sysid::licence
