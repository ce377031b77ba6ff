// A folder run sizes itself from what the process may use, not from the whole
// machine: the memory limit and CPU quota of its control group, and its CPU
// affinity. The groups are made by the test, each for one run.
#include <sys/stat.h>

#include <regex>

#include "support/process.h"
#include "support/rights.h"
#include "support/support.h"

using namespace testing_support;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A v1 control group below `hierarchy` (a mount such as /sys/fs/cgroup/memory),
// removed when the test ends; a run joins it from its child process.
class ControlGroup {
 public:
  ControlGroup(const std::string& hierarchy, const std::string& name) : path_(hierarchy + "/" + name) {
    made_ = mkdir(path_.c_str(), 0755) == 0;
  }
  ~ControlGroup() {
    if (made_) rmdir(path_.c_str());
  }
  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  bool Set(const std::string& file, const std::string& value) const {
    FILE* f = std::fopen((path_ + "/" + file).c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(value.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string path_;
  bool made_ = false;
};

class Limits : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  std::string folder = dir / "in";
  const std::string name = "velmora-test-" + std::to_string(getpid());
  void SetUp() override {
    fs::create_directory(folder);
    for (const char* file : {"a.tga", "b.tga", "c.tga", "d.tga"}) WriteTga(folder + "/" + file, 16, 16);
  }
  // Runs a debug folder run, joined to `groups` (cgroup.procs files) and with
  // `prefix` before it (taskset); returns the workers and budget it chose.
  std::pair<int, uint64_t> Sizing(const std::vector<std::string>& groups, std::vector<std::string> prefix = {}) {
    prefix.insert(prefix.end(), {VELMORA_BINARY, "-d", "-i", folder, "-o", dir / "out"});
    fs::create_directories(dir / "out");
    Process p(prefix, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config"}, [groups] {
      for (const std::string& procs : groups) {
        FILE* f = std::fopen(procs.c_str(), "w");
        if (!f || std::fputs("0", f) < 0 || std::fclose(f) != 0) _exit(120);
      }
    });
    EXPECT_TRUE(p.Wait(120));
    EXPECT_EQ(p.exitCode(), 0) << p.errors();
    std::smatch m;
    const std::string err = p.errors();
    if (!std::regex_search(err, m, std::regex(R"((\d+) workers?, decode budget (\d+) MiB)"))) {
      ADD_FAILURE() << err;
      return {0, 0};
    }
    return {std::stoi(m[1]), std::stoull(m[2]) * kMiB};
  }
};

TEST_F(Limits, DecodeBudgetStaysUnderTheSmallestMemoryLimitOnThePath) {
  const std::string memory = "/sys/fs/cgroup/memory";
  ControlGroup parent(memory, name);
  if (!parent.made()) SKIP_FOR_WANT_OF_RIGHT("no v1 memory control group can be made under " + memory);
  ControlGroup child(parent.path(), "run");
  ASSERT_TRUE(child.made());
  const uint64_t unlimited = Sizing({}).second;
  EXPECT_GE(unlimited, 256 * kMiB);

  struct Case {
    const char* what;
    uint64_t parentLimit, childLimit;  // 0: none set
    uint64_t largest;                  // half the smallest limit
  };
  const Case cases[] = {
      {"limit on the run's own group", 0, 220 * kMiB, 110 * kMiB},
      {"limit on the group above", 300 * kMiB, 0, 150 * kMiB},
      {"the smaller of two", 300 * kMiB, 180 * kMiB, 90 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(child.Set("memory.limit_in_bytes", c.childLimit ? std::to_string(c.childLimit) : "-1"));
    ASSERT_TRUE(parent.Set("memory.limit_in_bytes", c.parentLimit ? std::to_string(c.parentLimit) : "-1"));
    const uint64_t budget = Sizing({child.path() + "/cgroup.procs"}).second;
    EXPECT_LE(budget, c.largest);
    EXPECT_GT(budget, c.largest / 2) << "more than the run itself uses was held back";
  }
  // Four pictures that together pass the budget still all convert, one after the other.
  ASSERT_TRUE(child.Set("memory.limit_in_bytes", std::to_string(220 * kMiB)));
  for (const char* file : {"a.tga", "b.tga", "c.tga", "d.tga"}) WriteTga(folder + "/" + file, 4000, 3000);
  fs::remove_all(dir / "out");
  EXPECT_GE(Sizing({child.path() + "/cgroup.procs"}).first, 1);
  EXPECT_EQ(FileNames(dir / "out").size(), 4u);
}

TEST_F(Limits, WorkersFollowAffinityAndCpuQuota) {
  const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (processors < 2) GTEST_SKIP() << "one processor: every way of counting gives 1";
  const int unlimited = Sizing({}).first;
  EXPECT_EQ(unlimited, std::min(processors, 4));
  if (access("/usr/bin/taskset", X_OK) == 0)
    EXPECT_EQ(Sizing({}, {"/usr/bin/taskset", "-c", "0"}).first, 1);
  else
    ADD_FAILURE() << "taskset is not installed";

  const std::string cpu = "/sys/fs/cgroup/cpu";
  ControlGroup group(cpu, name);
  if (!group.made()) SKIP_FOR_WANT_OF_RIGHT("no v1 cpu control group can be made under " + cpu);
  ASSERT_TRUE(group.Set("cpu.cfs_period_us", "100000"));
  ASSERT_TRUE(group.Set("cpu.cfs_quota_us", "50000"));
  EXPECT_EQ(Sizing({group.path() + "/cgroup.procs"}).first, 1);
  // A quota of one and a half processors allows two.
  ASSERT_TRUE(group.Set("cpu.cfs_quota_us", "150000"));
  EXPECT_EQ(Sizing({group.path() + "/cgroup.procs"}).first, 2);
}

}  // namespace
