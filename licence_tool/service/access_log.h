// The licence service's log, on standard error: one line per request, and a
// line for each event of the service itself (listening, stopping, the
// ledger going away and coming back). Every line starts with the time (UTC,
// RFC 3339, milliseconds). A request's line:
//   TIME CLIENT METHOD PATH STATUS DURATIONms NAME
// CLIENT the address it came from, PATH without its query string, NAME the
// token's name or - for none. It never holds a token, a request's body or
// its query string; PATH and METHOD have every byte outside printable ASCII
// (and % and space) written as %XX, so that a line is one line.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace sysid::licence_tool::service {

using WallClock = std::chrono::system_clock;

// `when` as RFC 3339 in UTC with milliseconds: 2027-01-03T15:46:09.123Z.
std::string TimeText(WallClock::time_point when);

// `text` with every byte outside ! to ~ and every % as %XX, cut after `limit`
// bytes of `text` (then ending in "...").
std::string LogSafe(std::string_view text, std::size_t limit = 256);

struct AccessEntry {
  WallClock::time_point when;
  std::string client;
  std::string method;
  std::string path;
  int status = 0;  // 0: the connection ended before an answer
  double milliseconds = 0;
  std::string name;  // empty: no token
};

// The line for `entry`, with its line end.
std::string AccessLine(const AccessEntry& entry);

// Writes whole lines to `out`, one at a time, from any thread.
class AccessLog {
 public:
  explicit AccessLog(std::ostream& out) : out_(out) {}
  void Request(const AccessEntry& entry);
  // TIME and `event` (one sentence without its stop, made safe by the
  // caller).
  void Event(std::string_view event);

 private:
  void Write(const std::string& line);
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace sysid::licence_tool::service
