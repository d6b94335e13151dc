#include "licence_tool/options.h"

#include "licence_tool/files.h"
#include "sysid/licence.h"

namespace sysid::licence_tool {

bool ParseOptions(std::span<const std::string_view> args, std::span<const std::string_view> single,
                  std::span<const std::string_view> repeated,
                  std::span<const std::string_view> flags, Options& options) {
  const auto in = [](std::span<const std::string_view> names, std::string_view arg) {
    for (std::string_view name : names) {
      if (name == arg) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (in(flags, arg)) {
      if (options.flags[std::string(arg)]) return false;
      options.flags[std::string(arg)] = true;
    } else if (in(single, arg) || in(repeated, arg)) {
      if (i + 1 == args.size()) return false;
      std::vector<std::string_view>& values = options.values[std::string(arg)];
      if (!values.empty() && in(single, arg)) return false;
      values.push_back(args[++i]);
    } else if (arg.size() > 1 && arg.front() == '-') {
      return false;
    } else {
      options.plain.push_back(arg);
    }
  }
  return true;
}

std::optional<std::int64_t> DateOption(std::string_view option, std::string_view text,
                                       bool endOfDay, std::ostream& err) {
  const std::optional<std::int64_t> time = licence::ParseDate(text, endOfDay);
  if (!time) {
    err << option << " " << Quoted(text) << " is not a date: write YYYY-MM-DD or "
        << "YYYY-MM-DDTHH:MM:SSZ (UTC).\n";
  }
  return time;
}

}  // namespace sysid::licence_tool
