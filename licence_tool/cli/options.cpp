#include "licence_tool/cli/options.h"

#include "licence_tool/cli/files.h"
#include "sysid/licence/calendar.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/check.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

bool ParseOptions(std::span<const std::string_view> args, std::span<const std::string_view> single,
                  std::span<const std::string_view> repeated,
                  std::span<const std::string_view> flags, Options& options,
                  std::string* problem) {
  const auto refuse = [problem](std::string_view arg, std::string_view what) {
    if (problem != nullptr) *problem = EscapedForTerminal(arg) + std::string(what);
    return false;
  };
  const auto in = [](std::span<const std::string_view> names, std::string_view arg) {
    for (std::string_view name : names) {
      if (name == arg) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (in(flags, arg)) {
      if (options.flags[std::string(arg)]) return refuse(arg, " given twice");
      options.flags[std::string(arg)] = true;
    } else if (in(single, arg) || in(repeated, arg)) {
      if (i + 1 == args.size()) return refuse(arg, " needs a value");
      std::vector<std::string_view>& values = options.values[std::string(arg)];
      if (!values.empty() && in(single, arg)) return refuse(arg, " given twice");
      values.push_back(args[++i]);
    } else if (arg.size() > 1 && arg.front() == '-') {
      if (problem != nullptr) *problem = "unknown option " + EscapedForTerminal(arg);
      return false;
    } else {
      options.plain.push_back(arg);
    }
  }
  return true;
}

std::optional<std::string> Missing(const Options& options,
                                   std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (!options.One(std::string(name))) return std::string(name) + " is needed";
  }
  return std::nullopt;
}

std::optional<std::string> TwoFromStandardInput(const Options& options,
                                                std::initializer_list<std::string_view> names) {
  std::string given;
  int count = 0;
  for (std::string_view name : names) {
    if (options.One(std::string(name)) != "-") continue;
    given += (count++ == 0 ? "" : " and ") + std::string(name) + " -";
  }
  if (count < 2) return std::nullopt;
  return given + " both read standard input, which can be read once: give one of them a file";
}

std::optional<std::string> OneLineOption(std::string_view option, std::string_view text,
                                         std::ostream& err) {
  const std::string_view trimmed = TrimSpace(text);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      err << option << " " << Quoted(text) << " holds a line break or another control "
          << "character: give one line of text.\n";
      return std::nullopt;
    }
  }
  if (trimmed.empty()) {
    err << option << " is empty: give one line of text.\n";
    return std::nullopt;
  }
  return std::string(trimmed);
}

namespace {

// The day (days since 1970) of +N and a unit counted from the day `today`;
// nullopt when `text` is not such a date or gives none of the calendar's.
std::optional<std::int64_t> RelativeDay(std::string_view text, std::int64_t today) {
  if (text.size() < 3 || text.front() != '+' || text.size() > 8) return std::nullopt;
  const char unit = text.back();
  std::int64_t count = 0;
  for (const char c : text.substr(1, text.size() - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  switch (unit) {
    case 'd': return today + count;
    case 'w': return today + 7 * count;
    case 'm':
    case 'y': {
      const calendar::Date from = calendar::CivilFromDays(today);
      const std::int64_t months =
          from.year * 12 + (from.month - 1) + (unit == 'm' ? count : 12 * count);
      const std::int64_t year = months / 12;
      const auto month = static_cast<unsigned>(months % 12 + 1);
      const unsigned last = calendar::DaysInMonth(year, month);
      return calendar::DaysFromCivil({year, month, from.day < last ? from.day : last});
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::string DateText(std::string_view text, std::int64_t now) {
  const std::optional<std::int64_t> day = RelativeDay(text, calendar::DayOfSecond(now));
  if (!day) return std::string(text);
  return calendar::DayText(*day * calendar::kSecondsPerDay);
}

std::optional<std::int64_t> DateOption(std::string_view option, std::string_view text,
                                       bool endOfDay, std::ostream& err,
                                       std::optional<std::int64_t> now) {
  std::optional<std::int64_t> time;
  if (now && !text.empty() && text.front() == '+') {
    time = licence::ParseDate(DateText(text, *now), endOfDay);
  } else {
    time = licence::ParseDate(text, endOfDay);
  }
  if (!time) {
    err << option << " " << Quoted(text) << " is not a date: write YYYY-MM-DD or "
        << "YYYY-MM-DDTHH:MM:SSZ (UTC)" << (now ? ", or +N and d, w, m or y (days, weeks, "
                                                 "months or years from today)" : "")
        << ".\n";
  }
  return time;
}

}  // namespace sysid::licence_tool
