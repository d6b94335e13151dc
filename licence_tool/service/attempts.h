// The failed attempts of each client address, and of each order key, so that
// no one can try order keys (or anything else) without end: once one of them
// has `most` failures in the last `window`, it is refused until the oldest of
// them is that old. One limiter serves the customers' page and the API's
// activations alike (serve --activation-failures N/SECONDS), so that a client
// failing on one is held back on the other too.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sysid::licence_tool::service {

// The defaults: 10 failures in 10 minutes.
inline constexpr unsigned kMaxFailures = 10;
inline constexpr std::chrono::seconds kFailureWindow{600};

// The counts, in the memory of one process (each process of several keeps
// its own), from any thread. `who` names what is counted: "client ADDRESS",
// "order KEY".
class FailureLimiter {
 public:
  using Time = std::chrono::steady_clock::time_point;
  FailureLimiter(unsigned most = kMaxFailures, std::chrono::seconds window = kFailureWindow)
      : most_(most), window_(window) {}
  // nullopt when `who` may try; else the whole seconds (1 or more) until it
  // may, for Retry-After.
  std::optional<std::int64_t> Wait(const std::string& who, Time now);
  // Counts one failure of `who`.
  void Failed(const std::string& who, Time now);

 private:
  // Forgets the failures older than the window, of everyone (once a window
  // at most).
  void Forget(Time now);
  unsigned most_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Time>> failures_;
  Time lastSweep_{};
};

}  // namespace sysid::licence_tool::service
