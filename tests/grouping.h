// How a System Id groups its payload, stated directly rather than by the
// insert-and-remove steps the program takes: groups of four; up to 32
// characters, one trailing "-" when the group count is even; past 32, a
// ninth group holding the rest.
#pragma once

#include <string>

namespace sysid::fakes {

inline std::u16string ExpectedGrouping(const std::u16string& payload) {
  const std::size_t length = payload.size();
  std::u16string out;
  const std::size_t fullGroups = length <= 32 ? (length + 3) / 4 : 8;
  for (std::size_t g = 0; g < fullGroups; ++g) {
    if (g > 0) out += u'-';
    out += payload.substr(g * 4, 4);
  }
  if (length > 32) {
    out += u'-';
    out += payload.substr(32);
  } else if (fullGroups % 2 == 0 && fullGroups > 0) {
    out += u'-';
  }
  return out;
}

}  // namespace sysid::fakes
