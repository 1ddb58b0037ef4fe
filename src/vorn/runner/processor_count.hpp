// How many processors this process may use: its CPU affinity, bounded by
// the CPU quota of its cgroup.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::runner {

// The CPUs in this process's affinity mask (else the processors online),
// bounded by the cgroup quota; nothing when none of them can be read.
std::optional<std::uint64_t> available_processors();

namespace detail {
// The CPUs the cgroup quotas allow (cgroup v2 `cpu.max`, v1
// `cpu.cfs_quota_us` / `cpu.cfs_period_us`, of the process's own cgroup and
// its ancestors), given the contents of /proc/self/cgroup and
// /proc/self/mountinfo; `fs_root` is prefixed to every mount point. Nothing
// when no quota applies.
std::optional<std::uint64_t> cgroup_cpu_limit(std::string_view self_cgroup,
                                              std::string_view mountinfo,
                                              std::string_view fs_root);
}  // namespace detail

}  // namespace vorn::runner
