// The licence functions of the System Id library: a licence signed by the
// vendor's sales team is checked offline, against one reading of this
// machine.
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "libsystemid/licence_files.h"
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
static_assert(SYSTEMID_LICENCE_UPDATES_ENDED == static_cast<int>(Outcome::kUpdatesEnded));
static_assert(SYSTEMID_LICENCE_NOT_FOUND == static_cast<int>(Outcome::kNotFound));
static_assert(SYSTEMID_LICENCE_UNKNOWN_FLAGS == static_cast<int>(Outcome::kUnknownFlags));
static_assert(SYSTEMID_LICENCE_MAX_SIZE == sysid::licence::kMaxLicenceSize);

constexpr unsigned kKnownFlags = SYSTEMID_LICENCE_ANY_SOURCE | SYSTEMID_LICENCE_ALLOW_NAME_ONLY;

// The licence text, at most one byte over the longest that is read: a
// longer one is malformed without being read to its end.
std::string_view LicenceText(const char* licence) {
  return {licence, ::strnlen(licence, SYSTEMID_LICENCE_MAX_SIZE + 1)};
}

// What the program asked for, read from its options struct.
struct Asked {
  bool known = true;  // false: a size or a flag this library does not know
  std::string product;
  std::int64_t now = SYSTEMID_NOW;
  sysid::licence::CheckOptions check;
};

Asked AskedBy(const systemid_licence_options* options) {
  Asked asked;
  if (options == nullptr) {
    asked.now = sysid::SystemClockNow();
    return asked;
  }
  if (options->size < sizeof(systemid_licence_options)) {
    asked.known = false;
    return asked;
  }
  // A newer header's struct: what this library does not know must be zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(options);
  for (std::size_t i = sizeof(systemid_licence_options); i < options->size; ++i) {
    if (bytes[i] != 0) asked.known = false;
  }
  if ((options->flags & ~kKnownFlags) != 0) asked.known = false;
  asked.product = options->product == nullptr ? "" : options->product;
  asked.now = options->now == SYSTEMID_NOW ? sysid::SystemClockNow() : options->now;
  asked.check.anySource = (options->flags & SYSTEMID_LICENCE_ANY_SOURCE) != 0;
  asked.check.allowNameOnly = (options->flags & SYSTEMID_LICENCE_ALLOW_NAME_ONLY) != 0;
  asked.check.releaseDate = options->release_date;
  return asked;
}

}  // namespace

struct systemid_licence {
  int outcome = SYSTEMID_LICENCE_MALFORMED;
  sysid::licence::Verdict verdict;
  std::string reason;
  std::string path;
};

namespace {

// The verdict on `text` for what was asked, with its reason. The machine is
// read for the reason when the check did not get that far, so that the
// reason can say what to send to the sales team: at most one reading.
std::unique_ptr<systemid_licence> Open(std::string_view text, const char* publicKeyPem,
                                       const Asked& asked) {
  auto handle = std::make_unique<systemid_licence>();
  sysid::licence::Verdict& verdict = handle->verdict;
  if (!asked.known) {
    verdict.outcome = Outcome::kUnknownFlags;
  } else if (publicKeyPem == nullptr) {
    verdict.outcome = Outcome::kBadKey;
  } else {
    verdict = sysid::licence::Check(text, publicKeyPem, asked.product, asked.now, asked.check,
                                    sysid::capi::ReadThisMachine);
    if (verdict.outcome != Outcome::kValid && !verdict.reading) {
      sysid::capi::ReadThisMachine(verdict.reading.emplace());
    }
  }
  handle->outcome = static_cast<int>(verdict.outcome);
  handle->reason = sysid::licence::Explain(verdict, asked.now, asked.check);
  return handle;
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

int systemid_licence_open(const char* text, const char* public_key_pem,
                          const systemid_licence_options* options, systemid_licence** licence) {
  if (licence == nullptr) return -1;
  *licence = nullptr;
  try {
    std::unique_ptr<systemid_licence> handle =
        Open(text == nullptr ? std::string_view() : LicenceText(text), public_key_pem,
             AskedBy(options));
    const int outcome = handle->outcome;
    *licence = handle.release();
    return outcome;
  } catch (...) {
    return -1;  // only memory can run out here
  }
}

int systemid_licence_load(const char* file_name, const char* environment_variable,
                          const char* public_key_pem, const systemid_licence_options* options,
                          systemid_licence** licence) {
  if (licence == nullptr) return -1;
  *licence = nullptr;
  try {
    const Asked asked = AskedBy(options);
    std::unique_ptr<systemid_licence> first;
    std::string looked;  // the places without a licence, a line each
    const auto note = [&looked](const sysid::capi::Place& place, const char* why) {
      looked += "  " + sysid::EscapedPathForTerminal(place.path, place.path.size() + 16) + " (" +
                place.what + "): " + why + "\n";
    };
    for (const sysid::capi::Place& place :
         sysid::capi::LicencePlaces(file_name, environment_variable)) {
      std::string text;
      switch (sysid::capi::ReadLicenceFile(place.path, text)) {
        case sysid::capi::FileRead::kMissing:
          note(place, "no such file");
          continue;
        case sysid::capi::FileRead::kNotRegular:
          note(place, "not a regular file, not read");
          continue;
        case sysid::capi::FileRead::kUnreadable:
          note(place, "could not be read");
          continue;
        case sysid::capi::FileRead::kTooLarge:
          text.assign(SYSTEMID_LICENCE_MAX_SIZE + 1, ' ');  // malformed, unread
          break;
        case sysid::capi::FileRead::kRead:
          break;
      }
      std::unique_ptr<systemid_licence> handle = Open(text, public_key_pem, asked);
      handle->path = place.path;
      if (handle->outcome == SYSTEMID_LICENCE_VALID) {
        *licence = handle.release();
        return SYSTEMID_LICENCE_VALID;
      }
      if (!first) first = std::move(handle);
    }
    if (!first) {
      first = std::make_unique<systemid_licence>();
      first->outcome = SYSTEMID_LICENCE_NOT_FOUND;
      first->verdict.outcome = Outcome::kNotFound;
      first->reason = std::string(sysid::licence::OutcomeText(Outcome::kNotFound)) +
                      "\nThe places looked in:\n" + looked;
      if (file_name != nullptr && !sysid::capi::IsPlainFileName(file_name)) {
        first->reason += "The licence file's name must be a plain file name, without a folder.\n";
      }
    }
    const int outcome = first->outcome;
    *licence = first.release();
    return outcome;
  } catch (...) {
    return -1;
  }
}

int systemid_licence_outcome(const systemid_licence* licence) {
  return licence == nullptr ? SYSTEMID_LICENCE_NOT_FOUND : licence->outcome;
}

int64_t systemid_licence_get(const systemid_licence* licence, const char* field, int64_t index,
                             char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  if (size > 0) buffer[0] = '\0';
  if (licence == nullptr || !licence->verdict.verified || !licence->verdict.licence) return -3;
  if (field == nullptr || index < 0) return -1;
  for (const sysid::licence::Field& each : licence->verdict.licence->fields) {
    if (each.name != field) continue;
    if (index-- == 0) return sysid::capi::CopyOut(each.value, buffer, size);
  }
  return -1;
}

int64_t systemid_licence_matched_entry(const systemid_licence* licence) {
  return licence != nullptr && licence->outcome == SYSTEMID_LICENCE_VALID
             ? licence->verdict.matchedEntry
             : -1;
}

int64_t systemid_licence_reason(const systemid_licence* licence, char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  return sysid::capi::CopyOut(licence == nullptr ? std::string_view() : licence->reason, buffer,
                              size);
}

int64_t systemid_licence_path(const systemid_licence* licence, char* buffer, size_t size) {
  if (buffer == nullptr) size = 0;
  return sysid::capi::CopyOut(licence == nullptr ? std::string_view() : licence->path, buffer,
                              size);
}

void systemid_licence_close(systemid_licence* licence) { delete licence; }

const char* systemid_licence_outcome_text(int outcome) {
  // Every text is a literal, so its view ends in a NUL.
  return sysid::licence::OutcomeText(static_cast<Outcome>(outcome)).data();
}

}  // extern "C"
