// A folder run sizes itself from what the process may use, not from the whole
// machine: the memory limit and CPU quota of its control group, and its CPU
// affinity. The groups are made by the test, each for one run.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "support/process.h"
#include "support/rights.h"
#include "support/support.h"

using namespace testing_support;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A control group below `hierarchy` (a mount such as /sys/fs/cgroup/memory, or
// a group in it), removed when the test ends; a run joins it from its child
// process.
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
  // `prefix` before it (taskset); returns the workers and memory budget it chose.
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
    if (!std::regex_search(err, m, std::regex(R"((\d+) workers?, memory budget (\d+) MiB)"))) {
      ADD_FAILURE() << err;
      return {0, 0};
    }
    return {std::stoi(m[1]), std::stoull(m[2]) * kMiB};
  }
};

// Where memory control groups can be made: the v1 memory hierarchy, and the v2
// one when it offers the memory controller; with the file that sets a limit and
// the value that lifts it. `why` says what is missing.
struct MemoryHierarchy {
  std::string root;
  const char* limitFile;
  const char* noLimit;
  std::string why;
};

std::vector<MemoryHierarchy> MemoryHierarchies() {
  std::vector<MemoryHierarchy> found;
  const std::string v1 = "/sys/fs/cgroup/memory";
  found.push_back({v1, "memory.limit_in_bytes", "-1",
                   access((v1 + "/cgroup.procs").c_str(), W_OK) == 0 ? "" : "no writable v1 memory hierarchy at " + v1});
  std::string v2;
  std::istringstream mounts(ReadFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);)
    if (line.find(" - cgroup2 ") != std::string::npos) {
      std::istringstream fields(line);
      std::string skip;
      fields >> skip >> skip >> skip >> skip >> v2;
    }
  std::string why;
  if (v2.empty())
    why = "no v2 hierarchy is mounted";
  else if (ReadFile(v2 + "/cgroup.controllers").find("memory") == std::string::npos)
    why = "the v2 hierarchy at " + v2 + " offers no memory controller (memory is bound to v1 here)";
  found.push_back({v2, "memory.max", "max", why});
  return found;
}

// Each file is charged what it will really hold (a resize to 150 % on the full
// path holds the picture, its intermediate and the result: about 170 MiB at
// 4000 x 3000; streamed it would hold a few rows), so
// under a limit that fits one such file at a time, four workers never hold
// more between them; a file that does not fit even alone fails with its reason,
// under -q too, before the kernel would kill the run.
TEST_F(Limits, FilesAreChargedTheirPeaksUnderTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's shadow memory is charged to the group but not planned.
  GTEST_SKIP() << "plans are made for the plain build's memory, not a sanitizer's";
#endif
  for (const char* file : {"a.tga", "b.tga", "c.tga", "d.tga"}) WriteTga(folder + "/" + file, 4000, 3000);
  const std::vector<std::string> larger = {"--width=150", "--width-unit=percent", "--height=150",
                                           "--height-unit=percent"};
  std::string skipped;
  int tried = 0;
  for (const MemoryHierarchy& h : MemoryHierarchies()) {
    ControlGroup parent(h.root, name);
    if (!h.why.empty() || !parent.made()) {
      skipped += (h.why.empty() ? "cannot make a group under " + h.root : h.why) + "; ";
      continue;
    }
    SCOPED_TRACE(h.root);
    ++tried;
    // v2 hands the controller down only where the parent says so.
    parent.Set("cgroup.subtree_control", "+memory");
    ControlGroup child(parent.path(), "run");
    ASSERT_TRUE(child.made());
    const auto run = [&](const std::string& input, const std::string& out) {
      std::vector<std::string> argv = {VELMORA_BINARY, "-q", "--jobs=4", "-i", input, "-o", out};
      argv.insert(argv.end(), larger.begin(), larger.end());
      fs::remove_all(out);
      fs::create_directories(out);
      const std::string procs = child.path() + "/cgroup.procs";
      auto p = std::make_unique<Process>(argv,
                                         std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path(),
                                                                  "XDG_CONFIG_HOME=" + runtime / "config",
                                                                  "VELMORA_FULL_PIPELINE=1"},
                                         [procs] {
                                           FILE* f = std::fopen(procs.c_str(), "w");
                                           if (!f || std::fputs("0", f) < 0 || std::fclose(f) != 0) _exit(120);
                                         });
      EXPECT_TRUE(p->Wait(300));
      return p;
    };
    const auto limit = [&](const ControlGroup& group, uint64_t bytes) {
      return group.Set(h.limitFile, bytes ? std::to_string(bytes) : h.noLimit);
    };
    struct Case {
      const char* what;
      uint64_t parentLimit, childLimit;  // 0: none set
    };
    const Case fits[] = {{"limit on the run's own group", 0, 300 * kMiB},
                         {"limit on the group above", 300 * kMiB, 0}};
    for (const Case& c : fits) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(limit(child, c.childLimit));
      ASSERT_TRUE(limit(parent, c.parentLimit));
      const auto p = run(folder, dir / "out");
      EXPECT_EQ(p->signal(), 0) << "killed";
      EXPECT_EQ(p->exitCode(), 0) << p->errors();
      EXPECT_EQ(FileNames(dir / "out").size(), 4u);
    }

    ASSERT_TRUE(limit(parent, 0));
    ASSERT_TRUE(limit(child, 120 * kMiB));
    const auto p = run(folder + "/a.tga", dir / "alone");
    EXPECT_EQ(p->signal(), 0) << "killed";
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(std::regex_search(p->errors(),
                                  std::regex(R"(a\.tga: needs about 1[5-9]\d MiB, the memory limit leaves \d+ MiB\n)")))
        << p->errors();
    EXPECT_TRUE(FileNames(dir / "alone").empty());
  }
  if (tried == 0) SKIP_FOR_WANT_OF_RIGHT(skipped);
  if (!skipped.empty()) std::cout << "[   NOTE   ] not tried: " << skipped << "\n";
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

// The run's own bookkeeping stays flat in the number of files, so a folder of
// 200,000 small files converts in a group of 120 MiB: the tree is read as the
// run goes and only a compact digest of each claimed name is kept.
TEST_F(Limits, TwoHundredThousandFilesConvertInASmallGroup) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory alone passes the limit";
#endif
  std::string skipped;
  for (const MemoryHierarchy& h : MemoryHierarchies()) {
    ControlGroup parent(h.root, name);
    if (!h.why.empty() || !parent.made()) {
      skipped += (h.why.empty() ? "cannot make a group under " + h.root : h.why) + "; ";
      continue;
    }
    parent.Set("cgroup.subtree_control", "+memory");
    ControlGroup group(parent.path(), "run");
    ASSERT_TRUE(group.made());
    ASSERT_TRUE(group.Set(h.limitFile, std::to_string(120 * kMiB)));
    // 200 folders of 1,000 names, each folder's links to one small Targa of its
    // own (a file may have only so many links), made in a moment.
    constexpr int kFolders = 200, kPerFolder = 1000;
    const std::string tree = dir / "tree", out = dir / "out";
    for (int f = 0; f < kFolders; ++f) {
      const std::string sub = tree + "/" + std::to_string(1000 + f);
      fs::create_directories(sub);
      const std::string source = WriteTga(sub + "/0.tga", 16, 16);
      for (int i = 1; i < kPerFolder; ++i)
        ASSERT_EQ(link(source.c_str(), (sub + "/" + std::to_string(i) + ".tga").c_str()), 0);
    }
    fs::create_directories(out);
    const std::string procs = group.path() + "/cgroup.procs";
    Process p({VELMORA_BINARY, "-q", "-i", tree, "-o", out},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config"}, [procs] {
                FILE* f = std::fopen(procs.c_str(), "w");
                if (!f || std::fputs("0", f) < 0 || std::fclose(f) != 0) _exit(120);
              });
    ASSERT_TRUE(p.Wait(280));
    EXPECT_EQ(p.signal(), 0) << "killed";
    EXPECT_EQ(p.exitCode(), 0) << p.errors().substr(0, 2000);
    size_t converted = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) converted += e.is_regular_file();
    EXPECT_EQ(converted, size_t{kFolders} * kPerFolder);
    EXPECT_TRUE(LoadJpeg(out + "/1199/999.jpg"));
    return;  // one hierarchy shows it; the files take long to make
  }
  SKIP_FOR_WANT_OF_RIGHT(skipped);
}

}  // namespace
