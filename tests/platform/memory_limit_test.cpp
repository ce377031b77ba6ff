// The room the control groups leave the process, read from fixed texts in
// place of /proc and /sys.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/platform.h"

namespace {

// Expected limits and usages are written in MiB and scaled by this 1048576 before being compared
// with the byte counts returned.
constexpr uint64_t kMiB = uint64_t{1} << 20;

using Files = std::map<std::string, std::string>;

// A /proc/self/mountinfo line: the mount's root within its hierarchy ("/") and the mount point
// come before the " - " separator, and the filesystem type comes after it. Here it is a cgroup2
// tree at /sys/fs/cgroup.
const std::string kV2Mount = "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
// A v1 line of type cgroup whose super options include memory, so the memory files lie under
// /sys/fs/cgroup/memory.
const std::string kV1Mount = "31 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
// A container sees only its own part of the hierarchy, mounted at the top.
const std::string kContainerMount = "40 35 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

// Kernel-style file text for a byte count, with its trailing newline: Mi(1024) is "1073741824\n".
std::string Mi(uint64_t mib) { return std::to_string(mib * kMiB) + "\n"; }

// Each case fakes a set of files. A path missing from files reads as empty text, which is how a
// case says the file does not exist.
struct Case {
  const char* what;
  Files files;
  uint64_t limitMiB;  // 0: no limit found
  uint64_t usedMiB;
};

// In the first case, 600 MiB current less 100 MiB inactive_file leaves 500; file and active_file
// are not subtracted. In v1, total_inactive_file is taken rather than inactive_file (300 - 100 =
// 200). Where several groups apply, the least room wins: the child's 500 - 100 = 400 against the
// parent's 1024 - (900 - 100) = 224 gives the parent's 1024 and 800. A page cache larger than
// usage gives 0, not a wrapped value.
const Case kCases[] = {
    {"v2: usage less the reclaimable page cache",
     {{"/proc/self/mountinfo", kV2Mount},
      {"/proc/self/cgroup", "0::/batch/job\n"},
      {"/sys/fs/cgroup/batch/job/memory.max", Mi(1024)},
      {"/sys/fs/cgroup/batch/job/memory.current", Mi(600)},
      {"/sys/fs/cgroup/batch/job/memory.stat", "anon 1000\nfile 300\ninactive_file " + Mi(100) + "active_file 5\n"},
      {"/sys/fs/cgroup/batch/memory.max", "max\n"},
      {"/sys/fs/cgroup/memory.max", "max\n"}},
     1024, 500},
    {"v2: max everywhere is no limit",
     {{"/proc/self/mountinfo", kV2Mount},
      {"/proc/self/cgroup", "0::/batch/job\n"},
      {"/sys/fs/cgroup/batch/job/memory.max", "max\n"},
      {"/sys/fs/cgroup/batch/job/memory.current", Mi(600)},
      {"/sys/fs/cgroup/batch/memory.max", "max\n"}},
     0, 0},
    {"v2: a container's own group is the mount's root",
     {{"/proc/self/mountinfo", kContainerMount},
      {"/proc/self/cgroup", "0::/docker/abc\n"},
      {"/sys/fs/cgroup/memory.max", Mi(1100)},
      {"/sys/fs/cgroup/memory.current", Mi(200)},
      {"/sys/fs/cgroup/memory.stat", "inactive_file 0\n"}},
     1100, 200},
    {"v2: page cache larger than the usage counts as nothing used",
     {{"/proc/self/mountinfo", kV2Mount},
      {"/proc/self/cgroup", "0::/job\n"},
      {"/sys/fs/cgroup/job/memory.max", Mi(512)},
      {"/sys/fs/cgroup/job/memory.current", Mi(10)},
      {"/sys/fs/cgroup/job/memory.stat", "inactive_file " + Mi(20)}},
     512, 0},
    {"v1: the hierarchical page cache, an unlimited parent",
     {{"/proc/self/mountinfo", kV1Mount},
      {"/proc/self/cgroup", "5:devices:/\n4:memory:/a/b\n0::/\n"},
      {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", Mi(2048)},
      {"/sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", Mi(300)},
      {"/sys/fs/cgroup/memory/a/b/memory.stat", "inactive_file " + Mi(1) + "total_inactive_file " + Mi(100)},
      {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "9223372036854771712\n"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
     2048, 200},
    {"v1: a parent with the tighter limit",
     {{"/proc/self/mountinfo", kV1Mount},
      {"/proc/self/cgroup", "4:memory:/a/b\n"},
      {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", Mi(2048)},
      {"/sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", Mi(100)},
      {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", Mi(1024)},
      {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", Mi(400)}},
     1024, 400},
    {"v1: a parent with a larger limit but less room, its other children using it",
     {{"/proc/self/mountinfo", kV1Mount},
      {"/proc/self/cgroup", "4:memory:/a/b\n"},
      {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", Mi(500)},
      {"/sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", Mi(100)},
      {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", Mi(1024)},
      {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", Mi(900)},
      {"/sys/fs/cgroup/memory/a/memory.stat", "total_inactive_file " + Mi(100)}},
     1024, 800},
    {"v1 and v2 both mounted: the least room of either",
     {{"/proc/self/mountinfo", kV1Mount + kV2Mount},
      {"/proc/self/cgroup", "4:memory:/a\n0::/job\n"},
      {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", Mi(4096)},
      {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", Mi(100)},
      {"/sys/fs/cgroup/job/memory.max", Mi(700)},
      {"/sys/fs/cgroup/job/memory.current", Mi(100)}},
     700, 100},
    {"no control group mounted",
     {{"/proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"}, {"/proc/self/cgroup", "0::/\n"}},
     0, 0},
};

TEST(ProcessMemoryLimit, TheGroupThatLeavesTheLeastRoom) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // ProcessMemoryLimit reads every file through this callable instead of the file system, so
    // each case controls exactly what it sees.
    const platform::MemoryLimit limit = platform::ProcessMemoryLimit([&](const std::string& path) {
      const auto found = c.files.find(path);
      return found == c.files.end() ? std::string() : found->second;
    });
    // When no limit is found, both fields are expected to be 0, as the max-everywhere and no-mount
    // cases show.
    EXPECT_EQ(limit.limitBytes, c.limitMiB * kMiB);
    EXPECT_EQ(limit.usedBytes, c.usedMiB * kMiB);
  }
}

}  // namespace
