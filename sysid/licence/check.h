// A signed licence checked against one reading of this machine: what the
// library and the licence tool both answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/licence/licence.h"
#include "sysid/licence/revocations.h"
#include "sysid/machine/reading.h"

namespace sysid::licence {

// A verifier for one public key, or why there is none.
struct KeyVerifier {
  enum class Status {
    kRead,     // `verify` checks signatures with the key
    kNotAKey,  // the text is not one P-256 public key
    kFailed,   // it could not be read: memory ran out, or the library failed
  };
  Status status = Status::kNotAKey;
  Verifier verify;
};

// Reads a public key given as PEM text into a verifier. Never throws.
using KeyReader = std::function<KeyVerifier(std::string_view publicKeyPem)>;

// The platform's: signature::PublicKey (mbed TLS inside on Linux, CNG on
// Windows).
KeyVerifier ReadPlatformKey(std::string_view publicKeyPem);

// The most keys a key ring holds: a program ships its current key and the
// few it used before, and a longer text is no ring but a mistake.
inline constexpr std::size_t kMaxRingKeys = 16;

// The fingerprint of the public key in `publicKeyPem` (one PEM block):
// "SHA256:" and the base64 of the SHA-256 digest of its DER
// SubjectPublicKeyInfo, made by mbed TLS: what `systemid-licence
// fingerprint` prints and a licence's Key-Id gives. std::nullopt when the
// text is not one P-256 public key. Throws std::bad_alloc, or
// signature::SignatureError when the digest could not be made.
std::optional<std::string> KeyFingerprint(std::string_view publicKeyPem);

// The public keys a program checks licences with: one or more PEM "PUBLIC
// KEY" blocks in one text, white space around and between them and nothing
// else, each read by `readKey`, with its fingerprint.
struct KeyRing {
  enum class Status {
    kRead,     // `keys` holds one key for each block, in order
    kNotAKey,  // no key, more than kMaxRingKeys, or a block that is not a
               // P-256 public key: `why` says which
    kFailed,   // a key could not be read: memory ran out, or the library failed
  };
  Status status = Status::kNotAKey;
  std::vector<RingKey> keys;
  std::string why;
};
// Never throws.
KeyRing ReadKeyRing(std::string_view publicKeysPem, const KeyReader& readKey = ReadPlatformKey);

// The verifier's known-answer test. Built in are a P-256 public key, a
// message and its signature, made once with the openssl command. kPassed
// when `readKey` reads the key and its verifier accepts the signature and
// refuses the same signature with one bit changed; kWrong when it answers
// either wrongly or refuses the key (something stands in for the verifier,
// or it is broken); kFailed when the test could not be run (memory ran out,
// or the library failed). Never throws.
enum class SelfTest { kPassed, kWrong, kFailed };
SelfTest RunSelfTest(const KeyReader& readKey);
// RunSelfTest of `readKey`, run once for the process when it is
// ReadPlatformKey: its first answer that is not kFailed is kept, and every
// later call gives it without verifying again (thread-safe). Any other
// reader (the tests' fakes) is tested on every call.
SelfTest SelfTestOf(const KeyReader& readKey);
// How many times the platform's self-test has run in this process.
std::uint64_t PlatformSelfTestRuns() noexcept;

struct Verdict {
  Outcome outcome = Outcome::kMalformed;
  // With kMalformed: why, naming the line at fault; with kBadKey: which key
  // of the ring; with kBadSignature, when its Key-Id tells: the key it
  // names is not in the ring, or refused the signature.
  std::string why;
  // Whether the licence's signature verified with the key and the verifier
  // passed its self-test: only then may its fields be shown.
  bool verified = false;
  // Whenever the licence could be parsed.
  std::optional<Licence> licence;
  // The reading of the machine, when the checks got that far.
  std::optional<FlatReading> reading;
  // With kValid: which of the licence's System-Id values matched (an index
  // into licence->systemIds) and which entry of the reading gave it.
  std::size_t matchedId = 0;
  std::int64_t matchedEntry = -1;
  // With kNotThisComputer: a System-Id of the licence is this computer's
  // entry 0 (the computer name alone), which counts only when allowed.
  bool nameOnlyMatched = false;
  // With kRevoked: the list's entry for the licence; with kRevoked, or
  // kClockBehind for the list (the clock more than a day before the list's
  // Issued): the list's Issued as written.
  std::optional<Revocation> revocation;
  std::string revocationsIssued;
  bool listAhead = false;  // kClockBehind for the list, not the licence
};

struct CheckOptions {
  // Accept a reading that did not come from the operating system itself.
  bool anySource = false;
  // Accept a match on entry 0 alone: the computer name, which any computer
  // can be given.
  bool allowNameOnly = false;
  // The program's release, seconds since 1970 UTC, checked against the
  // licence's Updates-Until; 0: not checked.
  std::int64_t releaseDate = 0;
  // Stop after the signature and the verifier's self-test: the product, the
  // clock, the dates and the machine are not checked, and kValid means only
  // that the signature holds (the licence's fields may be read).
  bool signatureOnly = false;
  // The program asked for something this check does not know (a flag, or
  // options of a newer interface): kUnknownFlags, before anything is read.
  bool unknownFlags = false;
  // The vendor's revocation list (revocations.h) as the program holds it;
  // nullopt: none. A list that is malformed or does not verify with the key
  // ring gives kTampered, whatever the licence (the program is never told
  // less than the vendor shipped); a licence whose number it names gives
  // kRevoked once its signature holds.
  std::optional<std::string_view> revocations;
};

// What a person is told about `verdict`, checked at `now`: UTF-8 lines,
// each ended by a newline. The outcome's sentence, then the specifics (for
// kMalformed the reason; for the dates the dates, an end with its time of
// day when it has one; for kNotThisComputer the licence's Ids and this
// computer's, and a note when an adapter of the licence is here under
// another computer name; for an unreadable machine the cause; for an
// untrusted one what showed it, Wine, a user namespace or the files mounted
// over the system's own, and where to run the program instead), then the
// next step: for kExpired and kUpdatesEnded a renewal, quoting the
// licence's number; otherwise, whenever this computer could be read, what
// to send to the vendor's sales team: its adapters' Ids (never for
// kUntrustedMachine, whose Ids would be made up). Text from the licence
// and paths are escaped (EscapedForTerminal, EscapedPathForTerminal).
// Throws std::bad_alloc only.
std::string Explain(const Verdict& verdict, std::int64_t now, const CheckOptions& options);

// Checks `text` with the key ring `publicKeyPem` (ReadKeyRing: one or more
// public keys; a licence with a Key-Id is verified with the ring's key of
// that fingerprint alone, one without with each key in turn), for `product`, at `now`
// (seconds since 1970 UTC): key, form, signature, product, clock and dates,
// then the machine, which `readMachine` reads once, only when everything
// else holds. Without `options.anySource` a reading that did not come from
// the operating system itself is kUntrustedMachine. The licence's Ids are
// matched against the adapters' entries first; entry 0 alone counts only
// with `options.allowNameOnly`.
//
// Whenever the licence's signature verified, the verifier's self-test
// (SelfTestOf: once for the process) has passed before any outcome that
// rests on it is given: when the verifier answers it wrongly the outcome is
// kTampered. A key, signature or self-test that could
// not be checked (memory ran out, or the library failed) gives
// kAdaptersUnreadable, never kBadKey or kBadSignature; `reading` is then
// empty. The reading and the matching allocate nothing that could throw
// (running short there is kAdaptersUnreadable); the licence's own text is
// parsed into standard strings, and running short there throws
// std::bad_alloc, nothing else.
using MachineReader = std::function<void(FlatReading& reading)>;
Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options, const MachineReader& readMachine,
              const KeyReader& readKey = ReadPlatformKey);
// The same, with a machine read as a SystemSource gives it.
Verdict Check(std::string_view text, std::string_view publicKeyPem, std::string_view product,
              std::int64_t now, const CheckOptions& options,
              const std::function<MachineReading()>& readMachine,
              const KeyReader& readKey = ReadPlatformKey);

// The licence a program runs by, among the candidate `texts` found for it
// in order of preference (the places systemid_licence_load looks in), each
// checked as Check does, all against one reading of the machine:
// `readMachine` is called at most once, by the first check that gets to the
// machine or else for the reason of the one taken. Taken is the first
// kValid; else the first that could not be checked for want of memory
// (kAdaptersUnreadable, but not for a machine whose reading failed of
// itself: that licence might have held); else the first. Unless kValid,
// the verdict taken holds the reading too, so that its reason can say what
// to send to the sales team; when that reading ran short of resources the
// outcome is kAdaptersUnreadable. `texts` must not be empty. The reading
// allocates nothing that could throw; parsing the licences throws
// std::bad_alloc only.
struct Chosen {
  std::size_t index = 0;  // into `texts`
  Verdict verdict;
  // The outcome of each text checked, in order: every one, or up to the
  // first kValid; the one taken as its verdict gives it.
  std::vector<Outcome> outcomes;
};
Chosen ChooseLicence(std::span<const std::string_view> texts, std::string_view publicKeyPem,
                     std::string_view product, std::int64_t now, const CheckOptions& options,
                     const MachineReader& readMachine, const KeyReader& readKey = ReadPlatformKey);

// Whether the licence in `text` may be read: it parses, its signature
// verifies with `publicKeyPem` and the verifier passed its self-test. With
// kVerified the licence is in `licence`; kRefused when the key, the form or
// the signature does not hold, or the verifier failed its self-test;
// kFailed when memory ran out or the library failed: Check with
// `signatureOnly`. Throws std::bad_alloc only.
enum class Signed { kVerified, kRefused, kFailed };
Signed VerifySigned(std::string_view text, std::string_view publicKeyPem, Licence& licence,
                    const KeyReader& readKey = ReadPlatformKey);

}  // namespace sysid::licence
