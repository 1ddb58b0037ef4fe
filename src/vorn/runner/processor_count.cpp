// The processor count: CPU affinity, and cgroup v1 and v2 CPU quotas.
#include "vorn/runner/processor_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::runner {

namespace {

// Tries ever larger masks, from 1024 CPUs doubling up to 1 << 20, because the kernel refuses one
// too small for its own CPU mask. The fixed-size `cpu_set_t` would fail on such machines.
std::optional<std::uint64_t> affinity_count() {
  for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (count > 0) return static_cast<std::uint64_t>(count);
      return std::nullopt;
    }
    CPU_FREE(set);
    // EINVAL means the mask was too small, so the next size is tried; a larger mask would not cure
    // any other error, and the caller falls back to the online count.
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// Reads to the end of the stream without asking for a size, which files under /proc do not report
// usefully. An empty file gives an empty string; only a failed open gives nothing.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty pieces are kept, so the result has at least one element, and text ending in `sep` yields a
// last empty one. The line loops skip that piece because it lacks their separators.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t at = text.find(sep);
    // On the last piece `at` is npos, and substr then takes all that remains.
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::optional<std::int64_t> to_int(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "12x", an empty text or a value out of range gives nothing. A
  // leading minus is accepted, so the v1 quota "-1" gets through to `quota_cpus`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// ceil(quota / period), or nothing for no limit.
std::optional<std::uint64_t> quota_cpus(std::int64_t quota, std::int64_t period) {
  // Covers v1's -1 for no limit, and keeps a zero period out of the division.
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Rounds up, so a set quota never gives 0: 150000 over 100000 is 249999 / 100000 = 2, and 50000
  // over 100000 is 1.
  return static_cast<std::uint64_t>((quota + period - 1) / period);
}

// One cgroup mount from /proc/self/mountinfo.
struct CgroupMount {
  std::string root;         // the cgroup path the mount shows at its top
  std::string mount_point;  // where it is mounted
  std::string fs_type;      // "cgroup2" or "cgroup"
  std::string super_options;
};

std::vector<CgroupMount> cgroup_mounts(std::string_view mountinfo) {
  std::vector<CgroupMount> mounts;
  for (const std::string& line : split(mountinfo, '\n')) {
    // A varying number of optional fields stands before " - ", so the file system type cannot be
    // found by counting from the start; each side is parsed by itself.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, dev, root, mount_point, fs_type, source, super_options;
    if (!(before >> id >> parent >> dev >> root >> mount_point)) continue;
    if (!(after >> fs_type >> source >> super_options)) continue;
    if (fs_type == "cgroup2" || fs_type == "cgroup")
      mounts.push_back({root, mount_point, fs_type, super_options});
  }
  return mounts;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool has_word(std::string_view list, std::string_view word) {
  for (const std::string& w : split(list, ','))
    if (w == word) return true;
  return false;
}

// The directory of `cgroup_path` under `mount`, or nothing when the mount
// does not show it.
std::optional<std::string> cgroup_dir(const CgroupMount& mount, std::string_view cgroup_path) {
  std::string_view rel = cgroup_path;
  if (mount.root != "/") {
    if (!rel.starts_with(mount.root)) return std::nullopt;
    rel.remove_prefix(mount.root.size());
    // The prefix must end at a path component: with root "/a/b", the path "/a/b/c" leaves "/c",
    // while "/a/bc" leaves "c" and is refused.
    if (!rel.empty() && rel.front() != '/') return std::nullopt;
  }
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  // For the path "/" nothing is left of `rel`, so the result is the mount point itself, the `top`
  // at which `smallest_quota` stops.
  return mount.mount_point + std::string(rel);
}

// The smallest quota of the cgroup at `dir` and its ancestors up to `top`;
// `read_quota` reads one directory.
template <class ReadQuota>
std::optional<std::uint64_t> smallest_quota(std::string dir, const std::string& top,
                                            ReadQuota read_quota) {
  std::optional<std::uint64_t> best;
  while (true) {
    // A level without a readable quota is passed over and the climb goes on, since an ancestor's
    // limit still binds.
    if (auto q = read_quota(dir)) best = best ? std::min(*best, *q) : *q;
    if (dir.size() <= top.size()) break;
    const std::size_t slash = dir.rfind('/');
    // With top "/cg" and dir "/cg/a/b", the levels read are "/cg/a/b", "/cg/a" and "/cg"; a slash
    // inside `top` itself ends the climb.
    if (slash == std::string::npos || slash < top.size()) break;
    dir.resize(slash);
  }
  return best;
}

}  // namespace

std::optional<std::uint64_t> detail::cgroup_cpu_limit(std::string_view self_cgroup,
                                                      std::string_view mountinfo,
                                                      std::string_view fs_root) {
  std::vector<CgroupMount> mounts = cgroup_mounts(mountinfo);
  // Prefixed before any directory is derived, so that `dir` and `top` in `smallest_quota` both
  // carry `fs_root` and their lengths stay comparable.
  for (CgroupMount& m : mounts) m.mount_point.insert(0, fs_root);
  std::optional<std::uint64_t> best;
  auto take = [&best](std::optional<std::uint64_t> q) {
    if (q) best = best ? std::min(*best, *q) : *q;
  };

  for (const std::string& line : split(self_cgroup, '\n')) {
    // "{hierarchy id}:{controllers}:{path}"
    const std::size_t c1 = line.find(':');
    if (c1 == std::string::npos) continue;
    // Only the first two colons separate fields; a colon further on belongs to the path.
    const std::size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    const std::string id = line.substr(0, c1);
    const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string path = line.substr(c2 + 1);

    if (id == "0" && controllers.empty()) {
      // cgroup v2: cpu.max holds "{quota} {period}" or "max {period}".
      for (const CgroupMount& m : mounts) {
        if (m.fs_type != "cgroup2") continue;
        auto dir = cgroup_dir(m, path);
        if (!dir) continue;
        take(smallest_quota(*dir, m.mount_point, [](const std::string& d) {
          auto text = read_file(d + "/cpu.max");
          if (!text) return std::optional<std::uint64_t>();
          std::istringstream s(*text);
          std::string quota, period;
          if (!(s >> quota >> period) || quota == "max") return std::optional<std::uint64_t>();
          auto q = to_int(quota);
          auto p = to_int(period);
          if (!q || !p) return std::optional<std::uint64_t>();
          return quota_cpus(*q, *p);
        }));
        // Reached only for a mount that shows the cgroup; mounts that do not are skipped above,
        // and later ones are not consulted.
        break;
      }
    } else if (has_word(controllers, "cpu")) {
      // cgroup v1: cpu.cfs_quota_us (-1 for no limit) and cpu.cfs_period_us.
      for (const CgroupMount& m : mounts) {
        // v1 controllers can be mounted as separate hierarchies, and the super options tell which
        // ones a mount carries.
        if (m.fs_type != "cgroup" || !has_word(m.super_options, "cpu")) continue;
        auto dir = cgroup_dir(m, path);
        if (!dir) continue;
        take(smallest_quota(*dir, m.mount_point, [](const std::string& d) {
          auto quota = read_file(d + "/cpu.cfs_quota_us");
          auto period = read_file(d + "/cpu.cfs_period_us");
          if (!quota || !period) return std::optional<std::uint64_t>();
          auto q = to_int(*quota);
          auto p = to_int(*period);
          if (!q || !p) return std::optional<std::uint64_t>();
          return quota_cpus(*q, *p);
        }));
        break;
      }
    }
  }
  return best;
}

std::optional<std::uint64_t> available_processors() {
  std::optional<std::uint64_t> count = affinity_count();
  if (!count) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) count = static_cast<std::uint64_t>(online);
  }
  // The quota is read once per process (the thread count and the run loop
  // both ask); the affinity, which a test may change, every time.
  static const std::optional<std::uint64_t> quota = [] {
    const auto self_cgroup = read_file("/proc/self/cgroup");
    const auto mountinfo = read_file("/proc/self/mountinfo");
    if (!self_cgroup || !mountinfo) return std::optional<std::uint64_t>{};
    return detail::cgroup_cpu_limit(*self_cgroup, *mountinfo, "");
  }();
  // Either source may be missing: affinity 8 with quota 2 gives 2, and a quota alone is used as it
  // is.
  if (quota) count = count ? std::min(*count, *quota) : *quota;
  return count;
}

}  // namespace vorn::runner
