// The key of a customer's order: the customer's secret that a licence is
// issued on, made to go by e-mail and to be read aloud. Twenty random
// symbols of Crockford's base32 (digits and letters but I, L, O and U) in
// groups of four, and his check symbol (the value mod 37), so that a typo
// in a key (one symbol wrong, two swapped) is caught before it is looked
// up: K7QM-2XRT-9VHD-PW4N-C3ZA-7.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sysid::licence_tool {

// The symbols of a key, before its check symbol.
inline constexpr std::size_t kOrderKeySymbols = 20;

// A new key from the operating system's random source (Linux: getrandom,
// or /dev/urandom where the kernel lacks it; Windows: BCryptGenRandom), as
// it is written; nullopt when the random source failed.
std::optional<std::string> NewOrderKey();

// What reading a key typed found.
enum class KeyRead { kOk, kNotAKey, kTypo };

// The key `typed` as it is written, read as Crockford reads his symbols:
// letters in either case, dashes and spaces anywhere, O read as 0, I and L
// as 1. kNotAKey for a text of other symbols or another length; kTypo when
// its check symbol does not match the rest.
KeyRead ReadOrderKey(std::string_view typed, std::string& key);

// ReadOrderKey for a key typed on the command line: nullopt, with the
// message naming it, when it is not a key or has a typo.
std::optional<std::string> OrderKeyOption(std::string_view typed, std::ostream& err);

}  // namespace sysid::licence_tool
