#include "processing/processors.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace rastelo {

namespace {

constexpr unsigned kNoLimit = std::numeric_limits<unsigned>::max();

// The processors in the calling thread's affinity mask (machines of up to
// 8192 processors), or the machine's count where the mask cannot be read.
unsigned AffinityProcessors() {
  for (int size = 1024; size <= 8192; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 1;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Processors a quota of `quota` per `period` microseconds gives, rounded up.
unsigned QuotaProcessors(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return kNoLimit;
  const double processors = quota / period;
  if (processors >= kNoLimit) return kNoLimit;
  return std::max(1u, static_cast<unsigned>(processors + 0.999999));
}

// cgroup v2: "max 100000" (no limit) or "QUOTA PERIOD".
unsigned V2Limit(const std::string& folder) {
  std::ifstream in(folder + "/cpu.max");
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max") return kNoLimit;
  try {
    return QuotaProcessors(std::stod(quota), period);
  } catch (const std::exception&) {
    return kNoLimit;
  }
}

// cgroup v1: cpu.cfs_quota_us (-1: no limit) over cpu.cfs_period_us.
unsigned V1Limit(const std::string& folder) {
  std::ifstream quotaFile(folder + "/cpu.cfs_quota_us"), periodFile(folder + "/cpu.cfs_period_us");
  double quota = 0, period = 0;
  if (!(quotaFile >> quota) || !(periodFile >> period)) return kNoLimit;
  return QuotaProcessors(quota, period);
}

// A cgroup file system's mount: the cgroup it shows at its mount point.
struct Mount {
  std::string root, point;
};

// The lowest limit of the cgroup `path` and those above it, up to the
// mount's root, as `limit` reads each folder.
template <typename Limit>
unsigned LowestLimit(const std::string& root, const Mount& mount, std::string path, Limit limit) {
  // The part of the path below the mount's root: a container often sees
  // its own cgroup as the root, and a path outside the mount (a cgroup
  // namespace's) as the mount point itself.
  if (mount.root != "/")
    path =
        path.compare(0, mount.root.size(), mount.root) == 0 ? path.substr(mount.root.size()) : "/";
  unsigned lowest = kNoLimit;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    lowest = std::min(lowest, limit(root + mount.point + (path == "/" ? "" : path)));
    if (path.empty() || path == "/") return lowest;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

unsigned QuotaLimit(const std::string& root) {
  // mountinfo: ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
  Mount v2, v1;
  bool haveV2 = false, haveV1 = false;
  for (const std::string& line : Lines(root + "/proc/self/mountinfo")) {
    const std::vector<std::string> fields = Split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type == "cgroup2" && !haveV2) {
      v2 = {fields[3], fields[4]};
      haveV2 = true;
    } else if (type == "cgroup" && !haveV1) {
      const std::vector<std::string> options = Split(dash[3], ',');
      if (std::find(options.begin(), options.end(), "cpu") != options.end()) {
        v1 = {fields[3], fields[4]};
        haveV1 = true;
      }
    }
  }
  // /proc/self/cgroup: ID:CONTROLLERS:PATH; cgroup v2 is "0::PATH".
  unsigned limit = kNoLimit;
  for (const std::string& line : Lines(root + "/proc/self/cgroup")) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty() && line.compare(0, first, "0") == 0) {
      if (haveV2) limit = std::min(limit, LowestLimit(root, v2, path, V2Limit));
    } else {
      const std::vector<std::string> names = Split(controllers, ',');
      if (haveV1 && std::find(names.begin(), names.end(), "cpu") != names.end())
        limit = std::min(limit, LowestLimit(root, v1, path, V1Limit));
    }
  }
  return limit;
}

}  // namespace

unsigned CountUsableProcessors(const std::string& root) {
  return std::max(1u, std::min(AffinityProcessors(), QuotaLimit(root)));
}

unsigned UsableProcessors() {
  static const unsigned count = CountUsableProcessors();
  return count;
}

}  // namespace rastelo
