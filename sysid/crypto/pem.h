// The PEM framing rule the signature keys share on every platform: one
// block, white space around it and nothing else.
#pragma once

#include <optional>
#include <string_view>

namespace sysid::signature {

// The PEM block in `text`, from its "-----BEGIN <label>-----" line to the end
// of its "-----END <label>-----" line, when `text` is exactly one block with
// one of the two labels (`alternative` may be empty: none) and white space
// around it; std::nullopt otherwise. `label` receives which label it has.
std::optional<std::string_view> PemBlock(std::string_view text, std::string_view expected,
                                         std::string_view alternative, std::string_view& label);

}  // namespace sysid::signature
