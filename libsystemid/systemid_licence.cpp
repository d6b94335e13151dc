// The licence functions of the System Id library: a licence signed by the
// vendor's sales team is checked offline, against one reading of this
// machine.
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "libsystemid/reading.h"
#include "libsystemid/systemid.h"
#include "sysid/licence.h"
#include "sysid/licence_check.h"
#include "sysid/platform.h"
#include "sysid/signature.h"
#include "sysid/text.h"

namespace {

using sysid::licence::Outcome;

static_assert(SYSTEMID_LICENCE_VALID == static_cast<int>(Outcome::kValid));
static_assert(SYSTEMID_LICENCE_NOT_THIS_COMPUTER == static_cast<int>(Outcome::kNotThisComputer));
static_assert(SYSTEMID_LICENCE_EXPIRED == static_cast<int>(Outcome::kExpired));
static_assert(SYSTEMID_LICENCE_NOT_YET_VALID == static_cast<int>(Outcome::kNotYetValid));
static_assert(SYSTEMID_LICENCE_OTHER_PRODUCT == static_cast<int>(Outcome::kOtherProduct));
static_assert(SYSTEMID_LICENCE_BAD_SIGNATURE == static_cast<int>(Outcome::kBadSignature));
static_assert(SYSTEMID_LICENCE_MALFORMED == static_cast<int>(Outcome::kMalformed));
static_assert(SYSTEMID_LICENCE_BAD_KEY == static_cast<int>(Outcome::kBadKey));
static_assert(SYSTEMID_LICENCE_ADAPTERS_UNREADABLE ==
              static_cast<int>(Outcome::kAdaptersUnreadable));
static_assert(SYSTEMID_LICENCE_UNTRUSTED_MACHINE == static_cast<int>(Outcome::kUntrustedMachine));
static_assert(SYSTEMID_LICENCE_CLOCK_BEHIND == static_cast<int>(Outcome::kClockBehind));
static_assert(SYSTEMID_LICENCE_TAMPERED == static_cast<int>(Outcome::kTampered));
static_assert(SYSTEMID_LICENCE_UNKNOWN_FLAGS == static_cast<int>(Outcome::kUnknownFlags));
static_assert(SYSTEMID_LICENCE_MAX_SIZE == sysid::licence::kMaxLicenceSize);

constexpr unsigned kKnownFlags = SYSTEMID_LICENCE_ANY_SOURCE | SYSTEMID_LICENCE_ALLOW_NAME_ONLY;

// The licence text, at most one byte over the longest that is read: a
// longer one is malformed without being read to its end.
std::string_view LicenceText(const char* licence) {
  return {licence, ::strnlen(licence, SYSTEMID_LICENCE_MAX_SIZE + 1)};
}

}  // namespace

extern "C" {

int systemid_licence_check(const char* licence, const char* public_key_pem, const char* product,
                           int64_t now, unsigned flags) {
  if ((flags & ~kKnownFlags) != 0) return SYSTEMID_LICENCE_UNKNOWN_FLAGS;
  try {
    if (public_key_pem == nullptr) return SYSTEMID_LICENCE_BAD_KEY;
    if (licence == nullptr) {
      // The key is still checked first.
      switch (sysid::licence::ReadPlatformKey(public_key_pem).status) {
        case sysid::licence::KeyVerifier::Status::kRead: return SYSTEMID_LICENCE_MALFORMED;
        case sysid::licence::KeyVerifier::Status::kNotAKey: return SYSTEMID_LICENCE_BAD_KEY;
        case sysid::licence::KeyVerifier::Status::kFailed:
          return SYSTEMID_LICENCE_ADAPTERS_UNREADABLE;
      }
    }
    if (now == SYSTEMID_NOW) now = sysid::SystemClockNow();
    const sysid::licence::CheckOptions options{
        .anySource = (flags & SYSTEMID_LICENCE_ANY_SOURCE) != 0,
        .allowNameOnly = (flags & SYSTEMID_LICENCE_ALLOW_NAME_ONLY) != 0};
    const sysid::licence::Verdict verdict =
        sysid::licence::Check(LicenceText(licence), public_key_pem,
                              product == nullptr ? "" : product, now, options,
                              sysid::capi::ReadThisMachine);
    return static_cast<int>(verdict.outcome);
  } catch (...) {
    // Only memory can run out here; the licence could not be checked on this
    // computer, which is never "valid", "another computer" or "altered".
    return SYSTEMID_LICENCE_ADAPTERS_UNREADABLE;
  }
}

int64_t systemid_licence_field(const char* licence, const char* public_key_pem, const char* name,
                               int64_t index, char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  if (size > 0) buffer[0] = '\0';
  try {
    if (public_key_pem == nullptr || licence == nullptr) return -3;
    sysid::licence::Licence parsed;
    switch (sysid::licence::VerifySigned(LicenceText(licence), public_key_pem, parsed)) {
      case sysid::licence::Signed::kVerified: break;
      case sysid::licence::Signed::kRefused:
        return -3;  // a program never reads a field of an unverified licence
      case sysid::licence::Signed::kFailed: return -2;
    }
    if (name == nullptr || index < 0) return -1;
    const std::vector<std::string_view> values = sysid::licence::Values(parsed, name);
    if (static_cast<uint64_t>(index) >= values.size()) return -1;
    return sysid::capi::CopyOut(values[static_cast<std::size_t>(index)], buffer, size);
  } catch (...) {
    return -2;
  }
}

#ifdef SYSTEMID_SYMBOL_VERSIONS
// The check under its 1.1 version, for programs linked before 1.2
// (systemid.map): the very same check.
__attribute__((visibility("default"), symver("systemid_licence_check@SYSTEMID_1.1"))) int
systemid_licence_check_1_1(const char* licence, const char* public_key_pem, const char* product,
                           int64_t now, unsigned flags) {
  return systemid_licence_check(licence, public_key_pem, product, now, flags);
}
#endif

const char* systemid_licence_outcome_text(int outcome) {
  // Every text is a literal, so its view ends in a NUL.
  return sysid::licence::OutcomeText(static_cast<Outcome>(outcome)).data();
}

}  // extern "C"
