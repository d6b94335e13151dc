// The failed attempts of each client address, so that no one can try order
// keys (or anything else) without end: after kMaxFailedAttempts in
// kAttemptWindow a client is refused until the oldest of them is that old.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sysid::licence_tool::service {

inline constexpr std::size_t kMaxFailedAttempts = 10;
inline constexpr std::chrono::seconds kAttemptWindow{10 * 60};

class Attempts {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit Attempts(Now now = [] { return std::chrono::steady_clock::now(); },
                    std::size_t limit = kMaxFailedAttempts,
                    std::chrono::seconds window = kAttemptWindow)
      : now_(std::move(now)), limit_(limit), window_(window) {}

  // nullopt when `client` may try; otherwise the whole seconds (1 or more)
  // until it may again, for Retry-After.
  std::optional<std::chrono::seconds> Refused(const std::string& client);
  // Counts one failed attempt of `client`.
  void Failed(const std::string& client);

 private:
  // Forgets the attempts older than the window, of every client.
  void Forget(std::chrono::steady_clock::time_point now);

  Now now_;
  std::size_t limit_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failed_;
};

}  // namespace sysid::licence_tool::service
