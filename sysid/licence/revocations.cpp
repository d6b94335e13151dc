#include "sysid/licence/revocations.h"

#include <algorithm>
#include <array>

#include "sysid/id/text.h"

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

// "NUMBER" or "NUMBER; superseded by NUMBER"; nullopt for an empty number,
// or a "; superseded by" without one number after it.
std::optional<Revocation> RevocationOf(std::string_view value) {
  constexpr std::string_view kMark = kSupersededBy.substr(0, kSupersededBy.size() - 1);
  Revocation revocation;
  const std::size_t at = value.find(kMark);
  revocation.number = value.substr(0, at);
  if (at != std::string_view::npos) {
    const std::string_view rest = value.substr(at);
    if (!rest.starts_with(kSupersededBy) || rest.size() == kSupersededBy.size() ||
        rest.find(kMark, kMark.size()) != std::string_view::npos) {
      return std::nullopt;
    }
    revocation.supersededBy = std::string(rest.substr(kSupersededBy.size()));
  }
  if (revocation.number.empty()) return std::nullopt;
  return revocation;
}

// The fields of a list read into `list`; false and `why` when one is
// missing, repeated or not of its form.
bool ReadListFields(Revocations& list, std::string& why) {
  bool issuedSeen = false;
  bool sequenceSeen = false;
  for (const Field& field : list.fields) {
    const bool isIssued = field.name == "Issued";
    const bool isSequence = field.name == "Sequence";
    if ((isIssued && issuedSeen) || (isSequence && sequenceSeen)) {
      why = "the field " + field.name + " appears more than once";
      return false;
    }
    if (isIssued) {
      issuedSeen = true;
      const std::optional<std::int64_t> issued = ParseDate(field.value, false);
      if (!issued) {
        why = "the field Issued is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)";
        return false;
      }
      list.issued = *issued;
      list.issuedText = field.value;
    } else if (isSequence) {
      sequenceSeen = true;
      const std::optional<std::uint64_t> sequence = SequenceOf(field.value);
      if (!sequence) {
        why = "the field Sequence is not a whole number from 1";
        return false;
      }
      list.sequence = *sequence;
    } else if (field.name == "Revoked") {
      std::optional<Revocation> revocation = RevocationOf(field.value);
      if (!revocation) {
        why = "a Revoked field is not a licence number, or \"NUMBER; superseded by NUMBER\"";
        return false;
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
    constexpr std::string_view kMark = kSupersededBy.substr(0, kSupersededBy.size() - 1);
    const bool ambiguous =
        revocation.number.find(kMark) != std::string::npos ||
        (revocation.supersededBy && revocation.supersededBy->find(kMark) != std::string::npos);
    if (ambiguous) {
      why = "the licence number " + EscapedForTerminal(revocation.number) +
            " cannot be listed: it holds \"; superseded by\"";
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
