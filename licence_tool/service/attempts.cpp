#include "licence_tool/service/attempts.h"

namespace sysid::licence_tool::service {

std::optional<std::int64_t> FailureLimiter::Wait(const std::string& who, Time now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Forget(now);
  const auto found = failures_.find(who);
  if (found == failures_.end()) return std::nullopt;
  // Its own old failures go now, whenever the last sweep was.
  std::deque<Time>& times = found->second;
  while (!times.empty() && times.front() + window_ <= now) times.pop_front();
  if (times.size() < most_) return std::nullopt;
  // Free again once enough of them are out of the window.
  const Time free = times[times.size() - most_] + window_;
  const auto left = std::chrono::ceil<std::chrono::seconds>(free - now).count();
  return left < 1 ? 1 : left;
}

void FailureLimiter::Failed(const std::string& who, Time now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Forget(now);
  std::deque<Time>& times = failures_[who];
  times.push_back(now);
  // No more are kept than the limit needs.
  while (times.size() > most_) times.pop_front();
}

void FailureLimiter::Forget(Time now) {
  // Every entry looked at once a window at most, so that the map holds the
  // clients and keys of the last window only.
  if (now - lastSweep_ < window_) return;
  lastSweep_ = now;
  for (auto it = failures_.begin(); it != failures_.end();) {
    while (!it->second.empty() && it->second.front() + window_ <= now) it->second.pop_front();
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace sysid::licence_tool::service
