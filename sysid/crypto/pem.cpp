#include "sysid/crypto/pem.h"

namespace sysid::signature {

namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kWhiteSpace = " \t\r\n";

bool StartsWithLine(std::string_view text, std::string_view keyword, std::string_view label) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.size() == kDashes.size() * 2 + keyword.size() + label.size() &&
         line.starts_with(kDashes) && line.substr(kDashes.size()).starts_with(keyword) &&
         line.substr(kDashes.size() + keyword.size()).starts_with(label) &&
         line.ends_with(kDashes);
}

}  // namespace

std::optional<std::string_view> PemBlock(std::string_view text, std::string_view expected,
                                         std::string_view alternative, std::string_view& label) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);

  for (std::string_view candidate : {expected, alternative}) {
    if (candidate.empty() || !StartsWithLine(text, "BEGIN ", candidate)) continue;
    // The last line ends the block, and no line between holds the dashes of
    // another BEGIN or END line.
    const std::size_t last = text.rfind('\n');
    if (last == std::string_view::npos) return std::nullopt;
    if (!StartsWithLine(text.substr(last + 1), "END ", candidate)) return std::nullopt;
    const std::size_t body = text.find('\n') + 1;
    if (text.substr(body, last + 1 - body).find(kDashes) != std::string_view::npos) {
      return std::nullopt;
    }
    label = candidate;
    return text;
  }
  return std::nullopt;
}

}  // namespace sysid::signature
