// The command line after a command word: options with values, flags and
// plain arguments, and the dates options give.
#pragma once

#include <cstdint>
#include <initializer_list>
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
  // The value of `name` as a string of its own, nullopt when not given.
  std::optional<std::string> Text(const std::string& name) const {
    const std::optional<std::string_view> value = One(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  // Whether the flag `name` was given.
  bool Flag(const std::string& name) const {
    const auto found = flags.find(name);
    return found != flags.end() && found->second;
  }
  const std::vector<std::string_view>& All(const std::string& name) const {
    static const std::vector<std::string_view> none;
    const auto found = values.find(name);
    return found == values.end() ? none : found->second;
  }
};

// `single`: options taking a value at most once; `repeated`: taking one
// each time; `flags`: taking none. False for anything else, with what is
// wrong in `problem` when given ("--id needs a value", "unknown option
// --foo", "--product given twice").
bool ParseOptions(std::span<const std::string_view> args, std::span<const std::string_view> single,
                  std::span<const std::string_view> repeated,
                  std::span<const std::string_view> flags, Options& options,
                  std::string* problem = nullptr);

// "--key is needed" for the first of `names` that `options` lacks; nullopt
// when it has them all.
std::optional<std::string> Missing(const Options& options,
                                   std::initializer_list<std::string_view> names);

// "--passphrase-file - and --request - both read standard input: ..." when
// more than one of `names` is "-" (standard input, which is read once);
// nullopt otherwise. Checked before any input is read.
std::optional<std::string> TwoFromStandardInput(const Options& options,
                                                std::initializer_list<std::string_view> names);

// The text of `option` when it is one line: not empty, no control
// character (a line break included); white space at its ends is dropped.
// nullopt, with the message, otherwise.
std::optional<std::string> OneLineOption(std::string_view option, std::string_view text,
                                         std::ostream& err);

// The date an option gives; nullopt (with a message) when it is not one.
// With `now`, a date may also be given as +N and a unit, counted from
// today (UTC) of `now`: +30d days, +2w weeks, +6m calendar months, +1y
// calendar years (a month or year later on a day the month lacks: its last
// day). Such a date is a day, as YYYY-MM-DD is (`endOfDay` applies).
std::optional<std::int64_t> DateOption(std::string_view option, std::string_view text,
                                       bool endOfDay, std::ostream& err,
                                       std::optional<std::int64_t> now = std::nullopt);

// `text` as a licence writes it: a date counted from today (+N and a unit)
// as the day YYYY-MM-DD it gives; any other text as it is.
std::string DateText(std::string_view text, std::int64_t now);

}  // namespace sysid::licence_tool
