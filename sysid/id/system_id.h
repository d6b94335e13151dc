// The System Id itself: composed from an adapter's address text and the
// computer's name, and matched against an Id a licence or a person gives.
// Pure: no platform, no reading of the machine (sysid/machine/ reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysid/id/checked_array.h"

namespace sysid {

// Entry 0 is always empty; entries 1..n are the address texts of the physical
// adapters in the order the operating system lists them. Not sorted, may hold
// duplicates.
using AdapterAddressList = std::vector<std::u16string>;

// What ComposeSystemId returns whenever it cannot compose a System Id.
inline constexpr std::u16string_view kSystemIdInvalid = u"SystemIdInvalid";

// A composed System Id, or the marker kSystemIdInvalid. The marker takes no
// memory, so reporting a failure never needs any.
class SystemIdText {
 public:
  SystemIdText() noexcept = default;  // the marker
  explicit SystemIdText(std::u16string id) noexcept : id_(std::move(id)), valid_(true) {}

  bool valid() const noexcept { return valid_; }
  std::u16string_view view() const noexcept {
    return valid_ ? std::u16string_view(id_) : kSystemIdInvalid;
  }
  operator std::u16string_view() const noexcept { return view(); }
  friend bool operator==(const SystemIdText& a, std::u16string_view b) noexcept {
    return a.view() == b;
  }

 private:
  std::u16string id_;
  bool valid_ = false;
};

// The System Id of entry `index` of `adapters` with `computerName`;
// std::nullopt when there is no such entry. Throws std::bad_alloc only.
std::optional<std::u16string> SystemIdOfEntry(const AdapterAddressList& adapters,
                                              std::int64_t index,
                                              std::u16string_view computerName);

// Room, in UTF-16 units, that the System Id of `address` with
// `computerName` needs in ComposeSystemIdInto.
std::size_t SystemIdRoom(std::u16string_view address, std::u16string_view computerName) noexcept;
// Composes it at `out`, which has SystemIdRoom units; returns its length.
// Allocates nothing.
std::size_t ComposeSystemIdInto(std::u16string_view address, std::u16string_view computerName,
                                char16_t* out) noexcept;

// The same as a text that is the marker when there is no such entry or
// memory runs out. Entries of one list composed with one name always agree
// with that list, however the adapters change meanwhile.
SystemIdText ComposeSystemIdFromList(const AdapterAddressList& adapters, std::int64_t index,
                                     std::u16string_view computerName) noexcept;

// System Ids are compared by their hexadecimal digits alone: letter case,
// the dashes and white space around do not matter, so what copying from an
// e-mail does (a lost trailing '-', lower case) is forgiven. The grouping
// follows from the digits, so no other computer's Id is accepted.
//
// The digits of `utf8`, upper-cased; std::nullopt for a text with any other
// character (white space inside, or kSystemIdInvalid, included) or with no
// digit at all: such a text matches nothing. Throws std::bad_alloc only.
std::optional<std::string> SystemIdDigits(std::string_view utf8);
// True when both have the same digits (and both have some).
bool SameSystemId(std::string_view a, std::string_view b);

// SameSystemId of UTF-8 `id` and a composed Id, allocating nothing.
bool SameSystemIdAs(std::string_view id, std::u16string_view composed) noexcept;
// The same of two UTF-8 texts (a composed Id already made UTF-8).
bool SameSystemIdAs(std::string_view id, std::string_view composed) noexcept;

// The System Id of one entry of a FlatReading, composed into storage kept
// from one entry to the next and grown without throwing.
class ComposedId {
 public:
  // Composes the Id of `address` with `computerName`; false when memory ran
  // out.
  bool Compose(std::u16string_view address, std::u16string_view computerName) noexcept;
  // Its UTF-8 text too; false when memory ran out.
  bool MakeUtf8() noexcept;
  // Its digits too, as SystemIdDigits gives them (empty when it has none or
  // a character that is no digit); false when memory ran out.
  bool MakeDigits() noexcept;
  std::u16string_view utf16() const noexcept { return {units_.data(), units_.size()}; }
  std::string_view utf8() const noexcept { return {bytes_.data(), bytes_.size()}; }
  std::string_view digits() const noexcept { return {digits_.data(), digits_.size()}; }

 private:
  CheckedArray<char16_t> units_;
  CheckedArray<char> bytes_;
  CheckedArray<char> digits_;
};

// Whether `id` (UTF-8) can match any entry at all (see SystemIdDigits).
bool CanMatchSystemId(std::string_view id) noexcept;

// The index of the first entry of `adapters` whose System Id, composed with
// `computerName`, is the same System Id as `id` (UTF-8, compared by its
// digits); -1 when none is. Throws std::bad_alloc only.
std::int64_t FindSystemId(const AdapterAddressList& adapters, std::u16string_view computerName,
                          std::string_view id);

}  // namespace sysid
