// The vendor's revocation list: the licence numbers that no longer hold
// (refunded, or superseded by a renewal or a transfer), signed like a
// licence and carried the same e-mail-safe way. Pure: no I/O, no clock and
// no cryptography here; the signature is checked with a key ring. The
// format is described in docs/licence-format.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/licence/licence.h"

namespace sysid::licence {

inline constexpr std::string_view kRevocationsBeginLine = "-----BEGIN SYSTEMID REVOCATIONS-----";
inline constexpr std::string_view kRevocationsEndLine = "-----END SYSTEMID REVOCATIONS-----";

// The longest text that is read as a revocation list: some 50,000 numbers.
inline constexpr std::size_t kMaxRevocationsSize = 1024 * 1024;

// What a Revoked line says: the licence number, and the number of the
// licence that superseded it, when a renewal or a transfer did
// ("Revoked: L-000001; superseded by L-000002").
struct Revocation {
  std::string number;
  std::optional<std::string> supersededBy;
  friend bool operator==(const Revocation&, const Revocation&) = default;
};

struct Revocations : SignedText {
  std::int64_t issued = 0;     // seconds since 1970 UTC
  std::string issuedText;      // the Issued field as written
  std::uint64_t sequence = 0;  // one more than the list before it
  std::vector<Revocation> revoked;  // in the list's order
};

// Parses the first revocation list of `text` (at most kMaxRevocationsSize
// bytes). Malformed => nullopt and `why` (naming the line when one is at
// fault): a form a licence would not have, no Issued, Sequence or Key-Id
// or one of them twice, an Issued that is no date, a Sequence that is not
// a whole number from 1, a Revoked value that is not NUMBER or "NUMBER;
// superseded by NUMBER" (a number is not empty, holds no ';' and no white
// space at either end). The list's signed bytes are its BEGIN line and
// LF, then its field lines as a licence's: a licence, whose signed bytes
// never start so, can never pass for a list, nor a list for a licence.
// A list's Issued is checked against the clock (Check): a list issued
// more than a day after the clock's today is kClockBehind, as a licence
// is, so that a clock set back cannot bring back a licence that expired.
std::optional<Revocations> ParseRevocations(std::string_view text, std::string& why);

// The list `revocations` on the list `text` signed with the ring: parsed
// and verified with the ring's key its Key-Id names. kValid with the list
// in `list`; kInvalid with `why` when it is malformed, names a key the ring
// lacks, or its signature does not verify; kFailed when a check could not
// be made. Throws std::bad_alloc only.
Verification VerifyRevocations(std::string_view text, std::span<const RingKey> ring,
                               Revocations& list, std::string& why);

// The entry of `list` for the licence number `number` (compared byte for
// byte), or nullptr.
const Revocation* FindRevocation(const Revocations& list, std::string_view number);

// The bytes a list of `fields` is signed over (see ParseRevocations).
std::string RevocationSignedBytes(const std::vector<Field>& fields);

// For the vendor's tool: the fields of a list issued at `issued` (a date
// as a licence writes it), numbered `sequence`, signed by the key `keyId`,
// with `revoked` in order, checked to read back exactly as given; format
// them with FormatSigned between kRevocationsBeginLine and
// kRevocationsEndLine. nullopt and `why` when they would not (a number
// empty, with a line break, a control character or white space at an end,
// or holding a ';').
std::optional<std::vector<Field>> RevocationFields(std::string_view issued,
                                                   std::uint64_t sequence,
                                                   std::string_view keyId,
                                                   std::span<const Revocation> revoked,
                                                   std::string& why);

}  // namespace sysid::licence
