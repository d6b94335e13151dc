// The licence text: parsing, the bytes that are signed, the checks that need
// no machine, and the System Id comparison a licence is matched with. Pure:
// no I/O, no clock and no cryptography here; the signature is checked through
// a callback. The format is described in docs/licence-format.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/licence/outcomes.h"
#include "sysid/crypto/signature.h"  // Verification only: no cryptography here
#include "sysid/machine/reading.h"

namespace sysid::licence {

inline constexpr std::string_view kBeginLine = "-----BEGIN SYSTEMID LICENCE-----";
inline constexpr std::string_view kEndLine = "-----END SYSTEMID LICENCE-----";

// The result of checking a licence. The values are fixed: they are the
// licence tool's exit status and the C library's constants.
enum class Outcome : int {
#define SYSID_OUTCOME_ENUMERATOR(id, value, name, text) id = value,
  SYSID_LICENCE_OUTCOMES(SYSID_OUTCOME_ENUMERATOR)
#undef SYSID_OUTCOME_ENUMERATOR
};

// "VALID", "NOT_THIS_COMPUTER", ...; "UNKNOWN" for a value outside the enum.
std::string_view OutcomeName(Outcome outcome);
// One plain English sentence for people, e.g. "The licence is valid on this
// computer."
std::string_view OutcomeText(Outcome outcome);

struct Field {
  std::string name;
  std::string value;
  friend bool operator==(const Field&, const Field&) = default;
};

// A text the vendor signed, as parsed: field lines between a BEGIN and an
// END line, the last one its Signature (a licence, a revocation list).
struct SignedText {
  std::vector<Field> fields;  // in order, the Signature line excluded
  // The line of each field in the whole text, counted from 1.
  std::vector<std::size_t> fieldLines;
  std::string signedBytes;    // exactly the bytes the signature covers
  // nullopt: no Signature line, or its value is not strict base64 of 64 bytes.
  std::optional<std::vector<std::uint8_t>> signature;
  // The fingerprint of the key that signed it (its Key-Id field, "SHA256:"
  // and the base64 of 32 bytes, as the licence tool's fingerprint command
  // prints it); nullopt: the text does not say (every licence issued
  // before the field was written).
  std::optional<std::string> keyId;
};

// A licence as parsed.
struct Licence : SignedText {
  // Typed views of the known fields. Times are seconds since 1970-01-01 UTC.
  std::string product;
  std::int64_t issued = 0;
  std::optional<std::int64_t> notBefore;  // first second it holds
  std::optional<std::int64_t> expires;    // last second it holds; nullopt: perpetual
  // The last second of the maintenance term: versions released until then
  // are licensed; nullopt: every version.
  std::optional<std::int64_t> updatesUntil;
  std::vector<std::string> systemIds;
  std::vector<std::string> features;
};

// The length of the raw signature (the Signature field's bytes).
using signature::kSignatureSize;

// How far the clock may be behind a licence's (or a revocation list's)
// Issued before it is kClockBehind: time zones, a slow clock.
inline constexpr std::int64_t kClockTolerance = 24 * 60 * 60;

// The longest text that is read as a licence (an e-mail around the block
// included); longer ones are malformed, unread.
inline constexpr std::size_t kMaxLicenceSize = 64 * 1024;

// Parses the first licence block of `text`. Malformed => nullopt and `why`
// set to a short English reason, which names the line (counted from 1 in
// the whole text) when one line is at fault.
std::optional<Licence> Parse(std::string_view text, std::string& why);

// The form a licence and a revocation list share: the first block of
// `text` between `beginLine` and `endLine` (mailed_block.h), at most
// `maxSize` bytes, read as a licence is read (field lines, the Signature
// last and possibly wrapped, at most one Key-Id of the right form), its
// fields not interpreted. `what` names the block in reasons ("licence",
// "revocation list"). Malformed => nullopt and `why`, naming the line.
std::optional<SignedText> ParseSignedText(std::string_view text, std::string_view beginLine,
                                          std::string_view endLine, std::string_view what,
                                          std::size_t maxSize, std::string& why);

// The values of field `name`, in order (views into `licence`).
std::vector<std::string_view> Values(const Licence& licence, std::string_view name);

// Checks the signature of `message`: valid, invalid, or it could not be
// checked (failed).
using Verification = signature::Verification;
using Verifier = std::function<Verification(std::span<const std::uint8_t> message,
                                            std::span<const std::uint8_t> signature)>;

// Whether `text` is a key's fingerprint as a Key-Id gives it: "SHA256:" and
// the standard base64 of 32 bytes (43 characters and one '=').
bool IsKeyId(std::string_view text);

// One key of a key ring: its fingerprint (see IsKeyId) and its verifier.
struct RingKey {
  std::string keyId;
  Verifier verify;
};

// The signature of `signedText` checked with `ring`: with a Key-Id, with the
// ring's key of that fingerprint alone (none: kInvalid, and `why` says which
// key signed it); without one, with each key in turn, kValid with the first
// that verifies it. kFailed as soon as a check could not be made. An empty
// ring verifies nothing. `what` names the text in `why`. Throws
// std::bad_alloc only (for `why`).
Verification VerifyWithRing(const SignedText& signedText, std::span<const RingKey> ring,
                            std::string& why, std::string_view what = "licence");

// Everything but the machine, in this order: the key (an empty `verify`
// gives kBadKey), the form, the signature, the product, the clock (more than
// a day before Issued), Not-Before, Expires, and Updates-Until against
// `releaseDate` (the program's release, seconds since 1970 UTC; 0: not
// checked). A signature that could not be
// checked (kFailed: memory ran out, or the library failed) gives
// kAdaptersUnreadable, the outcome for "could not be checked here", never
// kBadSignature. kValid means "now check the machine". `now` is seconds
// since 1970 UTC. `parsed` receives the licence whenever it could be parsed.
// The first of these alone: the key, the form and the signature. kValid
// means the signature holds; `parsed` receives the licence whenever it could
// be parsed.
Outcome CheckSignature(std::string_view text, const Verifier& verify, Licence& parsed,
                       std::string* why = nullptr);
Outcome CheckAllButMachine(std::string_view text, const Verifier& verify,
                           std::string_view product, std::int64_t now,
                           Licence* parsed = nullptr, std::int64_t releaseDate = 0,
                           std::string* why = nullptr);
// The same with a key ring (VerifyWithRing): an empty ring gives kBadKey;
// with kBadSignature `why` says why when the Key-Id tells (a key the ring
// lacks, or the key it names refused the signature).
Outcome CheckSignature(std::string_view text, std::span<const RingKey> ring, Licence& parsed,
                       std::string* why = nullptr);
Outcome CheckAllButMachine(std::string_view text, std::span<const RingKey> ring,
                           std::string_view product, std::int64_t now,
                           Licence* parsed = nullptr, std::int64_t releaseDate = 0,
                           std::string* why = nullptr);

// True when one of the licence's System-Id values is the same System Id as
// `systemId` (see SameSystemId).
bool NamesSystemId(const Licence& licence, std::string_view systemId);

// A date, "YYYY-MM-DD" (UTC) or "YYYY-MM-DDTHH:MM:SSZ", as seconds since 1970
// UTC. A plain date is its first second, or with `endOfDay` its last one
// (23:59:59); `endOfDay` does not change a date with a time.
std::optional<std::int64_t> ParseDate(std::string_view text, bool endOfDay);

// For issuing. The bytes to sign for `fields` in order (Signature excluded),
// and the whole licence with its Signature line.
std::string SignedBytes(const std::vector<Field>& fields);
std::string Format(const std::vector<Field>& fields, std::span<const std::uint8_t> signature);
// The same between `beginLine` and `endLine` (a revocation list).
std::string FormatSigned(std::string_view beginLine, std::string_view endLine,
                         const std::vector<Field>& fields, std::span<const std::uint8_t> signature);
// True when `fields` make a well-formed licence that reads back exactly as
// given (so no value with a line break, a control character or white space
// at either end); otherwise false and `why`.
bool CheckFields(const std::vector<Field>& fields, std::string& why);

// Standard base64 with padding. Decoding is strict: any character outside
// the alphabet (white space included), wrong padding or non-zero unused
// bits => nullopt.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

// Ids are compared by their digits (see sysid/id/system_id.h).
using ::sysid::SameSystemId;
using ::sysid::SystemIdDigits;
// The System Id as the program shows it, for a text that is grouped so
// (letter case and white space around aside), its trailing '-' possibly
// lost; nullopt otherwise.
std::optional<std::string> CanonicalSystemId(std::string_view utf8);

}  // namespace sysid::licence
