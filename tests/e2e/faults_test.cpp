// The real binary against a hostile world: a full or read-only output file system,
// a missing output folder, an input that vanishes between the checks and the
// decode, and a process killed at random moments. Every failure must be clean:
// "Conversion stopped", exit code 1, no temporary file left behind, and an older
// file of the same name byte for byte intact.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "support/process.h"
#include "support/rights.h"
#include "support/support.h"

using namespace testing_support;

namespace {

bool IsTemporaryName(const std::string& name) {
  return name.size() == 19 && name.rfind(".velmora-", 0) == 0 && name.compare(15, 4, ".tmp") == 0;
}

// A complete JPEG that is not what any conversion here produces.
std::string OlderJpeg(const std::string& scratch) {
  TestBitmap b = MakeGradient(16, 16);
  EXPECT_TRUE(FreeImage_Save(FIF_JPEG, b.get(), scratch.c_str(), 0));
  return ReadFile(scratch);
}

// Mounts a tmpfs for the rest of the scope, or skips: without mount rights the
// failing write is still exercised by FileSizeLimitKeepsTheOlderFile.
#define MOUNT_TMPFS_OR_SKIP(name, where, options) \
  Tmpfs name(where, options);                     \
  if (!name.mounted()) GTEST_SKIP() << name.error() << "; FileSizeLimitKeepsTheOlderFile covers the failing write"

// Fills the file system of `folder` with the file `filler` until exactly `pages`
// pages are free.
void FillLeaving(const std::string& folder, const std::string& filler, uint64_t pages) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  off_t written = 0;
  for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) written += n;
  ASSERT_EQ(errno, ENOSPC);
  ASSERT_EQ(ftruncate(fd, written - static_cast<off_t>(pages * 4096)), 0);
  close(fd);
  struct statvfs st{};
  ASSERT_EQ(statvfs(folder.c_str(), &st), 0);
  ASSERT_EQ(st.f_bavail * st.f_frsize, pages * 4096);
}

class Faults : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  std::string in = WriteTga(dir / "photo.tga", 512, 384);
  std::string out = dir / "out";
  std::string older = OlderJpeg(dir / "older.jpg");
  void SetUp() override { fs::create_directory(out); }
  RunResult Run(std::vector<std::string> args) { return RunVelmora(args, runtime.path()); }

  // The failed run said so, gave the cause on standard error, and left the
  // folder as it found it.
  void ExpectCleanFailure(const RunResult& r, const std::string& cause, const std::set<std::string>& namesBefore) {
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "Conversion stopped") << r.out;
    EXPECT_EQ(r.err.rfind("velmora: " + in + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
    EXPECT_EQ(FileNames(out), namesBefore);
    EXPECT_TRUE(ReadFile(out + "/photo.jpg") == older) << "the older file changed";
  }
};

TEST_F(Faults, FullFileSystemKeepsTheOlderFile) {
  // The size of the JPEG this input gives, to run out of room just before its end.
  const std::string reference = dir / "reference";
  fs::create_directory(reference);
  ASSERT_EQ(Run({"-q", "-i", in, "-o", reference}).exitCode, 0);
  const uint64_t size = fs::file_size(reference + "/photo.jpg");
  ASSERT_GT(size, 8 * 4096u);

  // Room for nothing, for one block, and for all but the last partial block.
  for (const uint64_t pages : {uint64_t{0}, uint64_t{1}, (size - 1) / 4096}) {
    SCOPED_TRACE("free pages: " + std::to_string(pages) + " of a " + std::to_string(size) + "-byte JPEG");
    MOUNT_TMPFS_OR_SKIP(tmpfs, out, "size=4m");
    WriteFile(out + "/photo.jpg", older);
    FillLeaving(out, out + "/filler", pages);
    ExpectCleanFailure(Run({"-i", in, "-o", out}), "No space left on device", {"photo.jpg", "filler"});
  }
}

// The same without root: a file size limit stops the writes as a full disk would.
TEST_F(Faults, FileSizeLimitKeepsTheOlderFile) {
  const std::string reference = dir / "reference";
  fs::create_directory(reference);
  ASSERT_EQ(Run({"-q", "-i", in, "-o", reference}).exitCode, 0);
  const uint64_t size = fs::file_size(reference + "/photo.jpg");
  WriteFile(out + "/photo.jpg", older);
  for (const rlim_t limit : {rlim_t{4096}, static_cast<rlim_t>((size - 1) / 4096 * 4096)}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " bytes for a " + std::to_string(size) + "-byte JPEG");
    Process p({VELMORA_BINARY, "-i", in, "-o", out},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"}, [limit] {
                signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the process
                const rlimit fileSize{limit, limit};
                setrlimit(RLIMIT_FSIZE, &fileSize);
              });
    ASSERT_TRUE(p.Wait(60));
    ExpectCleanFailure(p.result(), "File too large", {"photo.jpg"});
    // The file that could not be written is named.
    EXPECT_NE(p.errors().find("cannot write the image to " + out + "/.velmora-"), std::string::npos) << p.errors();
  }
  // Under -o - the image is made in the run's own folder, which is named: the
  // output is a pipe that never filled.
  const std::string scratch = dir / "scratch";
  fs::create_directory(scratch);
  Process p({VELMORA_BINARY, "-q", "-i", in, "-o", "-"},
            {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config", "TMPDIR=" + scratch},
            [] {
              signal(SIGXFSZ, SIG_IGN);
              const rlimit fileSize{4096, 4096};
              setrlimit(RLIMIT_FSIZE, &fileSize);
            });
  ASSERT_TRUE(p.Wait(60));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(p.output(), "");
  EXPECT_NE(p.errors().find("cannot write the image to " + scratch + "/velmora-run-"), std::string::npos) << p.errors();
  EXPECT_NE(p.errors().find("File too large"), std::string::npos) << p.errors();
  EXPECT_TRUE(FileNames(scratch).empty()) << "the run left its own files behind";
}

// A read-only tmpfs where mounting works; else a folder of mode 0500 with the
// program bound to file permissions even as root: both refuse the temporary file.
TEST_F(Faults, ReadOnlyOutputFolderKeepsTheOlderFile) {
  ReadOnlyFolder readOnly(out);
  WriteFile(out + "/photo.jpg", older);
  ASSERT_TRUE(readOnly.Seal()) << readOnly.why();
  Process p({VELMORA_BINARY, "-i", in, "-o", out},
            {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
            BindChildToFilePermissions);
  ASSERT_TRUE(p.Wait(60));
  ExpectCleanFailure(p.result(), readOnly.cause(), {"photo.jpg"});
}

// Names the file system refuses fail as cleanly as any other save.
TEST_F(Faults, RefusedOutputNamesFailCleanly) {
  WriteFile(out + "/photo.jpg", older);
  WriteFile(out + "/file", "a file, not a folder");
  fs::create_directory(out + "/folder");
  std::string longAccented;
  for (int i = 0; i < 128; ++i) longAccented += "é";  // 256 bytes
  const char* const tooLong = "File name too long";
  // clang-format off
  const std::pair<std::string, const char*> cases[] = {
      {"sub/%filename%.%ext%",            "No such file or directory"},
      {"sub/deeper/%filename%.%ext%",     "No such file or directory"},
      {"file/%filename%.%ext%",           "Not a directory"},
      {std::string(252, 'x') + ".%ext%",  tooLong},  // 256 bytes, one more than a name may have
      {longAccented,                      tooLong},
      {"%filename%" + std::string(251, '_'), tooLong},  // 256 bytes once expanded
      {".", ""},
      {"folder",                          "Is a directory"},
      // Names that would land outside the output folder are never written.
      {"..",                              "outside the output folder"},
      {"../esc_%filename%.%ext%",         "outside the output folder"},
      {"folder/../../esc.%ext%",          "outside the output folder"},
      {"folder/../%filename%.%ext%",      "outside the output folder"},
      {dir / "abs_%filename%.%ext%",      "outside the output folder"},
  };
  // clang-format on
  for (const auto& [mask, cause] : cases) {
    SCOPED_TRACE(mask);
    ExpectCleanFailure(Run({"-i", in, "-o", out, "--filename-mask=" + mask}), cause, {"photo.jpg", "file", "folder"});
    EXPECT_TRUE(fs::is_empty(out + "/folder"));
  }
  EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"photo.tga", "older.jpg", "out"}));
  // One byte less is a name like any other, and so are a subfolder of the
  // output folder and dots that are part of a name.
  ASSERT_EQ(Run({"-i", in, "-o", out, "--filename-mask=" + std::string(251, 'x') + ".%ext%"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(out + "/" + std::string(251, 'x') + ".jpg"));
  ASSERT_EQ(Run({"-i", in, "-o", out, "--filename-mask=folder/..%filename%...%ext%"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(out + "/folder/..photo...jpg"));
}

// A subfolder of the mirrored tree that cannot be made names the cause of the
// mkdir, not of the save that would follow it.
TEST_F(Faults, SubfolderThatCannotBeMadeGivesItsOwnCause) {
  const std::string tree = dir / "tree";
  fs::create_directories(tree + "/sub dir");
  fs::copy_file(in, tree + "/sub dir/photo.tga");
  ReadOnlyFolder readOnly(out);
  WriteFile(out + "/photo.jpg", older);
  ASSERT_TRUE(readOnly.Seal()) << readOnly.why();
  Process p({VELMORA_BINARY, "-i", tree, "-o", out},
            {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
            BindChildToFilePermissions);
  ASSERT_TRUE(p.Wait(60));
  const RunResult r = p.result();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "velmora: " + tree + "/sub dir/photo.tga: cannot create the folder " + out + "/sub dir/: " +
                       readOnly.cause() + "\n");
  EXPECT_EQ(FileNames(out), std::set<std::string>{"photo.jpg"});
}

// Holds every open of one file until the test has acted, then allows or denies it.
// The program's checks only look at the file (stat); its first open is the decode,
// so `act` runs exactly between the two.
class OpenGate {
 public:
  OpenGate(const std::string& path, bool allow, std::function<void()> act) : allow_(allow), act_(std::move(act)) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fd_ < 0 || fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~OpenGate() {
    if (thread_.joinable()) {
      const char c = 0;
      (void)!write(stop_[1], &c, 1);
      thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0) close(fd);  // closing allows anything still held
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  const std::string& error() const { return error_; }
  int opens() const { return opens_; }

 private:
  void Serve() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->mask & FAN_OPEN_PERM) {
          if (opens_++ == 0) act_();
          const fanotify_response answer{event->fd, static_cast<uint32_t>(allow_ ? FAN_ALLOW : FAN_DENY)};
          (void)!write(fd_, &answer, sizeof answer);
        }
        if (event->fd >= 0) close(event->fd);
      }
    }
  }

  bool allow_;
  std::function<void()> act_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::string error_;
  std::atomic<int> opens_{0};
  std::thread thread_;
};

// Nothing else can hold the program between its checks and its decode, so
// without fanotify this test skips, and fails under CI=true.
TEST_F(Faults, InputThatVanishesBeforeTheDecode) {
  if (geteuid() != 0) SKIP_FOR_WANT_OF_RIGHT("holding an open with fanotify needs root");
  struct Case {
    const char* name;
    bool allow;
    off_t keptBytes;  // the file is cut to this length while its open is held; -1: left alone
  };
  const Case cases[] = {
      {"unreadable", false, -1},
      {"emptied", true, 0},
      {"cut after the header", true, 18},
  };
  WriteFile(out + "/photo.jpg", older);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = WriteTga(dir / "vanishing.tga", 512, 384);
    OpenGate gate(input, c.allow, [&] {
      if (c.keptBytes >= 0) {
        EXPECT_EQ(truncate(input.c_str(), c.keptBytes), 0);
      }
    });
    if (!gate.error().empty()) SKIP_FOR_WANT_OF_RIGHT("fanotify permission events unavailable: " + gate.error());
    WriteFile(out + "/vanishing.jpg", older);
    const RunResult r = Run({"-i", input, "-o", out});
    EXPECT_GE(gate.opens(), 1);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("velmora: " + input + ": ", 0), 0u) << r.err;
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "Conversion stopped") << r.out;
    EXPECT_EQ(FileNames(out), (std::set<std::string>{"photo.jpg", "vanishing.jpg"}));
    EXPECT_TRUE(ReadFile(out + "/vanishing.jpg") == older) << "the older file changed";
  }
}

// An input the user may not read names the cause, alone or in a folder, and
// under -q too.
TEST_F(Faults, UnreadableInputSaysPermissionDenied) {
  const std::string folder = dir / "in";
  fs::create_directories(folder);
  const std::string locked = WriteTga(folder + "/locked.tga", 8, 6);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const std::vector<std::string> cases[] = {
      {"-i", locked, "-o", out}, {"-q", "-i", locked, "-o", out}, {"-i", folder, "-o", out}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              BindChildToFilePermissions);
    ASSERT_TRUE(p.Wait(60));
    const RunResult r = p.result();
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "Conversion stopped") << r.out;
    EXPECT_EQ(r.err, "velmora: " + locked + ": cannot open the file: Permission denied\n");
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST_F(Faults, InputThatIsNotAFileNeverBlocks) {
  // Opening a FIFO for reading would wait for a writer forever; /dev/zero never ends.
  ASSERT_EQ(mkfifo((dir / "fifo.tga").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.tga");
  for (const char* name : {"fifo.tga", "zero.tga"}) {
    SCOPED_TRACE(name);
    Process p({VELMORA_BINARY, "-i", dir / name, "-o", out},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"});
    ASSERT_TRUE(p.Wait(30)) << "still running after 30 s";
    const RunResult r = p.result();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "Error: Invalid input file") << r.out;
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// Killed at any moment of a large conversion, the program leaves under the target
// name either the older file or the complete new one, never a part of it; at most
// a temporary file is left over, and the next run is not misled by it.
TEST_F(Faults, KilledAtRandomMomentsNeverLeavesAPartialFile) {
  const std::string big = WriteTga(dir / "big.tga", 6000, 4000);
  const std::string reference = dir / "reference";
  fs::create_directory(reference);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(),
                                        "XDG_CONFIG_HOME=" + runtime.path() + "/config"};
  auto start = [&](const std::string& folder) {
    return std::make_unique<Process>(std::vector<std::string>{VELMORA_BINARY, "-q", "-i", big, "-o", folder}, env);
  };

  const auto t0 = std::chrono::steady_clock::now();
  {
    auto p = start(reference);
    ASSERT_TRUE(p->Wait(300));
    ASSERT_EQ(p->exitCode(), 0) << p->output() << p->errors();
  }
  const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string complete = ReadFile(reference + "/big.jpg");
  ASSERT_GT(complete.size(), 1000000u);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", full run " + std::to_string(duration) + " s");
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, duration * 1.15);
  const std::string target = out + "/big.jpg";
  auto temporaries = [&] {
    std::set<std::string> names;
    for (const std::string& name : FileNames(out))
      if (name != "big.jpg") {
        EXPECT_TRUE(IsTemporaryName(name)) << name;
        names.insert(name);
      }
    return names;
  };
  // Every other kill waits for the save to begin (its temporary file to appear),
  // so that some kills surely land while the file is being written.
  int keptOlder = 0, wroteNew = 0, duringSave = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    WriteFile(target, older);
    const std::set<std::string> before = temporaries();
    auto p = start(out);
    if (attempt % 2) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration * 2);
      while (temporaries().size() == before.size() && p->running() && !p->Wait(0) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random) / 4));
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    }
    p->Kill(SIGKILL);
    ASSERT_TRUE(p->Wait(60));
    const std::string now = ReadFile(target);
    if (p->exitCode() == 0)
      EXPECT_TRUE(now == complete) << "attempt " << attempt << ": the run finished, " << now.size() << " bytes";
    else
      EXPECT_TRUE(now == older || now == complete)
          << "attempt " << attempt << ": " << now.size() << " bytes under the target name";
    (now == older ? keptOlder : wroteNew)++;
    // A temporary file this run left means the kill came while it was saving.
    const std::set<std::string> after = temporaries();
    if (p->signal() == SIGKILL && after.size() > before.size()) ++duringSave;
  }
  std::printf("[ kills    ] older file kept %d, new file complete %d, killed while saving %d\n", keptOlder,
              wroteNew, duringSave);
  EXPECT_GE(duringSave, 1) << "no kill landed during a save";

  WriteFile(target, older);
  auto p = start(out);
  ASSERT_TRUE(p->Wait(300));
  EXPECT_EQ(p->exitCode(), 0) << p->output() << p->errors();
  EXPECT_TRUE(ReadFile(target) == complete) << "the last run did not write the right file";
  for (const std::string& name : FileNames(out)) EXPECT_TRUE(name == "big.jpg" || IsTemporaryName(name)) << name;
}

// A folder run killed between any two steps of writing its outputs (each
// temporary made, written, synced alone or with its group, named, its folder
// synced): every output name holds the older file or the whole new one. Small
// files are made durable in groups, the large one on its own.
TEST_F(Faults, KilledBetweenAnyTwoStepsLeavesWholeFilesOnly) {
  const std::string many = dir / "many";
  for (int i = 0; i < 12; ++i) {
    const std::string sub = many + (i % 2 ? "/a" : "/b");
    fs::create_directories(sub);
    WriteTga(sub + "/f" + std::to_string(i) + ".tga", 24 + i, 16);
  }
  WriteTga(many + "/large.tga", 3000, 2000);
  const std::vector<std::string> args = {VELMORA_BINARY, "-q", "--jobs=2", "--jpg-quality=100", "-i", many, "-o"};
  const auto run = [&](const std::string& folder, long step) {
    std::vector<std::string> argv = args;
    argv.push_back(folder);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config"};
    if (step > 0) env.push_back("VELMORA_KILL_AT_STEP=" + std::to_string(step));
    auto p = std::make_unique<Process>(argv, env);
    EXPECT_TRUE(p->Wait(300));
    return p;
  };
  const auto outputs = [](const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && !IsTemporaryName(e.path().filename().string()))
        files[fs::relative(e.path(), folder).string()] = ReadFile(e.path().string());
    return files;
  };
  const std::string reference = dir / "reference";
  fs::create_directory(reference);
  ASSERT_EQ(run(reference, 0)->exitCode(), 0);
  const std::map<std::string, std::string> complete = outputs(reference);
  ASSERT_EQ(complete.size(), 13u);
  ASSERT_GT(complete.at("large.jpg").size(), size_t{1} << 20) << "the large file must be synced on its own";

  long step = 1;
  for (;; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    ASSERT_LT(step, 400) << "the run never ended";
    const std::string folder = dir / ("out" + std::to_string(step));
    fs::create_directories(folder + "/a");
    WriteFile(folder + "/a/f1.jpg", older);
    const auto p = run(folder, step);
    for (const auto& [name, bytes] : outputs(folder))
      EXPECT_TRUE(bytes == complete.at(name) || (name == "a/f1.jpg" && bytes == older)) << name << " is partial";
    fs::remove_all(folder);
    if (p->signal() != SIGKILL) {
      EXPECT_EQ(p->exitCode(), 0) << p->errors();
      break;
    }
  }
  // Each file has steps of its own, and a group more.
  EXPECT_GT(step, 13 * 3);
}

}  // namespace
