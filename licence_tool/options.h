// The command line after a command word: options with values, flags and
// plain arguments, and the dates options give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::licence_tool {

// The command line after the command word: options with values, flags and
// plain arguments.
struct Options {
  std::map<std::string, std::vector<std::string_view>> values;
  std::map<std::string, bool> flags;
  std::vector<std::string_view> plain;

  std::optional<std::string_view> One(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second.front();
  }
  const std::vector<std::string_view>& All(const std::string& name) const {
    static const std::vector<std::string_view> none;
    const auto found = values.find(name);
    return found == values.end() ? none : found->second;
  }
};

// `single`: options taking a value at most once; `repeated`: taking one
// each time; `flags`: taking none. False for anything else.
bool ParseOptions(std::span<const std::string_view> args, std::span<const std::string_view> single,
                  std::span<const std::string_view> repeated,
                  std::span<const std::string_view> flags, Options& options);

// The date an option gives; nullopt (with a message) when it is not one.
std::optional<std::int64_t> DateOption(std::string_view option, std::string_view text,
                                       bool endOfDay, std::ostream& err);

}  // namespace sysid::licence_tool
