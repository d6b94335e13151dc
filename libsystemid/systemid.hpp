// systemid.hpp: the C interface of systemid.h for C++ programs (C++17 or
// later), header-only: the licence as a handle that closes itself, the texts
// as std::string, the outcomes as an enum class. Link the library as for
// the C interface (SystemId::systemid, -lsystemid); nothing else is needed.
//
//   systemid::LicenceOptions options;
//   options.product = "My Product";
//   const systemid::Licence licence =
//       systemid::Licence::Load("my.licence", "MY_LICENCE", KEY_PEM, options);
//   if (licence.outcome() == systemid::Outcome::out_of_memory) {
//     ... tell the user "out of memory", and stop ...
//   }
//   if (!licence.valid()) {
//     std::cerr << licence.reason().value();  // why, and this computer's Ids
//     return 1;
//   }
//   for (std::int64_t i = 0;; ++i) {
//     const systemid::Text feature = licence.get("Feature", i);
//     if (!feature) break;
//     ... feature.value() ...
//   }
//
// Outcomes are values, never exceptions: a licence that does not hold, a
// field a licence lacks, the library running short of memory (Outcome::
// out_of_memory, TextError::out_of_memory) are all told by what a call
// returns. The one exception that may leave a function here is
// std::bad_alloc, thrown by std::string when the memory for a text the
// library gave cannot be had; the functions that build no string are
// noexcept. What systemid.h says of threads and of the machine's reading
// holds here too.
#ifndef SYSTEMID_HPP
#define SYSTEMID_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "systemid.h"

namespace systemid {

// The outcome of a licence check; each value is its SYSTEMID_LICENCE_*
// constant, and out_of_memory is SYSTEMID_OUT_OF_MEMORY, which opening or
// loading returns (with no handle) when memory runs out.
enum class Outcome : int {
  valid = SYSTEMID_LICENCE_VALID,
  not_this_computer = SYSTEMID_LICENCE_NOT_THIS_COMPUTER,
  expired = SYSTEMID_LICENCE_EXPIRED,
  not_yet_valid = SYSTEMID_LICENCE_NOT_YET_VALID,
  other_product = SYSTEMID_LICENCE_OTHER_PRODUCT,
  bad_signature = SYSTEMID_LICENCE_BAD_SIGNATURE,
  malformed = SYSTEMID_LICENCE_MALFORMED,
  bad_key = SYSTEMID_LICENCE_BAD_KEY,
  adapters_unreadable = SYSTEMID_LICENCE_ADAPTERS_UNREADABLE,
  untrusted_machine = SYSTEMID_LICENCE_UNTRUSTED_MACHINE,
  clock_behind = SYSTEMID_LICENCE_CLOCK_BEHIND,
  tampered = SYSTEMID_LICENCE_TAMPERED,
  updates_ended = SYSTEMID_LICENCE_UPDATES_ENDED,
  not_found = SYSTEMID_LICENCE_NOT_FOUND,
  unknown_flags = SYSTEMID_LICENCE_UNKNOWN_FLAGS,
  revoked = SYSTEMID_LICENCE_REVOKED,
  out_of_memory = SYSTEMID_OUT_OF_MEMORY,
};

static_assert(static_cast<int>(Outcome::valid) == SYSTEMID_LICENCE_VALID);
static_assert(static_cast<int>(Outcome::not_this_computer) == SYSTEMID_LICENCE_NOT_THIS_COMPUTER);
static_assert(static_cast<int>(Outcome::expired) == SYSTEMID_LICENCE_EXPIRED);
static_assert(static_cast<int>(Outcome::not_yet_valid) == SYSTEMID_LICENCE_NOT_YET_VALID);
static_assert(static_cast<int>(Outcome::other_product) == SYSTEMID_LICENCE_OTHER_PRODUCT);
static_assert(static_cast<int>(Outcome::bad_signature) == SYSTEMID_LICENCE_BAD_SIGNATURE);
static_assert(static_cast<int>(Outcome::malformed) == SYSTEMID_LICENCE_MALFORMED);
static_assert(static_cast<int>(Outcome::bad_key) == SYSTEMID_LICENCE_BAD_KEY);
static_assert(static_cast<int>(Outcome::adapters_unreadable) ==
              SYSTEMID_LICENCE_ADAPTERS_UNREADABLE);
static_assert(static_cast<int>(Outcome::untrusted_machine) == SYSTEMID_LICENCE_UNTRUSTED_MACHINE);
static_assert(static_cast<int>(Outcome::clock_behind) == SYSTEMID_LICENCE_CLOCK_BEHIND);
static_assert(static_cast<int>(Outcome::tampered) == SYSTEMID_LICENCE_TAMPERED);
static_assert(static_cast<int>(Outcome::updates_ended) == SYSTEMID_LICENCE_UPDATES_ENDED);
static_assert(static_cast<int>(Outcome::not_found) == SYSTEMID_LICENCE_NOT_FOUND);
static_assert(static_cast<int>(Outcome::unknown_flags) == SYSTEMID_LICENCE_UNKNOWN_FLAGS);
static_assert(static_cast<int>(Outcome::revoked) == SYSTEMID_LICENCE_REVOKED);
static_assert(static_cast<int>(Outcome::out_of_memory) == SYSTEMID_OUT_OF_MEMORY);

// One English sentence for an outcome (systemid_licence_outcome_text()); a
// static text, a general sentence for out_of_memory and unknown values.
inline const char* OutcomeText(Outcome outcome) noexcept {
  return systemid_licence_outcome_text(static_cast<int>(outcome));
}

// Flags of LicenceOptions::flags: SYSTEMID_LICENCE_ANY_SOURCE and
// SYSTEMID_LICENCE_ALLOW_NAME_ONLY (systemid.h says what each accepts).
inline constexpr unsigned kAnySource = SYSTEMID_LICENCE_ANY_SOURCE;
inline constexpr unsigned kAllowNameOnly = SYSTEMID_LICENCE_ALLOW_NAME_ONLY;

// `now` for the system clock.
inline constexpr std::int64_t kNow = SYSTEMID_NOW;

// Why a text is not given.
enum class TextError {
  none,           // the text is given
  no_value,       // the licence has no such value (SYSTEMID_NO_VALUE)
  unverified,     // the licence's signature did not verify: no field is given
  failed,         // the signature library failed, or its memory ran out
  out_of_memory,  // the library ran short of memory (or, for Compose, of file descriptors)
};

// A text the library gave, or why there is none.
class Text {
 public:
  Text() = default;
  explicit Text(std::string value) noexcept : value_(std::move(value)) {}
  explicit Text(TextError error) noexcept : error_(error) {}

  bool has_value() const noexcept { return error_ == TextError::none; }
  explicit operator bool() const noexcept { return has_value(); }
  TextError error() const noexcept { return error_; }
  // The text; "" when there is none.
  const std::string& value() const& noexcept { return value_; }
  std::string&& value() && noexcept { return std::move(value_); }
  // The text, or `fallback` when there is none.
  std::string value_or(std::string fallback) const& {
    return has_value() ? value_ : std::move(fallback);
  }
  std::string value_or(std::string fallback) && {
    return has_value() ? std::move(value_) : std::move(fallback);
  }

 private:
  std::string value_;
  TextError error_ = TextError::none;
};

namespace detail {

// A text from a call that works like snprintf (systemid_compose()): asked
// for its length first, then written; asked again when it grew meanwhile
// (a fresh reading of the machine may give a longer one). A negative length
// is the error `error_of` names.
template <typename Call, typename ErrorOf>
Text TextOf(Call call, ErrorOf error_of) {
  std::int64_t length = call(nullptr, 0);
  std::string text;
  for (;;) {
    if (length < 0) return Text(error_of(length));
    const std::size_t wanted = static_cast<std::size_t>(length);
    text.resize(wanted);  // one more for the NUL: std::string keeps it
    const std::int64_t written = call(&text[0], wanted + 1);
    if (written >= 0 && static_cast<std::size_t>(written) <= wanted) {
      text.resize(static_cast<std::size_t>(written));
      return Text(std::move(text));
    }
    length = written;
  }
}

inline TextError OutOfMemory(std::int64_t) noexcept { return TextError::out_of_memory; }

inline TextError FieldError(std::int64_t length) noexcept {
  switch (length) {
    case SYSTEMID_NO_VALUE: return TextError::no_value;
    case SYSTEMID_UNVERIFIED: return TextError::unverified;
    default: return TextError::failed;
  }
}

}  // namespace detail

// A NUL-terminated text argument: a C string or a std::string, taken as it
// is (no copy). A null pointer is passed on as NULL, which each function of
// systemid.h says how it takes.
class CString {
 public:
  CString(const char* text) noexcept : text_(text) {}                 // NOLINT: implicit
  CString(const std::string& text) noexcept : text_(text.c_str()) {}  // NOLINT: implicit
  const char* c_str() const noexcept { return text_; }

 private:
  const char* text_;
};

// The library's version, such as "1.0.0.0" (systemid_version()).
inline const char* Version() noexcept { return systemid_version(); }

// The library's interface: 1000 * major + minor; compare it with
// SYSTEMID_INTERFACE_VERSION (systemid_interface_version()).
inline int InterfaceVersion() noexcept { return systemid_interface_version(); }

// The entries of this computer's adapter list; 0 when it could not be read
// (systemid_count()).
inline std::int64_t Count() noexcept { return systemid_count(); }

// The System Id of entry `index` of a fresh reading: "SystemIdInvalid" for
// no such entry or a failed reading; TextError::out_of_memory when the
// library ran short of memory or file descriptors (systemid_compose()).
inline Text Compose(std::int64_t index) {
  return detail::TextOf(
      [index](char* buffer, std::size_t size) { return systemid_compose(index, buffer, size); },
      detail::OutOfMemory);
}

// The index of the first entry whose System Id is `id`; SYSTEMID_NO_MATCH
// or SYSTEMID_UNREADABLE (systemid_find()).
[[nodiscard]] inline std::int64_t Find(CString id) noexcept { return systemid_find(id.c_str()); }

// One reading of this computer, every entry with its System Id, released
// when it goes (systemid_read(), systemid_free()). Move-only; a moved-from
// or failed reading is empty: no entries, and find() is SYSTEMID_UNREADABLE.
class Reading {
 public:
  Reading() noexcept = default;
  Reading(Reading&& other) noexcept
      : reading_(std::exchange(other.reading_, nullptr)),
        cause_(std::exchange(other.cause_, SYSTEMID_READ_NO_OUTPUT)) {}
  Reading& operator=(Reading&& other) noexcept {
    if (this != &other) {
      systemid_free(reading_);
      reading_ = std::exchange(other.reading_, nullptr);
      cause_ = std::exchange(other.cause_, SYSTEMID_READ_NO_OUTPUT);
    }
    return *this;
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() { systemid_free(reading_); }

  // Reads the machine once.
  static Reading Read() noexcept {
    Reading reading;
    reading.cause_ = systemid_read(&reading.reading_);
    return reading;
  }

  // SYSTEMID_READ_OK, or why the reading failed (ReadFailureText()).
  int cause() const noexcept { return cause_; }
  bool ok() const noexcept { return reading_ != nullptr; }
  explicit operator bool() const noexcept { return ok(); }
  // The entries: 1 + the physical adapters; 0 when the reading failed.
  std::int64_t count() const noexcept { return reading_ == nullptr ? 0 : reading_->count; }
  std::string_view computer_name() const noexcept {
    return reading_ == nullptr ? std::string_view() : reading_->computer_name;
  }
  // Entry `index`'s address ("" for entry 0) and System Id; "" for an index
  // out of range.
  std::string_view address(std::int64_t index) const noexcept {
    return in_range(index) ? reading_->addresses[index] : std::string_view();
  }
  std::string_view id(std::int64_t index) const noexcept {
    return in_range(index) ? reading_->ids[index] : std::string_view();
  }
  // The first entry whose System Id is `id` (systemid_reading_find()).
  [[nodiscard]] std::int64_t find(CString id) const noexcept {
    return systemid_reading_find(reading_, id.c_str());
  }
  // The C interface's reading, for a call this header does not wrap.
  const systemid_reading* handle() const noexcept { return reading_; }

 private:
  bool in_range(std::int64_t index) const noexcept {
    return reading_ != nullptr && index >= 0 && index < reading_->count;
  }
  systemid_reading* reading_ = nullptr;
  int cause_ = SYSTEMID_READ_NO_OUTPUT;
};

// One English sentence for a cause Reading::cause() gave.
inline const char* ReadFailureText(int cause) noexcept { return systemid_read_failure_text(cause); }

// The longest licence text the library reads (systemid_licence_size_limit()).
inline std::size_t LicenceSizeLimit() noexcept { return systemid_licence_size_limit(); }

// What a licence is checked for (systemid_licence_options): the product it
// must name, the time (kNow: the system clock), this program's release
// (0: not checked), the flags, the vendor's revocation list (none when
// empty), and for Load() the vendor's own licence folder (empty: the shared
// "systemid") and the program's folder (empty: the executable's; for a
// program an interpreter runs). The texts are read while Open() or Load()
// runs, not kept.
struct LicenceOptions {
  std::string product;
  std::int64_t now = kNow;
  std::int64_t release_date = 0;
  unsigned flags = 0;
  std::optional<std::string> revocations;
  std::string folder;
  std::string program_folder;
};

namespace detail {

inline systemid_licence_options OptionsOf(const LicenceOptions& options) noexcept {
  systemid_licence_options c{};
  c.size = sizeof c;
  c.product = options.product.c_str();
  c.now = options.now;
  c.release_date = options.release_date;
  c.flags = options.flags;
  c.revocations = options.revocations ? options.revocations->c_str() : nullptr;
  c.folder = options.folder.empty() ? nullptr : options.folder.c_str();
  c.program_folder = options.program_folder.empty() ? nullptr : options.program_folder.c_str();
  return c;
}

}  // namespace detail

// A licence found, checked once and explained: a systemid_licence handle,
// closed when the Licence goes (or by close()). Move-only: it is never
// copied; a moved-from Licence is empty, as one is when memory ran out
// while it was opened. An empty Licence answers as the C interface does for
// a NULL handle: no field (TextError::unverified), no reason, no path, no
// matched entry; its outcome is what opening gave (Outcome::out_of_memory),
// or Outcome::not_found once moved from or closed.
class Licence {
 public:
  Licence() noexcept = default;
  Licence(Licence&& other) noexcept
      : licence_(std::exchange(other.licence_, nullptr)),
        outcome_(std::exchange(other.outcome_, Outcome::not_found)) {}
  Licence& operator=(Licence&& other) noexcept {
    if (this != &other) {
      systemid_licence_close(licence_);
      licence_ = std::exchange(other.licence_, nullptr);
      outcome_ = std::exchange(other.outcome_, Outcome::not_found);
    }
    return *this;
  }
  Licence(const Licence&) = delete;
  Licence& operator=(const Licence&) = delete;
  ~Licence() { systemid_licence_close(licence_); }

  // Checks the licence `text` with the vendor's key ring `public_key_pem`
  // (systemid_licence_open()).
  [[nodiscard]] static Licence Open(CString text, CString public_key_pem,
                                    const LicenceOptions& options) noexcept {
    const systemid_licence_options c = detail::OptionsOf(options);
    Licence licence;
    licence.outcome_ = static_cast<Outcome>(
        systemid_licence_open(text.c_str(), public_key_pem.c_str(), &c, &licence.licence_));
    return licence;
  }

  // Finds the licence file `file_name` (the places systemid_licence_load()
  // names, the file `environment_variable` names first; nullptr: none) and
  // checks it.
  [[nodiscard]] static Licence Load(CString file_name, CString environment_variable,
                                    CString public_key_pem,
                                    const LicenceOptions& options) noexcept {
    const systemid_licence_options c = detail::OptionsOf(options);
    Licence licence;
    licence.outcome_ = static_cast<Outcome>(
        systemid_licence_load(file_name.c_str(), environment_variable.c_str(),
                              public_key_pem.c_str(), &c, &licence.licence_));
    return licence;
  }

  [[nodiscard]] Outcome outcome() const noexcept { return outcome_; }
  // The licence holds on this computer.
  [[nodiscard]] bool valid() const noexcept { return outcome_ == Outcome::valid; }
  // A handle is held (false when empty).
  explicit operator bool() const noexcept { return licence_ != nullptr; }

  // The `index`-th value (0 first) of field `field` ("Licensee", "Feature",
  // ...): TextError::no_value past the last, TextError::unverified when the
  // signature did not verify (systemid_licence_get()).
  Text get(CString field, std::int64_t index = 0) const {
    const systemid_licence* licence = licence_;
    return detail::TextOf(
        [&](char* buffer, std::size_t size) {
          return systemid_licence_get(licence, field.c_str(), index, buffer, size);
        },
        detail::FieldError);
  }

  // The entry of this computer's adapter list that matched; SYSTEMID_NO_MATCH
  // unless valid (systemid_licence_matched_entry()).
  std::int64_t matched_entry() const noexcept { return systemid_licence_matched_entry(licence_); }

  // What a person is told, lines each ended by a newline; "" for an empty
  // Licence (systemid_licence_reason()).
  Text reason() const {
    const systemid_licence* licence = licence_;
    return detail::TextOf(
        [licence](char* buffer, std::size_t size) {
          return systemid_licence_reason(licence, buffer, size);
        },
        detail::OutOfMemory);
  }

  // The file Load() used, escaped for showing; "" for Open() or no file
  // (systemid_licence_path()).
  Text path() const {
    const systemid_licence* licence = licence_;
    return detail::TextOf(
        [licence](char* buffer, std::size_t size) {
          return systemid_licence_path(licence, buffer, size);
        },
        detail::OutOfMemory);
  }

  // Closes the handle now; the Licence is empty after it.
  void close() noexcept {
    systemid_licence_close(std::exchange(licence_, nullptr));
    outcome_ = Outcome::not_found;
  }

  // The C interface's handle, for a call this header does not wrap; owned
  // by the Licence still.
  const systemid_licence* handle() const noexcept { return licence_; }

 private:
  systemid_licence* licence_ = nullptr;
  Outcome outcome_ = Outcome::not_found;
};

// The outcome of the single check systemid_licence_check() makes (no
// handle, no reason, no release date, no revocation list).
[[nodiscard]] inline Outcome Check(CString licence, CString public_key_pem, CString product,
                                   std::int64_t now = kNow, unsigned flags = 0) noexcept {
  return static_cast<Outcome>(systemid_licence_check(licence.c_str(), public_key_pem.c_str(),
                                                     product.c_str(), now, flags));
}

// The `index`-th value of field `name` of a licence whose signature
// verifies with `public_key_pem`, nothing else checked
// (systemid_licence_field()).
inline Text Field(CString licence, CString public_key_pem, CString name, std::int64_t index = 0) {
  return detail::TextOf(
      [&](char* buffer, std::size_t size) {
        return systemid_licence_field(licence.c_str(), public_key_pem.c_str(), name.c_str(), index,
                                      buffer, size);
      },
      detail::FieldError);
}

}  // namespace systemid

#endif  // SYSTEMID_HPP
