// The start order of a parallel run among tests marked serial.
#include "vorn/runner/start_gate.hpp"

#include <string_view>
#include <unordered_map>

namespace vorn::runner {

StartGate::StartGate(std::span<const Serial> serial) : count_(serial.size()) {
  std::size_t first = 0;
  while (first < serial.size() && serial[first].is_parallel()) ++first;
  if (first == serial.size()) return;
  plain_ = false;
  lock_.assign(serial.size(), kParallel);
  std::unordered_map<std::string_view, std::int32_t> groups;
  for (std::size_t i = first; i < serial.size(); ++i) {
    switch (serial[i].mode) {
      case Serial::Mode::Parallel: break;
      case Serial::Mode::Alone: lock_[i] = kAlone; break;
      case Serial::Mode::Group: {
        const auto [at, added] =
            groups.emplace(serial[i].group, static_cast<std::int32_t>(groups.size()));
        lock_[i] = at->second;
        break;
      }
    }
  }
  busy_.assign(groups.size(), 0);
  waiting_.resize(groups.size());
}

std::optional<std::size_t> StartGate::take_gated() {
  if (alone_in_flight_) return std::nullopt;
  // Set-aside tests come before every test not yet looked at.
  if (!ready_.empty()) {
    const std::size_t position = *ready_.begin();
    ready_.erase(ready_.begin());
    const std::int32_t group = lock_[position];
    waiting_[group].pop_front();
    busy_[group] = 1;
    --set_aside_;
    ++in_flight_;
    return position;
  }
  while (next_ < count_) {
    const std::size_t position = next_;
    const std::int32_t lock = lock_[position];
    if (lock == kAlone) {
      // Everything before it first, set-aside tests included.
      if (in_flight_ != 0 || set_aside_ != 0) return std::nullopt;
      alone_in_flight_ = true;
    } else if (lock != kParallel) {
      if (busy_[lock]) {
        // (Its group is busy, so no test of it is ready: it waits behind
        // the group's set-aside tests.)
        waiting_[lock].push_back(position);
        ++set_aside_;
        ++next_;
        continue;
      }
      busy_[lock] = 1;
    }
    ++next_;
    ++in_flight_;
    return position;
  }
  return std::nullopt;
}

void StartGate::release_gated(std::size_t position) {
  --in_flight_;
  const std::int32_t lock = lock_[position];
  if (lock == kAlone) {
    alone_in_flight_ = false;
  } else if (lock != kParallel) {
    busy_[lock] = 0;
    if (!waiting_[lock].empty()) ready_.insert(waiting_[lock].front());
  }
}

}  // namespace vorn::runner
