#pragma once
// How many processors this process may use: the one count from which every
// number of threads is derived (PNG strips, PT3 decoding parts; Mesa's
// software renderer follows the affinity by itself). The machine may have more than the process
// may run on: `taskset`, a batch system's CPU set (affinity), or a
// container's or cluster job's CPU quota (cgroup v2 `cpu.max`, cgroup v1
// `cpu.cfs_quota_us` over `cpu.cfs_period_us`, at the process's cgroup or
// any above it). A quota of 1.5 processors counts as 2.

#include <string>

namespace rastelo {

// The count for this process, found once (at the first call) and at least 1.
unsigned UsableProcessors();

// The count found now: the calling thread's affinity, limited by the CPU
// quotas of the process's cgroups as read from `root` + "/proc/self/cgroup"
// and `root` + "/proc/self/mountinfo" and the cgroup files under the mount
// points they name (also under `root`), so that a test can hand it a tree of
// its own. Files that are missing or unreadable set no limit.
unsigned CountUsableProcessors(const std::string& root = "");

}  // namespace rastelo
