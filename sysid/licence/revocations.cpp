#include "sysid/licence/revocations.h"

#include <algorithm>
#include <array>

#include "sysid/id/text.h"
#include "sysid/licence/mailed_block.h"

namespace sysid::licence {

namespace {

constexpr std::string_view kBegin = kRevocationsBeginLine;
constexpr std::string_view kEnd = kRevocationsEndLine;
constexpr std::string_view kWhat = "revocation list";
constexpr std::string_view kSupersededBy = "; superseded by ";

// The largest Sequence read: 2^53 - 1, exact in every language's numbers.
constexpr std::uint64_t kMaxSequence = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> SequenceOf(std::string_view text) {
  if (text.empty() || text.size() > 16 || text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kMaxSequence) return std::nullopt;
  return value;
}

// Whether `number` may stand in a Revoked value: not empty, no ';' (which
// only the "; superseded by " between two numbers holds), no white space
// at either end (which no licence's number has).
bool IsListedNumber(std::string_view number) {
  return !number.empty() && number.find(';') == std::string_view::npos &&
         !IsBlank(number.front()) && !IsBlank(number.back());
}

// "NUMBER" or "NUMBER; superseded by NUMBER"; nullopt for anything else.
std::optional<Revocation> RevocationOf(std::string_view value) {
  Revocation revocation;
  const std::size_t at = value.find(';');
  revocation.number = value.substr(0, at);
  if (at != std::string_view::npos) {
    const std::string_view rest = value.substr(at);
    if (!rest.starts_with(kSupersededBy)) return std::nullopt;
    revocation.supersededBy = std::string(rest.substr(kSupersededBy.size()));
    if (!IsListedNumber(*revocation.supersededBy)) return std::nullopt;
  }
  if (!IsListedNumber(revocation.number)) return std::nullopt;
  return revocation;
}

// The fields of a list read into `list`; false and `why` when one is
// missing, repeated or not of its form.
bool ReadListFields(Revocations& list, std::string& why) {
  bool issuedSeen = false;
  bool sequenceSeen = false;
  for (std::size_t i = 0; i < list.fields.size(); ++i) {
    const Field& field = list.fields[i];
    const auto fail = [&](std::string reason) {
      why = std::move(reason);
      mail::NameLine(list.fieldLines[i], why);
      return false;
    };
    const bool isIssued = field.name == "Issued";
    const bool isSequence = field.name == "Sequence";
    if ((isIssued && issuedSeen) || (isSequence && sequenceSeen)) {
      return fail("the field " + field.name + " appears more than once");
    }
    if (isIssued) {
      issuedSeen = true;
      const std::optional<std::int64_t> issued = ParseDate(field.value, false);
      if (!issued) {
        return fail("the field Issued is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)");
      }
      list.issued = *issued;
      list.issuedText = field.value;
    } else if (isSequence) {
      sequenceSeen = true;
      const std::optional<std::uint64_t> sequence = SequenceOf(field.value);
      if (!sequence) return fail("the field Sequence is not a whole number from 1");
      list.sequence = *sequence;
    } else if (field.name == "Revoked") {
      std::optional<Revocation> revocation = RevocationOf(field.value);
      if (!revocation) {
        return fail("a Revoked field is not a licence number, or \"NUMBER; superseded by "
                    "NUMBER\" (no ';' in a number, no white space at its ends)");
      }
      list.revoked.push_back(std::move(*revocation));
    }
    // Any other field is signed, and ignored: later versions may add some.
  }
  if (!issuedSeen) why = "the field Issued is missing";
  else if (!sequenceSeen) why = "the field Sequence is missing";
  else if (!list.keyId) why = "the field Key-Id is missing";
  else return true;
  return false;
}

}  // namespace

std::optional<Revocations> ParseRevocations(std::string_view text, std::string& why) {
  std::optional<SignedText> signedText =
      ParseSignedText(text, kBegin, kEnd, kWhat, kMaxRevocationsSize, why);
  if (!signedText) return std::nullopt;
  Revocations list;
  static_cast<SignedText&>(list) = std::move(*signedText);
  if (!ReadListFields(list, why)) return std::nullopt;
  // The BEGIN line is signed too: it is what tells a list from a licence.
  list.signedBytes.insert(0, std::string(kBegin) + '\n');
  return list;
}

Verification VerifyRevocations(std::string_view text, std::span<const RingKey> ring,
                               Revocations& list, std::string& why) {
  std::string reason;
  std::optional<Revocations> parsed = ParseRevocations(text, reason);
  if (!parsed) {
    why = "the revocation list is malformed: " + reason;
    return Verification::kInvalid;
  }
  if (!parsed->signature) {
    why = "the revocation list is not signed";
    return Verification::kInvalid;
  }
  // A list always names its key, so the ring's key of that Key-Id alone
  // can verify it.
  reason.clear();
  const Verification verified = VerifyWithRing(*parsed, ring, reason, kWhat);
  if (verified == Verification::kInvalid) {
    why = reason.empty() ? "the revocation list's signature does not verify" : reason;
  }
  if (verified == Verification::kValid) list = std::move(*parsed);
  return verified;
}

std::string RevocationSignedBytes(const std::vector<Field>& fields) {
  return std::string(kBegin) + '\n' + SignedBytes(fields);
}

const Revocation* FindRevocation(const Revocations& list, std::string_view number) {
  for (const Revocation& revocation : list.revoked) {
    if (revocation.number == number) return &revocation;
  }
  return nullptr;
}

std::optional<std::vector<Field>> RevocationFields(std::string_view issued,
                                                   std::uint64_t sequence,
                                                   std::string_view keyId,
                                                   std::span<const Revocation> revoked,
                                                   std::string& why) {
  std::vector<Field> fields;
  fields.reserve(revoked.size() + 3);
  fields.push_back({"Issued", std::string(issued)});
  fields.push_back({"Sequence", DecimalText(static_cast<unsigned long long>(sequence))});
  for (const Revocation& revocation : revoked) {
    // A number that held "; superseded by " would read back as another pair.
    // A ';' stands only between a number and its successor.
    const std::string& held =
        revocation.supersededBy && revocation.supersededBy->find(';') != std::string::npos
            ? *revocation.supersededBy
            : revocation.number;
    if (held.find(';') != std::string::npos) {
      why = "the licence number " + EscapedForTerminal(held) + " cannot be listed: it holds a ';'";
      return std::nullopt;
    }
    std::string value = revocation.number;
    if (revocation.supersededBy) {
      value += kSupersededBy;
      value += *revocation.supersededBy;
    }
    fields.push_back({"Revoked", std::move(value)});
  }
  // Last, just before the Signature, as in a licence.
  fields.push_back({"Key-Id", std::string(keyId)});
  for (const Field& field : fields) {
    for (char c : field.value) {
      if (c == '\r' || c == '\n') {
        why = "the field " + field.name + " would hold a line break";
        return std::nullopt;
      }
    }
  }
  const std::array<std::uint8_t, kSignatureSize> blank{};
  const std::optional<Revocations> list =
      ParseRevocations(FormatSigned(kBegin, kEnd, fields, blank), why);
  if (!list) return std::nullopt;
  if (list->fields != fields || list->revoked.size() != revoked.size() ||
      !std::equal(revoked.begin(), revoked.end(), list->revoked.begin())) {
    why = "a licence number starts or ends with white space";
    return std::nullopt;
  }
  return fields;
}

}  // namespace sysid::licence
