// What the programs offer for an adapter address list: nothing, the one
// Id, or a choice of adapter; and what they show when there is nothing. The
// window's presenter and the console program share this rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sysid {

// What is shown when the adapter query fails.
inline constexpr std::u16string_view kNoAdaptersText =
    u"Error - No Network Adapters were detected in this system !!!";

// What an adapter address list of `count` entries offers: nothing when the
// query failed (no entries); with one or no physical adapter (one or two
// entries), the System Id of entry kSingleEntry; with more, a choice of
// adapter.
enum class AdapterChoice { kNothing, kSingle, kChoose };
inline constexpr std::int64_t kSingleEntry = 1;
constexpr AdapterChoice ChoiceFor(std::size_t count) noexcept {
  return count == 0 ? AdapterChoice::kNothing
                    : count <= 2 ? AdapterChoice::kSingle : AdapterChoice::kChoose;
}

}  // namespace sysid
