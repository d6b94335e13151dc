#include "sysid/licence/licence.h"

#include <array>
#include <set>

#include "sysid/licence/calendar.h"
#include "sysid/licence/mailed_block.h"
#include "sysid/id/text.h"

namespace sysid::licence {

namespace {

using calendar::kSecondsPerDay;

constexpr std::string_view kSignatureName = "Signature";
constexpr std::string_view kKeyIdName = "Key-Id";
constexpr std::string_view kKeyIdPrefix = "SHA256:";
// The BEGIN and END lines, as values of this file: handing the header's
// inline variables to a function would make them symbols of the library.
constexpr std::string_view kBegin = kBeginLine;
constexpr std::string_view kEnd = kEndLine;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A C0 control character other than tab, or DEL.
bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

// Whether well-formed UTF-8 `s` holds a C1 control character (U+0080 to
// U+009F: among them CSI, which starts a terminal's escape sequences).
bool HoldsC1Control(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (s[i] == '\xC2' && next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

// The decimal number of `s[at, at + count)`, all digits; nullopt otherwise.
std::optional<unsigned> Number(std::string_view s, std::size_t at, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return value;
}

struct Known {
  std::string_view name;
  bool single;
};
constexpr std::array<Known, 11> kKnown = {{{"Product", true},
                                           {"Licensee", true},
                                           {"Licence", true},
                                           {"Supersedes", true},
                                           {"Issued", true},
                                           {"Not-Before", true},
                                           {"Expires", true},
                                           {"Updates-Until", true},
                                           {"Feature", false},
                                           {"System-Id", false},
                                           {"Key-Id", true}}};

const Known* FindKnown(std::string_view name) {
  for (const Known& known : kKnown) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

// Reads "Name: value" (already without trailing white space); false and
// `why` when it is not a field line.
bool ParseFieldLine(std::string_view line, Field& field, std::string& why) {
  std::size_t colon = 0;
  while (colon < line.size() && IsNameChar(line[colon])) ++colon;
  if (colon == 0 || colon == line.size() || line[colon] != ':') {
    why = "a line is not of the form \"Name: value\"";
    return false;
  }
  std::string_view rest = line.substr(colon + 1);
  if (!rest.empty() && rest.front() != ' ') {
    why = "a field's ':' is not followed by a space";
    return false;
  }
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  field.name = line.substr(0, colon);
  field.value = rest;
  return true;
}

// Fills the typed views of `licence` from its fields; false and `why` when
// a known field is missing, repeated, empty or not a date.
bool ReadKnownFields(Licence& licence, std::string& why) {
  std::set<std::string_view> seen;
  std::optional<std::int64_t> issued;
  for (const Field& field : licence.fields) {
    const Known* known = FindKnown(field.name);
    if (known == nullptr) continue;  // signed, and ignored
    if (known->single && !seen.insert(known->name).second) {
      why = "the field " + field.name + " appears more than once";
      return false;
    }
    if (field.value.empty()) {
      why = "the field " + field.name + " is empty";
      return false;
    }
    const bool isDate = field.name == "Issued" || field.name == "Not-Before" ||
                        field.name == "Expires" || field.name == "Updates-Until";
    std::optional<std::int64_t> time;
    if (isDate) {
      // A plain date of an end is its last second.
      time = ParseDate(field.value, field.name == "Expires" || field.name == "Updates-Until");
      if (!time) {
        why = "the field " + field.name + " is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)";
        return false;
      }
    }
    if (field.name == "Product") licence.product = field.value;
    if (field.name == "Issued") issued = time;
    if (field.name == "Not-Before") licence.notBefore = time;
    if (field.name == "Expires") licence.expires = time;
    if (field.name == "Updates-Until") licence.updatesUntil = time;
    if (field.name == "Feature") licence.features.push_back(field.value);
    if (field.name == "System-Id") licence.systemIds.push_back(field.value);
  }
  if (!seen.contains("Product")) {
    why = "the field Product is missing";
    return false;
  }
  if (!issued) {
    why = "the field Issued is missing";
    return false;
  }
  if (licence.systemIds.empty()) {
    why = "there is no System-Id field";
    return false;
  }
  if (licence.notBefore && licence.expires && *licence.expires < *licence.notBefore) {
    why = "Expires is before Not-Before";
    return false;
  }
  licence.issued = *issued;
  return true;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  const std::size_t at = kBase64Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
#define SYSID_OUTCOME_NAME(id, value, name, text) \
  case Outcome::id: return #name;
    SYSID_LICENCE_OUTCOMES(SYSID_OUTCOME_NAME)
#undef SYSID_OUTCOME_NAME
  }
  return "UNKNOWN";
}

std::string_view OutcomeText(Outcome outcome) {
  switch (outcome) {
#define SYSID_OUTCOME_TEXT(id, value, name, text) \
  case Outcome::id: return text;
    SYSID_LICENCE_OUTCOMES(SYSID_OUTCOME_TEXT)
#undef SYSID_OUTCOME_TEXT
  }
  return "The outcome is unknown.";
}

std::optional<std::int64_t> ParseDate(std::string_view text, bool endOfDay) {
  if (text.size() != 10 && text.size() != 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = Number(text, 0, 4);
  const auto month = Number(text, 5, 2);
  const auto day = Number(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > calendar::DaysInMonth(*year, *month)) {
    return std::nullopt;
  }
  const std::int64_t midnight = calendar::DaysFromCivil({*year, *month, *day}) * kSecondsPerDay;
  if (text.size() == 10) return endOfDay ? midnight + kSecondsPerDay - 1 : midnight;
  if (text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto hour = Number(text, 11, 2);
  const auto minute = Number(text, 14, 2);
  const auto second = Number(text, 17, 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return midnight + *hour * 3600 + *minute * 60 + *second;
}

namespace {

// Makes `why` name line `number` of the text (counted from 1).
std::nullopt_t FailAt(std::size_t number, std::string& why) {
  mail::NameLine(number, why);
  return std::nullopt;
}

// A line that holds nothing but base64: the rest of a wrapped Signature.
bool IsBase64Continuation(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (c != '=' && Base64Value(c) < 0) return false;
  }
  return true;
}

}  // namespace

std::optional<SignedText> ParseSignedText(std::string_view text, std::string_view beginLine,
                                          std::string_view endLine, std::string_view what,
                                          std::size_t maxSize, std::string& why) {
  if (text.size() > maxSize) {
    why = "the text is longer than " + DecimalText(maxSize / 1024) + " KiB, which no " +
          std::string(what) + " is";
    return std::nullopt;
  }
  // A leading byte-order mark, CR line ends and a reply's quoting are taken
  // off here; what is signed is built from the fields below, never from the
  // raw text.
  const std::optional<mail::Block> block = mail::FindBlock(text, beginLine, endLine, what, why);
  if (!block) return std::nullopt;
  const std::string ofThe = " of the " + std::string(what);
  SignedText signedText;
  bool signatureSeen = false;
  std::string signatureText;
  for (std::size_t i = 0; i < block->lines.size(); ++i) {
    const std::string_view line = block->lines[i];
    const std::size_t number = block->firstNumber + i;
    if (signatureSeen) {
      // A Signature value an e-mail program wrapped onto the next lines.
      if (IsBase64Continuation(line)) {
        signatureText.append(line);
        continue;
      }
      why = "a line follows the Signature line";
      return FailAt(number, why);
    }
    if (line.empty()) {
      why = "the " + std::string(what) + " has a blank line";
      return FailAt(number, why);
    }
    if (IsBlank(line.front())) {
      why = "a line" + ofThe + " starts with white space";
      return FailAt(number, why);
    }
    for (char c : line) {
      if (IsControl(c)) {
        why = "a line" + ofThe + " holds a control character";
        return FailAt(number, why);
      }
    }
    if (!IsUtf8(line)) {
      why = "a line" + ofThe + " is not UTF-8";
      return FailAt(number, why);
    }
    if (HoldsC1Control(line)) {
      why = "a line" + ofThe + " holds a control character";
      return FailAt(number, why);
    }
    Field field;
    if (!ParseFieldLine(line, field, why)) return FailAt(number, why);
    if (field.name == kSignatureName) {
      signatureSeen = true;
      signatureText = field.value;
      continue;
    }
    if (field.name == kKeyIdName) {
      if (signedText.keyId) {
        why = "the field Key-Id appears more than once";
        return FailAt(number, why);
      }
      if (!IsKeyId(field.value)) {
        why = "the field Key-Id is not a key's fingerprint (SHA256: and 44 characters of "
              "base64, as 'systemid-licence fingerprint' prints it)";
        return FailAt(number, why);
      }
      signedText.keyId = field.value;
    }
    signedText.signedBytes.append(line);
    signedText.signedBytes.push_back('\n');
    signedText.fields.push_back(std::move(field));
    signedText.fieldLines.push_back(number);
  }
  if (signatureSeen) {
    auto bytes = Base64Decode(signatureText);
    if (bytes && bytes->size() == kSignatureSize) signedText.signature = std::move(bytes);
  }
  return signedText;
}

std::optional<Licence> Parse(std::string_view text, std::string& why) {
  std::optional<SignedText> signedText =
      ParseSignedText(text, kBegin, kEnd, "licence", kMaxLicenceSize, why);
  if (!signedText) return std::nullopt;
  Licence licence;
  static_cast<SignedText&>(licence) = std::move(*signedText);
  if (!ReadKnownFields(licence, why)) return std::nullopt;
  return licence;
}

std::vector<std::string_view> Values(const Licence& licence, std::string_view name) {
  std::vector<std::string_view> values;
  for (const Field& field : licence.fields) {
    if (field.name == name) values.push_back(field.value);
  }
  return values;
}

bool IsKeyId(std::string_view text) {
  // 32 bytes are 43 characters of base64 and one '='; the strict decoding
  // refuses non-zero unused bits, so each digest has one Key-Id.
  if (!text.starts_with(kKeyIdPrefix)) return false;
  const std::string_view digest = text.substr(kKeyIdPrefix.size());
  if (digest.size() != 44) return false;
  const std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(digest);
  return bytes && bytes->size() == 32;
}

Verification VerifyWithRing(const SignedText& licence, std::span<const RingKey> ring,
                            std::string& why, std::string_view what) {
  if (!licence.signature) return Verification::kInvalid;
  const std::span<const std::uint8_t> message(
      reinterpret_cast<const std::uint8_t*>(licence.signedBytes.data()),
      licence.signedBytes.size());
  if (licence.keyId) {
    // The Key-Id picks the key: no other key of the ring is tried.
    for (const RingKey& key : ring) {
      if (key.keyId != *licence.keyId) continue;
      const Verification verified = key.verify(message, *licence.signature);
      if (verified == Verification::kInvalid) {
        why = "the signature does not verify with the key its Key-Id names, " + *licence.keyId;
      }
      return verified;
    }
    why = "the " + std::string(what) + " was signed with the key " + *licence.keyId +
          ", which this program does not hold";
    return Verification::kInvalid;
  }
  for (const RingKey& key : ring) {
    const Verification verified = key.verify(message, *licence.signature);
    if (verified != Verification::kInvalid) return verified;
  }
  return Verification::kInvalid;
}

namespace {

// The form, then the signature by `verified` (of the licence parsed, with a
// reason to give): CheckSignature for one key and for a ring alike.
template <class Verified>
Outcome SignatureOutcome(std::string_view text, Licence& parsed, std::string* why,
                         const Verified& verified) {
  std::string reason;
  std::optional<Licence> licence = Parse(text, reason);
  if (!licence) {
    if (why != nullptr) *why = std::move(reason);
    return Outcome::kMalformed;
  }
  parsed = std::move(*licence);
  if (!parsed.signature) return Outcome::kBadSignature;
  reason.clear();
  const Verification answer = verified(parsed, reason);
  if (answer == Verification::kInvalid && why != nullptr && !reason.empty()) {
    *why = std::move(reason);
  }
  switch (answer) {
    case Verification::kValid: return Outcome::kValid;
    case Verification::kInvalid: return Outcome::kBadSignature;
    case Verification::kFailed: return Outcome::kAdaptersUnreadable;
  }
  return Outcome::kAdaptersUnreadable;
}

// The checks after the signature: the product, the clock and the dates.
Outcome TermsOutcome(const Licence& licence, std::string_view product, std::int64_t now,
                     std::int64_t releaseDate) {
  if (licence.product != TrimRight(product)) return Outcome::kOtherProduct;
  if (now < licence.issued - kClockTolerance) return Outcome::kClockBehind;
  if (licence.notBefore && now < *licence.notBefore) return Outcome::kNotYetValid;
  if (licence.expires && now > *licence.expires) return Outcome::kExpired;
  if (releaseDate != 0 && licence.updatesUntil && releaseDate > *licence.updatesUntil) {
    return Outcome::kUpdatesEnded;
  }
  return Outcome::kValid;
}

}  // namespace

Outcome CheckSignature(std::string_view text, const Verifier& verify, Licence& parsed,
                       std::string* why) {
  if (!verify) return Outcome::kBadKey;
  return SignatureOutcome(text, parsed, why, [&verify](const Licence& licence, std::string&) {
    const auto* message = reinterpret_cast<const std::uint8_t*>(licence.signedBytes.data());
    return verify({message, licence.signedBytes.size()}, *licence.signature);
  });
}

Outcome CheckSignature(std::string_view text, std::span<const RingKey> ring, Licence& parsed,
                       std::string* why) {
  if (ring.empty()) return Outcome::kBadKey;
  return SignatureOutcome(text, parsed, why, [ring](const Licence& licence, std::string& reason) {
    return VerifyWithRing(licence, ring, reason);
  });
}

namespace {

// The signature by `checkSignature` (which fills the licence it parsed),
// then the terms: CheckAllButMachine for one key and for a ring alike.
template <class SignatureCheck>
Outcome AllButMachine(const SignatureCheck& checkSignature, std::string_view product,
                      std::int64_t now, Licence* parsed, std::int64_t releaseDate) {
  Licence licence;
  const Outcome signedOutcome = checkSignature(licence);
  if (parsed != nullptr && signedOutcome != Outcome::kMalformed &&
      signedOutcome != Outcome::kBadKey) {
    *parsed = licence;
  }
  if (signedOutcome != Outcome::kValid) return signedOutcome;
  return TermsOutcome(licence, product, now, releaseDate);
}

}  // namespace

Outcome CheckAllButMachine(std::string_view text, const Verifier& verify,
                           std::string_view product, std::int64_t now, Licence* parsed,
                           std::int64_t releaseDate, std::string* why) {
  return AllButMachine(
      [&](Licence& licence) { return CheckSignature(text, verify, licence, why); }, product, now,
      parsed, releaseDate);
}

Outcome CheckAllButMachine(std::string_view text, std::span<const RingKey> ring,
                           std::string_view product, std::int64_t now, Licence* parsed,
                           std::int64_t releaseDate, std::string* why) {
  return AllButMachine(
      [&](Licence& licence) { return CheckSignature(text, ring, licence, why); }, product, now,
      parsed, releaseDate);
}

bool NamesSystemId(const Licence& licence, std::string_view systemId) {
  for (const std::string& id : licence.systemIds) {
    if (SameSystemId(id, systemId)) return true;
  }
  return false;
}

std::string SignedBytes(const std::vector<Field>& fields) {
  std::string out;
  for (const Field& field : fields) {
    out += field.name;
    out += field.value.empty() ? ":" : ": ";
    out += field.value;
    out += '\n';
  }
  return out;
}

std::string Format(const std::vector<Field>& fields, std::span<const std::uint8_t> signature) {
  return FormatSigned(kBegin, kEnd, fields, signature);
}

std::string FormatSigned(std::string_view beginLine, std::string_view endLine,
                         const std::vector<Field>& fields, std::span<const std::uint8_t> signature) {
  std::string out(beginLine);
  out += '\n';
  out += SignedBytes(fields);
  out += kSignatureName;
  out += ": ";
  out += Base64Encode(signature);
  out += '\n';
  out += endLine;
  out += '\n';
  return out;
}

bool CheckFields(const std::vector<Field>& fields, std::string& why) {
  for (const Field& field : fields) {
    if (field.name == kSignatureName) {
      why = "the Signature field is made when signing";
      return false;
    }
    for (char c : field.name + field.value) {
      if (c == '\r' || c == '\n') {
        why = "the field " + field.name + " holds a line break";
        return false;
      }
    }
  }
  const std::array<std::uint8_t, kSignatureSize> blank{};
  const std::optional<Licence> licence = Parse(Format(fields, blank), why);
  if (!licence) return false;
  if (licence->fields != fields) {
    why = "a field value starts or ends with white space";
    return false;
  }
  return true;
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    out += kBase64Alphabet[(group >> 18) & 0x3F];
    out += kBase64Alphabet[(group >> 12) & 0x3F];
    out += left > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kBase64Alphabet[group & 0x3F] : '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < 4 - padding) {
        value = Base64Value(text[i + j]);
        if (value < 0) return std::nullopt;  // '=' in the middle included
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // The bits the padding leaves unused must be zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::optional<std::string> CanonicalSystemId(std::string_view utf8) {
  const auto digits = SystemIdDigits(utf8);
  if (!digits) return std::nullopt;
  std::string text(TrimSpace(utf8));
  for (char& c : text) c = ToUpper(c);
  std::string canonical = ToUtf8(ApplySeparators(FromUtf8(*digits)));
  if (text == canonical) return canonical;
  if (!canonical.empty() && canonical.back() == '-' &&
      text == std::string_view(canonical).substr(0, canonical.size() - 1)) {
    return canonical;
  }
  return std::nullopt;
}

}  // namespace sysid::licence
