// The processors a process may use: its affinity, limited by the CPU quota
// of its cgroups (v2 and v1), read from a tree a test lays out.
#include "processing/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <thread>

#include "testutil.h"

namespace rastelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A /proc and /sys tree with one cgroup v2 mount and one v1 "cpu" mount.
struct CgroupTree {
  TempDir dir;
  std::string root = dir / "tree";

  CgroupTree(const std::string& cgroupLines, const std::string& v2Root = "/",
             const std::string& v1Root = "/") {
    std::filesystem::create_directories(root + "/proc/self");
    WriteFile(root + "/proc/self/cgroup", cgroupLines);
    WriteFile(
        root + "/proc/self/mountinfo",
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "30 25 0:26 " +
            v2Root +
            " /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 "
            "cgroup2 rw\n"
            "31 25 0:27 " +
            v1Root +
            " /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:10 - cgroup "
            "cgroup rw,cpu,cpuacct\n"
            "32 25 0:28 / /sys/fs/cgroup/memory rw,nosuid shared:11 - cgroup cgroup rw,memory\n");
  }
  // Writes `file` of the cgroup `path` of a mount.
  void Set(const std::string& mount, const std::string& path, const std::string& file,
           const std::string& text) {
    const std::string folder = root + "/sys/fs/cgroup/" + mount + path;
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + file, text);
  }
};

// The calling thread limited to the first processor it may run on, for the
// test's span.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

unsigned Affinity() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(Processors, TheAffinityCountsNotTheMachine) {
  // Without any cgroup files, the affinity alone.
  const TempDir empty;
  EXPECT_EQ(CountUsableProcessors(empty / "none"), Affinity());
  {
    const OneProcessor one;
    EXPECT_EQ(CountUsableProcessors(empty / "none"), 1u);
    // As `taskset -c 0` starts a program.
    const testing::CommandRun run = testing::Shell("nproc");
    EXPECT_EQ(run.output, "1\n");
  }
  EXPECT_EQ(CountUsableProcessors(empty / "none"), Affinity());
  EXPECT_GE(UsableProcessors(), 1u);
  EXPECT_LE(UsableProcessors(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Processors, TheQuotaOfTheCgroupOrOfOneAboveLimits) {
  struct Case {
    const char* what;
    std::string cgroup, mount, path, file, text;
    unsigned expected;  // 0: the affinity
  };
  const std::string v2 = "0::/job/step\n";
  const std::string v1 = "4:memory:/job/step\n3:cpu,cpuacct:/job/step\n0::/\n";
  const Case cases[] = {
      {"v2 quota of two processors", v2, "unified", "/job/step", "cpu.max", "200000 100000\n", 2},
      {"v2 quota of 1.5 processors rounds up", v2, "unified", "/job/step", "cpu.max",
       "150000 100000\n", 2},
      {"v2 quota below one processor", v2, "unified", "/job/step", "cpu.max", "5000 100000\n", 1},
      {"v2 without a quota", v2, "unified", "/job/step", "cpu.max", "max 100000\n", 0},
      {"v2 quota of the parent", v2, "unified", "/job", "cpu.max", "100000 100000\n", 1},
      {"v2 file that is damaged", v2, "unified", "/job/step", "cpu.max", "lots\n", 0},
      {"v1 quota of three processors", v1, "cpu,cpuacct", "/job/step", "cpu.cfs_quota_us",
       "300000\n", 3},
      {"v1 without a quota", v1, "cpu,cpuacct", "/job/step", "cpu.cfs_quota_us", "-1\n", 0},
      {"v1 quota at the top", v1, "cpu,cpuacct", "", "cpu.cfs_quota_us", "100000\n", 1},
      {"v1 file under another controller", v1, "memory", "/job/step", "cpu.cfs_quota_us",
       "100000\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CgroupTree tree(c.cgroup);
    if (c.mount != "unified") tree.Set(c.mount, c.path, "cpu.cfs_period_us", "100000\n");
    tree.Set(c.mount, c.path, c.file, c.text);
    EXPECT_EQ(CountUsableProcessors(tree.root),
              c.expected == 0 ? Affinity() : std::min(c.expected, Affinity()));
  }
  // A container sees its own cgroup as the mount's root: the path it is
  // given is then relative to that root.
  CgroupTree container("0::/\n", "/kubepods/pod1");
  container.Set("unified", "", "cpu.max", "100000 100000\n");
  EXPECT_EQ(CountUsableProcessors(container.root), 1u);
  CgroupTree relative("0::/kubepods/pod1/app\n", "/kubepods/pod1");
  relative.Set("unified", "/app", "cpu.max", "100000 100000\n");
  EXPECT_EQ(CountUsableProcessors(relative.root), 1u);
}

}  // namespace
}  // namespace rastelo
