// The licence functions of the System Id library: a licence signed by the
// vendor's sales team is checked offline, against one reading of this
// machine.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libsystemid/licence_files.h"
#include "libsystemid/reading.h"
#include "libsystemid/systemid.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/check.h"
#include "sysid/licence/revocations.h"
#include "sysid/machine/platform.h"
#include "sysid/crypto/signature.h"
#include "sysid/id/text.h"

namespace {

using sysid::licence::Outcome;

// Every outcome of the table has its SYSTEMID_LICENCE_ constant, of the same
// value.
#define SYSID_OUTCOME_CONSTANT(id, value, name, text) \
  static_assert(SYSTEMID_LICENCE_##name == static_cast<int>(Outcome::id));
SYSID_LICENCE_OUTCOMES(SYSID_OUTCOME_CONSTANT)
#undef SYSID_OUTCOME_CONSTANT
static_assert(SYSTEMID_LICENCE_MAX_SIZE == sysid::licence::kMaxLicenceSize);

// Every flag bit this library accepts, 1 | 2 = 3: flags of 4 leave 4 & ~3 = 4, which is not zero,
// and are refused. A new flag must be added here and also carried into CheckOptions in both
// AskedBy() and systemid_licence_check().
constexpr unsigned kKnownFlags = SYSTEMID_LICENCE_ANY_SOURCE | SYSTEMID_LICENCE_ALLOW_NAME_ONLY;

// The licence text, at most one byte over the longest that is read: a
// longer one is malformed without being read to its end.
std::string_view LicenceText(const char* licence) {
  // A text of exactly 65536 bytes comes through whole. One of 70000 bytes gives a view of 65537,
  // just enough to be over the limit. The view is not NUL-terminated when the text was cut, and it
  // borrows the caller's memory.
  return {licence, ::strnlen(licence, SYSTEMID_LICENCE_MAX_SIZE + 1)};
}

// What the program asked for, read from its options struct.
struct Asked {
  std::string product;
  std::int64_t now = SYSTEMID_NOW;
  // unknownFlags: a size or a flag this library does not know; revocations:
  // a view of the program's text, for the call only.
  sysid::licence::CheckOptions check;
  // Where load looks (views of the program's texts, for the call only).
  sysid::capi::Folders folders;
};

// The options struct as programs built with each header have it: every
// field, in order, and where it ends. The fields before release_date are
// the least a program must give; each later one is read only when the
// program's size covers it, and takes its default (0) otherwise.
constexpr std::size_t kLeastOptionsSize = offsetof(systemid_licence_options, release_date);
constexpr std::size_t kReleaseDateEnd =
    offsetof(systemid_licence_options, release_date) + sizeof(int64_t);
constexpr std::size_t kFlagsEnd = offsetof(systemid_licence_options, flags) + sizeof(unsigned);
constexpr std::size_t kPaddingEnd =
    offsetof(systemid_licence_options, padding) + sizeof(unsigned);
constexpr std::size_t kRevocationsEnd =
    offsetof(systemid_licence_options, revocations) + sizeof(const char*);
constexpr std::size_t kReservedEnd =
    offsetof(systemid_licence_options, reserved) + sizeof(void*);
constexpr std::size_t kFolderEnd = offsetof(systemid_licence_options, folder) + sizeof(const char*);
constexpr std::size_t kProgramFolderEnd =
    offsetof(systemid_licence_options, program_folder) + sizeof(const char*);

// The struct of the 1.4 header, which ended with flags: its size, tail
// padding included, must end before revocations, or a program built with
// it would have its padding read as a list.
struct OptionsOf1_4 {
  std::size_t size;
  const char* product;
  std::int64_t now;
  std::int64_t releaseDate;
  unsigned flags;
};
static_assert(sizeof(OptionsOf1_4) <= offsetof(systemid_licence_options, revocations));

// The struct of the 1.5 header, which ended with revocations: the same for
// folder (reserved fills its tail padding on 32-bit Windows).
struct OptionsOf1_5 {
  std::size_t size;
  const char* product;
  std::int64_t now;
  std::int64_t releaseDate;
  unsigned flags;
  unsigned padding;
  const char* revocations;
};
static_assert(offsetof(OptionsOf1_5, revocations) ==
              offsetof(systemid_licence_options, revocations));
static_assert(sizeof(OptionsOf1_5) <= offsetof(systemid_licence_options, folder));

// Whether `size` ends inside a field: no header's struct ends so.
bool EndsInsideAField(std::size_t size) {
  const auto inside = [size](std::size_t at, std::size_t end) { return size > at && size < end; };
  return inside(offsetof(systemid_licence_options, release_date), kReleaseDateEnd) ||
         inside(offsetof(systemid_licence_options, flags), kFlagsEnd) ||
         inside(offsetof(systemid_licence_options, padding), kPaddingEnd) ||
         inside(offsetof(systemid_licence_options, revocations), kRevocationsEnd) ||
         inside(offsetof(systemid_licence_options, reserved), kReservedEnd) ||
         inside(offsetof(systemid_licence_options, folder), kFolderEnd) ||
         inside(offsetof(systemid_licence_options, program_folder), kProgramFolderEnd);
}

// The revocation list's text, at most one byte over the longest that is
// read: a longer one does not hold, and is not read to its end.
std::string_view RevocationsText(const char* revocations) {
  return {revocations, ::strnlen(revocations, sysid::licence::kMaxRevocationsSize + 1)};
}

Asked AskedBy(const systemid_licence_options* options) {
  Asked asked;
  if (options == nullptr) {
    asked.now = sysid::SystemClockNow();
    return asked;
  }
  const std::size_t size = options->size;
  if (size < kLeastOptionsSize || EndsInsideAField(size)) {
    asked.check.unknownFlags = true;
    return asked;
  }
  // Nothing past `size` is read: an older program's struct ends there.
  std::int64_t releaseDate = 0;
  unsigned flags = 0;
  const char* revocations = nullptr;
  if (size >= kReleaseDateEnd) releaseDate = options->release_date;
  if (size >= kFlagsEnd) flags = options->flags;
  if (size >= kRevocationsEnd) revocations = options->revocations;
  sysid::capi::Folders folders;
  if (size >= kFolderEnd) folders.folder = options->folder;
  if (size >= kProgramFolderEnd) folders.programFolder = options->program_folder;
  // A newer header's struct: what this library does not know must be zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(options);
  for (std::size_t i = sizeof(systemid_licence_options); i < size; ++i) {
    if (bytes[i] != 0) asked.check.unknownFlags = true;
  }
  if ((flags & ~kKnownFlags) != 0) asked.check.unknownFlags = true;
  if (asked.check.unknownFlags) return asked;
  asked.product = options->product == nullptr ? "" : options->product;
  asked.now = options->now == SYSTEMID_NOW ? sysid::SystemClockNow() : options->now;
  asked.check.anySource = (flags & SYSTEMID_LICENCE_ANY_SOURCE) != 0;
  asked.check.allowNameOnly = (flags & SYSTEMID_LICENCE_ALLOW_NAME_ONLY) != 0;
  asked.check.releaseDate = releaseDate;
  if (revocations != nullptr) asked.check.revocations = RevocationsText(revocations);
  asked.folders = folders;
  return asked;
}

std::string_view KeyText(const char* publicKeyPem) {
  return publicKeyPem == nullptr ? std::string_view() : std::string_view(publicKeyPem);
}

}  // namespace

// What the opaque handle points to. `verdict` keeps the parsed fields and the matched entry for
// the getters, and `outcome` repeats verdict.outcome as the public number, so whoever sets one
// must set the other. `path` is filled by systemid_licence_load() alone.
struct systemid_licence {
  int outcome = SYSTEMID_LICENCE_MALFORMED;
  sysid::licence::Verdict verdict;
  std::string reason;
  std::string path;
};

namespace {

// What the handle is for: a program keeps it and may ask for its reason
// (open, load), or it answers one call and is dropped (check, field).
enum class Use { kKept, kOneAnswer };

// The one evaluation behind every licence function: the handle for the
// licence taken among `texts` (one for open, check and field; the files
// found for load). The key, the form, the signature, the product, the dates
// and the machine, read once for all candidates when a check gets that far
// (sysid::licence::ChooseLicence); `asked.check.signatureOnly` stops it
// after the signature, without the machine. A kept handle gets its reason,
// for which the machine is read when no check got that far (the reason says
// what to send to the sales team); an answer of one call has no reason, so
// its one candidate is checked alone (ChooseLicence of one text, less the
// reading for the reason), and a licence refused before the machine costs
// no reading of it. `index` is the candidate taken.
std::unique_ptr<systemid_licence> Evaluate(std::span<const std::string_view> texts,
                                           const char* publicKeyPem, const Asked& asked, Use use,
                                           std::size_t& index,
                                           std::vector<Outcome>* outcomes = nullptr) {
  auto handle = std::make_unique<systemid_licence>();
  if (use == Use::kOneAnswer) {
    index = 0;
    handle->verdict = sysid::licence::Check(texts.front(), KeyText(publicKeyPem), asked.product,
                                            asked.now, asked.check, sysid::capi::ReadThisMachine);
  } else {
    sysid::licence::Chosen chosen =
        sysid::licence::ChooseLicence(texts, KeyText(publicKeyPem), asked.product, asked.now,
                                      asked.check, sysid::capi::ReadThisMachine);
    index = chosen.index;
    handle->verdict = std::move(chosen.verdict);
    if (outcomes != nullptr) *outcomes = std::move(chosen.outcomes);
  }
  handle->outcome = static_cast<int>(handle->verdict.outcome);
  if (use == Use::kKept) {
    handle->reason = sysid::licence::Explain(handle->verdict, asked.now, asked.check);
  }
  return handle;
}

// The handle of one licence text (NULL: none).
std::unique_ptr<systemid_licence> EvaluateText(const char* text, const char* publicKeyPem,
                                               const Asked& asked, Use use) {
  const std::string_view texts[] = {text == nullptr ? std::string_view() : LicenceText(text)};
  std::size_t taken = 0;
  return Evaluate(texts, publicKeyPem, asked, use, taken);
}

// The one field lookup: the `index`-th value of `field`, as
// systemid_licence_get gives it.
int64_t FieldOf(const systemid_licence* licence, const char* field, int64_t index, char* buffer,
                size_t size) {
  if (buffer == nullptr) size = 0;
  if (size > 0) buffer[0] = '\0';
  if (licence == nullptr || !licence->verdict.verified || !licence->verdict.licence) {
    return SYSTEMID_UNVERIFIED;
  }
  if (field == nullptr || index < 0) return SYSTEMID_NO_VALUE;
  for (const sysid::licence::Field& each : licence->verdict.licence->fields) {
    if (each.name != field) continue;
    if (index-- == 0) return sysid::capi::CopyOut(each.value, buffer, size);
  }
  return SYSTEMID_NO_VALUE;
}

// `path` as a reason shows it: valid UTF-8, with no control character, and
// whole, however much escaping lengthens it (never more than four bytes for
// one).
std::string ShownPath(std::string_view path) {
  return sysid::EscapedPathForTerminal(path, path.size() * 4 + 16);
}

// What a place is ("named by the environment variable X", ...) so too.
std::string ShownWhat(std::string_view what) {
  return sysid::EscapedForTerminal(what, what.size() * 4 + 16);
}

// `reason` (the taken licence's explanation) with the files it came from
// after its first line: the one taken when it is VALID or the only one
// found; otherwise each file checked, in order, with its outcome, the one
// taken marked, so that no refused licence in one place hides another's
// outcome.
std::string WithFiles(const std::string& reason, const std::vector<sysid::capi::Place>& places,
                      const std::vector<std::size_t>& found, const std::vector<Outcome>& outcomes,
                      std::size_t taken) {
  const auto name = [&places, &found](std::size_t i) {
    const sysid::capi::Place& place = places[found[i]];
    return ShownPath(place.path) + " (" + ShownWhat(place.what) + ")";
  };
  std::string files;
  if (found.size() == 1 || outcomes[taken] == Outcome::kValid) {
    files = "The licence file: " + name(taken) + ".\n";
  } else {
    files = "The licence files found, checked in this order (* the one taken):\n";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      files += (i == taken ? "  * " : "    ") + name(i) + ": " +
               std::string(sysid::licence::OutcomeName(outcomes[i])) + ", " +
               std::string(sysid::licence::OutcomeText(outcomes[i])) + "\n";
    }
    files += "Of the one taken, " + name(taken) + ":\n";
  }
  const std::size_t firstLine = reason.find('\n') + 1;
  return reason.substr(0, firstLine) + files + reason.substr(firstLine);
}

}  // namespace

extern "C" {

int systemid_licence_check(const char* licence, const char* public_key_pem, const char* product,
                           int64_t now, unsigned flags) {
  try {
    systemid_licence_options options{};
    options.size = sizeof options;
    options.product = product;
    options.now = now;
    options.flags = flags;
    return EvaluateText(licence, public_key_pem, AskedBy(&options), Use::kOneAnswer)->outcome;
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
    Asked asked;  // no product, no dates, no machine: the signature alone
    asked.check.signatureOnly = true;
    const std::unique_ptr<systemid_licence> handle =
        EvaluateText(licence, public_key_pem, asked, Use::kOneAnswer);
    // Memory ran out, or the signature library failed: no answer either way.
    if (handle->outcome == SYSTEMID_LICENCE_ADAPTERS_UNREADABLE) return SYSTEMID_FAILED;
    return FieldOf(handle.get(), name, index, buffer, size);
  } catch (...) {
    return SYSTEMID_FAILED;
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
  if (licence == nullptr) return SYSTEMID_OUT_OF_MEMORY;
  *licence = nullptr;
  try {
    std::unique_ptr<systemid_licence> handle =
        EvaluateText(text, public_key_pem, AskedBy(options), Use::kKept);
    const int outcome = handle->outcome;
    *licence = handle.release();
    return outcome;
  } catch (...) {
    return SYSTEMID_OUT_OF_MEMORY;  // only memory can run out here
  }
}

int systemid_licence_load(const char* file_name, const char* environment_variable,
                          const char* public_key_pem, const systemid_licence_options* options,
                          systemid_licence** licence) {
  if (licence == nullptr) return SYSTEMID_OUT_OF_MEMORY;
  *licence = nullptr;
  try {
    const Asked asked = AskedBy(options);
    const std::vector<sysid::capi::Place> places =
        sysid::capi::LicencePlaces(file_name, environment_variable, asked.folders);
    std::vector<std::string> texts;   // the files found, in order
    std::vector<std::size_t> found;   // the place of each
    std::string looked;  // the places without a licence, a line each
    bool unreadable = false;  // a file was there but could not be read
    const auto note = [&looked](const sysid::capi::Place& place, const char* why) {
      looked += "  " + ShownPath(place.path) + " (" + ShownWhat(place.what) + "): " + why + "\n";
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
      std::string text;
      switch (sysid::capi::ReadLicenceFile(places[i].path, text)) {
        case sysid::capi::FileRead::kMissing:
          note(places[i], "no such file");
          continue;
        case sysid::capi::FileRead::kNotRegular:
          note(places[i], "not a regular file, not read");
          continue;
        case sysid::capi::FileRead::kUnreadable:
          note(places[i], "could not be read");
          unreadable = true;
          continue;
        case sysid::capi::FileRead::kTooLarge:
          text.assign(SYSTEMID_LICENCE_MAX_SIZE + 1, ' ');  // malformed, unread
          break;
        case sysid::capi::FileRead::kRead:
          break;
      }
      texts.push_back(std::move(text));
      found.push_back(i);
    }
    std::unique_ptr<systemid_licence> handle;
    if (texts.empty()) {
      handle = std::make_unique<systemid_licence>();
      handle->outcome = SYSTEMID_LICENCE_NOT_FOUND;
      handle->verdict.outcome = Outcome::kNotFound;
      // This computer is read for the reason too: with no licence at all,
      // the Ids to send the sales team are what the user needs most.
      handle->verdict.reading.emplace();
      sysid::capi::ReadThisMachine(*handle->verdict.reading);
      const std::string explained =
          sysid::licence::Explain(handle->verdict, asked.now, asked.check);
      const std::size_t firstLine = explained.find('\n') + 1;
      // "No licence file was found" would send the user looking for one
      // that is there: say that it could not be read.
      handle->reason = unreadable ? std::string("A licence file was found, but it could not be read.\n")
                                  : explained.substr(0, firstLine);
      const std::string foldersFault = sysid::capi::FoldersFault(asked.folders);
      if (file_name == nullptr || !sysid::capi::IsPlainFileName(file_name)) {
        handle->reason +=
            "The licence file's name must be a plain file name, without a folder.\n";
      } else if (!foldersFault.empty()) {
        handle->reason += foldersFault;
      } else {
        handle->reason += "The places looked in:\n" + looked;
      }
      handle->reason += explained.substr(firstLine);
    } else {
      // Every file found against one reading of the machine: the first
      // VALID is taken (see ChooseLicence).
      const std::vector<std::string_view> views(texts.begin(), texts.end());
      std::size_t taken = 0;
      std::vector<Outcome> outcomes;
      handle = Evaluate(views, public_key_pem, asked, Use::kKept, taken, &outcomes);
      // As the reason shows it.
      handle->path = ShownPath(places[found[taken]].path);
      handle->reason = WithFiles(handle->reason, places, found, outcomes, taken);
    }
    const int outcome = handle->outcome;
    *licence = handle.release();
    return outcome;
  } catch (...) {
    return SYSTEMID_OUT_OF_MEMORY;
  }
}

int systemid_licence_outcome(const systemid_licence* licence) {
  return licence == nullptr ? SYSTEMID_LICENCE_NOT_FOUND : licence->outcome;
}

int64_t systemid_licence_get(const systemid_licence* licence, const char* field, int64_t index,
                             char* buffer, size_t size) {
  return FieldOf(licence, field, index, buffer, size);
}

int64_t systemid_licence_matched_entry(const systemid_licence* licence) {
  return licence != nullptr && licence->outcome == SYSTEMID_LICENCE_VALID
             ? licence->verdict.matchedEntry
             : SYSTEMID_NO_MATCH;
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

// The getters copy their texts into the caller's buffers, so nothing they gave out depends on the
// handle after this.
void systemid_licence_close(systemid_licence* licence) { delete licence; }

size_t systemid_licence_size_limit(void) { return SYSTEMID_LICENCE_MAX_SIZE; }

const char* systemid_licence_outcome_text(int outcome) {
  // Every text is a literal, so its view ends in a NUL.
  return sysid::licence::OutcomeText(static_cast<Outcome>(outcome)).data();
}

}  // extern "C"
