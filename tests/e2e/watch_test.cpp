// A folder kept converted (--watch): frames that land while the program runs are
// converted once whole, exactly once, across restarts and shares, in flat memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "support/support.h"

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

// A raw 24-bit Targa of w x h pixels; `seed` makes each frame's pixels its own.
std::string TgaBytes(int w, int h, int seed = 0) {
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(w & 0xff), bytes[13] = static_cast<char>(w >> 8);
  bytes[14] = static_cast<char>(h & 0xff), bytes[15] = static_cast<char>(h >> 8);
  bytes[16] = 24;
  bytes.reserve(18 + static_cast<size_t>(w) * h * 3);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<char>((i * (c + 1) + seed * 37) & 0xff));
  return bytes;
}

// Writes with one open and one close, as a renderer saving a frame does.
void Land(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WholeJpeg(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 && bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

// "Converted: IN -> OUT" lines of one watcher's output, by input.
std::map<std::string, int> ConvertedLines(const std::string& out) {
  std::map<std::string, int> count;
  const std::regex line(R"(^Converted: (.*) -> .*$)");
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) ++count[m[1]];
  }
  return count;
}

long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(status, l);)
    if (l.rfind(field + ":", 0) == 0) return std::stol(l.substr(field.size() + 1));
  return -1;
}

bool HasFolderWatches(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ec))
    if (ReadFile(fd.path()).find("inotify wd:") != std::string::npos) return true;
  return false;
}

template <typename Done>
bool WaitFor(Done done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Watch : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  const std::string in = dir / "in", out = dir / "out";

  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(out);
  }

  // Starts a watcher and waits until it watches.
  std::unique_ptr<Process> Start(std::vector<std::string> options) {
    std::vector<std::string> argv{VELMORA_BINARY, "-i", in, "-o", out, "--watch"};
    argv.insert(argv.end(), options.begin(), options.end());
    auto p = std::make_unique<Process>(
        argv, std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path()});
    // Quiet, it says nothing: its change events tell that it watches.
    const bool quiet = std::find(options.begin(), options.end(), "-q") != options.end();
    EXPECT_TRUE(WaitFor(
        [&] {
          return !p->running() || (quiet ? HasFolderWatches(p->pid()) : p->output().find("Watching: ") != std::string::npos);
        },
        60))
        << p->errors();
    return p;
  }

  // SIGTERM: the files in flight are finished and the watcher exits 0.
  static void Stop(Process& p) {
    p.Kill(SIGTERM);
    ASSERT_TRUE(p.Wait(60));
    EXPECT_EQ(p.exitCode(), 0) << p.errors();
  }

  size_t Jpegs() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(out)) n += e.path().extension() == ".jpg";
    return n;
  }
};

// A writer that saves a frame in pieces, pausing between them, whether it keeps
// the file open or closes and reopens it: no JPEG until the frame is whole,
// with change events and with listings (which see it stand still meanwhile).
TEST_F(Watch, FrameWrittenInPiecesIsConvertedOnceWhole) {
  const std::string frame = TgaBytes(64, 48);
  for (const std::string mode : {"events", "listings"}) {
    for (const std::string& folder : {in, out}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    auto watcher = Start(mode == "events" ? std::vector<std::string>{} : std::vector<std::string>{"--watch-poll=0.1"});
    std::map<std::string, int> expected;
    for (const bool reopen : {false, true}) {
      const std::string name = mode + (reopen ? "-reopened" : "-held");
      const std::string path = in + "/" + name + ".tga";
      expected[path] = 1;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const size_t pieces[] = {10, 18, 400, 5000, frame.size()};
      size_t written = 0;
      for (const size_t upTo : pieces) {
        if (reopen && written > 0) fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(fd, frame.data() + written, upTo - written), static_cast<ssize_t>(upTo - written));
        written = upTo;
        if (written == frame.size()) break;
        if (reopen) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(out + "/" + name + ".jpg")) << "converted after " << written << " bytes";
      }
      close(fd);
      const std::string jpeg = out + "/" + name + ".jpg";
      ASSERT_TRUE(WaitFor([&] { return WholeJpeg(jpeg); }, 60)) << watcher->errors();
      TestBitmap b = LoadJpeg(jpeg);
      ASSERT_TRUE(b);
      EXPECT_EQ(FreeImage_GetWidth(b.get()), 64u);
    }
    Stop(*watcher);
    EXPECT_EQ(ConvertedLines(watcher->output()), expected) << mode;
    // A piece-wise write is waited for, not reported as a failure.
    EXPECT_EQ(watcher->errors(), "") << mode;
  }
}

// What a folder sees over a day, with change events and with listings: new
// subfolders, a moved-in frame, a broken file named without ending the watch,
// and a rewritten frame converted again.
TEST_F(Watch, FollowsSubfoldersMovesFailuresAndRewrites) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--watch-poll=0.2"}}) {
    SCOPED_TRACE(options.empty() ? "events" : options[0]);
    fs::remove_all(in);
    fs::remove_all(out);
    fs::create_directories(in);
    fs::create_directories(out);
    auto watcher = Start(options);
    fs::create_directories(in + "/a/b");
    Land(in + "/a/b/deep.tga", TgaBytes(20, 10));
    Land(dir / "outside.tga", TgaBytes(30, 10));
    fs::rename(dir / "outside.tga", in + "/moved.tga");
    std::string broken = TgaBytes(8, 8);
    broken[2] = 4;  // an image type that does not exist
    Land(in + "/broken.tga", broken);
    ASSERT_TRUE(WaitFor([&] { return WholeJpeg(out + "/a/b/deep.jpg") && WholeJpeg(out + "/moved.jpg"); }, 60))
        << watcher->errors();
    ASSERT_TRUE(WaitFor([&] { return watcher->errors().find("broken.tga: unknown image type 4") != std::string::npos; }, 60))
        << watcher->errors();
    // Rewritten later: converted again, to the new picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Land(in + "/a/b/deep.tga", TgaBytes(40, 10));
    ASSERT_TRUE(WaitFor(
        [&] {
          TestBitmap b = LoadJpeg(out + "/a/b/deep.jpg");
          return b && FreeImage_GetWidth(b.get()) == 40;
        },
        60))
        << watcher->errors();
    Stop(*watcher);
    const auto lines = ConvertedLines(watcher->output());
    EXPECT_EQ(lines, (std::map<std::string, int>{{in + "/a/b/deep.tga", 2}, {in + "/moved.tga", 1}}));
  }
}

// Frames landing faster than a renderer farm would send them: each converted once.
TEST_F(Watch, ThousandFramesAtTwoHundredPerSecondEachConvertedOnce) {
  auto watcher = Start({"--jobs=2"});
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * i));
    Land(in + "/f" + std::to_string(i) + ".tga", TgaBytes(16, 16, i));
  }
  ASSERT_TRUE(WaitFor([&] { return Jpegs() == 1000; }, 120)) << Jpegs() << " of 1000\n" << watcher->errors();
  Stop(*watcher);
  const auto lines = ConvertedLines(watcher->output());
  EXPECT_EQ(lines.size(), 1000u);
  for (const auto& [input, count] : lines) EXPECT_EQ(count, 1) << input;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(WholeJpeg(out + "/f" + std::to_string(i) + ".jpg")) << i;
}

// A watcher stopped while frames keep landing, and started again with --update:
// what it had done stays done, what landed meanwhile is converted.
TEST_F(Watch, RestartWithUpdateConvertsNothingTwiceAndMissesNothing) {
  std::atomic<int> landed{0};
  std::thread renderer([&] {
    for (int i = 0; i < 300; ++i) {
      Land(in + "/f" + std::to_string(i) + ".tga", TgaBytes(24, 16, i));
      landed = i + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto first = Start({"--update"});
  WaitFor([&] { return landed >= 100; }, 60);
  Stop(*first);
  WaitFor([&] { return landed >= 150; }, 60);  // some land while no one watches
  auto second = Start({"--update"});
  renderer.join();
  ASSERT_TRUE(WaitFor([&] { return Jpegs() == 300; }, 120)) << Jpegs() << " of 300\n" << second->errors();
  Stop(*second);
  std::map<std::string, int> lines = ConvertedLines(first->output());
  for (const auto& [input, count] : ConvertedLines(second->output())) lines[input] += count;
  EXPECT_EQ(lines.size(), 300u);
  for (const auto& [input, count] : lines) EXPECT_EQ(count, 1) << input;
}

// Two watchers of one folder, each with its share: every frame once between them.
TEST_F(Watch, TwoSharesConvertEveryFrameOnce) {
  auto one = Start({"--shard=1/2", "--jobs=1"});
  auto two = Start({"--shard=2/2", "--jobs=1"});
  for (int i = 0; i < 200; ++i) {
    Land(in + "/f" + std::to_string(i) + ".tga", TgaBytes(16, 16, i));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WaitFor([&] { return Jpegs() == 200; }, 120)) << Jpegs() << " of 200";
  Stop(*one);
  Stop(*two);
  const auto a = ConvertedLines(one->output()), b = ConvertedLines(two->output());
  EXPECT_GT(a.size(), 50u);
  EXPECT_GT(b.size(), 50u);
  EXPECT_EQ(a.size() + b.size(), 200u);
  for (const auto& [input, count] : a) EXPECT_EQ(count + b.count(input), 1) << input;
}

// Frames landing and being taken away for a while: the watcher keeps nothing
// of them, so its memory stays where it was after the first few hundred.
TEST_F(Watch, MemoryStaysFlatAsFramesComeAndGo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer keeps freed blocks aside and shadows memory: its figures say
  // nothing of the program's. The shorter run still ends in its leak check.
  constexpr int kGroups = 10;
  constexpr bool kMeasured = false;
#else
  constexpr int kGroups = 100;
  constexpr bool kMeasured = true;
#endif
  auto watcher = Start({"-q"});
  const std::string frame = TgaBytes(32, 32);
  long settled = StatusKiB(watcher->pid(), "VmRSS");
  for (int group = 0; group < kGroups; ++group) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
      names.push_back("f" + std::to_string(group * 20 + i));
      Land(in + "/" + names.back() + ".tga", frame);
    }
    for (const std::string& name : names) {
      ASSERT_TRUE(WaitFor([&] { return fs::exists(out + "/" + name + ".jpg"); }, 60)) << name;
      fs::remove(in + "/" + name + ".tga");
      fs::remove(out + "/" + name + ".jpg");
    }
    if (group == 20) settled = StatusKiB(watcher->pid(), "VmRSS");
  }
  const long last = StatusKiB(watcher->pid(), "VmRSS");
  if (kMeasured) {
    EXPECT_LT(last - settled, 4 * 1024) << settled << " KiB after 420 frames, " << last << " KiB after 2000";
  }
  Stop(*watcher);
  EXPECT_EQ(watcher->output(), "");
}

TEST_F(Watch, ArgumentsRefused) {
  const std::string file = WriteTga(dir / "one.tga", 4, 4);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-i", file, "--watch"}, "Error: --watch keeps a folder converted; " + file + " is not a folder"},
      {{"-i", in, "--watch-poll=0"}, "Error: Invalid watch-poll value"},
      {{"-i", in, "--watch-poll=1e3"}, "Error: Invalid watch-poll value"},
      {{"-i", in, "--watch-poll"}, "Error: Incorrect number of parameters"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunVelmora(c.args, runtime.path());
    EXPECT_EQ(r.exitCode, 2) << c.args[2];
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
  }
}

}  // namespace
