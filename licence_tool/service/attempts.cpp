#include "licence_tool/service/attempts.h"

namespace sysid::licence_tool::service {

void Attempts::Forget(std::chrono::steady_clock::time_point now) {
  for (auto it = failed_.begin(); it != failed_.end();) {
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    it = times.empty() ? failed_.erase(it) : std::next(it);
  }
}

std::optional<std::chrono::seconds> Attempts::Refused(const std::string& client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  const auto found = failed_.find(client);
  if (found == failed_.end()) return std::nullopt;
  auto& times = found->second;
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (times.size() < limit_) return std::nullopt;
  // Until the oldest counted is out of the window, rounded up.
  const auto left = times.front() + window_ - now;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
  return seconds < std::chrono::seconds(1) ? std::chrono::seconds(1) : seconds;
}

void Attempts::Failed(const std::string& client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  // Kept small: the clients whose attempts are all old are forgotten.
  if (failed_.size() >= 4096) Forget(now);
  auto& times = failed_[client];
  times.push_back(now);
  while (times.size() > limit_) times.pop_front();
}

}  // namespace sysid::licence_tool::service
