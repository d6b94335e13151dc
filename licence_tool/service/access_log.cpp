#include "licence_tool/service/access_log.h"

#include <cstdio>
#include <ctime>

namespace sysid::licence_tool::service {

std::string TimeText(WallClock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      when.time_since_epoch());
  std::time_t seconds = static_cast<std::time_t>(since.count() / 1000);
  long long millis = since.count() % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string LogSafe(std::string_view text, std::size_t limit) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string safe;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == limit) {
      safe += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c > ' ' && c <= '~' && c != '%') {
      safe += static_cast<char>(c);
    } else {
      safe += '%';
      safe += kDigits[c >> 4];
      safe += kDigits[c & 0x0F];
    }
  }
  return safe;
}

std::string AccessLine(const AccessEntry& entry) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", entry.milliseconds);
  std::string line = TimeText(entry.when);
  line += ' ';
  line += entry.client.empty() ? "-" : LogSafe(entry.client, 64);
  line += ' ';
  line += LogSafe(entry.method, 32);
  line += ' ';
  line += LogSafe(entry.path);
  line += ' ';
  line += entry.status == 0 ? std::string("-") : std::to_string(entry.status);
  line += ' ';
  line += duration;
  line += ' ';
  line += entry.name.empty() ? "-" : LogSafe(entry.name, 64);
  line += '\n';
  return line;
}

void AccessLog::Request(const AccessEntry& entry) { Write(AccessLine(entry)); }

void AccessLog::Event(std::string_view event) {
  Write(TimeText(WallClock::now()) + " " + std::string(event) + "\n");
}

void AccessLog::Write(const std::string& line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  out_ << line << std::flush;
}

}  // namespace sysid::licence_tool::service
