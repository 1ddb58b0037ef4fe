#include "vorn/rt/short_slice.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorn::rt {
namespace {

// The kernel's `struct sched_attr` (the C library declares none).
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
  std::uint32_t util_min;
  std::uint32_t util_max;
};

constexpr std::uint32_t kNormalPolicy = 0;  // SCHED_OTHER
constexpr std::uint64_t kResetOnFork = 0x01;
constexpr std::uint64_t kShortSliceNs = 100'000;

bool set_attr(std::uint64_t flags, std::int32_t nice, std::uint64_t runtime) {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = kNormalPolicy;
  attr.flags = flags;
  attr.nice = nice;
  attr.runtime = runtime;
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

bool get_attr(SchedAttr& attr) {
  return ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}

}  // namespace

ShortSlice::ShortSlice() {
  SchedAttr now{};
  if (!get_attr(now)) return;
  if (now.policy != kNormalPolicy || now.nice < 0 || (now.flags & kResetOnFork) != 0) return;
  runtime_ = now.runtime;
  taken_ = set_attr(kResetOnFork, now.nice, kShortSliceNs);
}

ShortSlice::~ShortSlice() {
  if (!taken_) return;
  // The nice value is the thread's as it is now (a test may have changed
  // the run loop's); a thread moved to another policy meanwhile is left so.
  SchedAttr now{};
  if (!get_attr(now) || now.policy != kNormalPolicy) return;
  (void)set_attr(0, now.nice, runtime_);
}

}  // namespace vorn::rt
