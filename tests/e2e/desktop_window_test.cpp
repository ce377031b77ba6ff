// Opening several files and folders from the desktop with the real binary and
// a real X server (Xvfb): the window is started as a file manager starts it,
// F5 is pressed as a user presses it, and the JPEGs are looked for on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "support/process.h"

using namespace testing_support;

namespace {

bool Installed(const char* path) { return access(path, X_OK) == 0; }

// A virtual X server of the test's own, on a display number it picks.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Two servers starting at once may pick the same number, and one gives up;
    // a number taken where this one cannot see its lock (another root's server
    // on the same network namespace) is picked again every time. So a retry
    // names a number of its own, at random among the high ones.
    // A server that quits at once (seen on a loaded machine, several in a row)
    // is tried again for half a minute, waiting longer each time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int attempt = 0; display_.empty() && (attempt < 5 || std::chrono::steady_clock::now() < deadline);
         ++attempt) {
      if (server_) server_->Kill(SIGTERM), server_->Wait(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * std::min(attempt, 20) + 37 * (getpid() % 7)));
      Start(attempt == 0 ? std::string() : ":" + std::to_string(platform::RandomInt(200, 899)));
    }
  }
  ~VirtualDisplay() {
    if (server_) server_->Kill(SIGTERM), server_->Wait(10);
  }
  const std::string& display() const { return display_; }

 private:
  // `number` empty: the server picks the lowest free number.
  void Start(const std::string& number) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const int readEnd = fds[0];
    server_ = std::make_unique<Process>(
        number.empty() ? std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24",
                                                   "-nolisten", "tcp"}
                        : std::vector<std::string>{"/usr/bin/Xvfb", number, "-displayfd", fd, "-screen", "0",
                                                   "1024x768x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, [readEnd] { close(readEnd); });
    close(fds[1]);
    char text[16] = {};
    const ssize_t n = read(readEnd, text, sizeof text - 1);
    close(readEnd);
    if (n <= 0) return;
    const std::string display = ":" + std::string(text, static_cast<size_t>(n - (text[n - 1] == '\n' ? 1 : 0)));
    // The number is out before the server takes clients on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      Process probe({"/usr/bin/xdotool", "getdisplaygeometry"}, {"DISPLAY=" + display});
      if (!server_->running() || server_->Wait(0)) return;
      if (probe.Wait(10) && probe.exitCode() == 0) {
        display_ = display;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::unique_ptr<Process> server_;
  std::string display_;
};

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    x = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(x->display().empty());
    env = {"DISPLAY=" + x->display(), "XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config",
           "VELMORA_SITE=http://127.0.0.1:9", "QT_QPA_PLATFORM=xcb"};
  }

  std::unique_ptr<Process> Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, env);
  }
  // Focuses the main window and presses F5 on the X server's keyboard.
  bool PressF5() {
    std::vector<std::string> xdo = {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                                    "^Varnello TGA to JPG", "windowfocus", "--sync", "key", "F5"};
    Process p(xdo, env);
    return p.Wait(30) && p.exitCode() == 0;
  }
  // Waits until `count` JPEGs are below `folder`.
  static bool JpegsAppear(const std::string& folder, size_t count) {
    for (int i = 0; i < 3000; ++i) {
      size_t found = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".jpg") ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static void Close(Process& window) {
    window.Kill(SIGTERM);
    EXPECT_TRUE(window.Wait(30));
  }

  TempDir dir, runtime;
  std::unique_ptr<VirtualDisplay> x;
  std::vector<std::string> env;
};

// Open With of three files in a file manager that runs one start per file:
// the starts race for the lock; one becomes the window, the two others wait
// for it to listen and hand their files over. No start is refused, and the
// three files make one list.
TEST_F(DesktopWindow, StartsFromTheDesktopLoseNoFile) {
  const std::string files[] = {WriteTga(dir / "a.tga", 32, 24), WriteTga(dir / "b.tga", 32, 24),
                               WriteTga(dir / "c.tga", 32, 24)};
  std::vector<std::unique_ptr<Process>> starts;
  for (const std::string& file : files) starts.push_back(Start({file}));
  // Two starts hand over and end; the one still running is the window.
  const auto ended = [&] {
    size_t count = 0;
    for (auto& start : starts) count += start->Wait(0) ? 1 : 0;
    return count;
  };
  for (int i = 0; i < 3000 && ended() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::unique_ptr<Process> window;
  for (auto& start : starts) {
    if (!start->running()) {
      EXPECT_EQ(start->exitCode(), 0) << start->errors();
      EXPECT_EQ(start->errors(), "");
    } else {
      EXPECT_FALSE(window) << "two windows opened";
      window = std::move(start);
    }
  }
  ASSERT_TRUE(window);
  ASSERT_TRUE(PressF5());
  EXPECT_TRUE(JpegsAppear(dir.path(), 3));
  EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"a.tga", "a.jpg", "b.tga", "b.jpg", "c.tga", "c.jpg"}));
  Close(*window);

  // Then one start with several files, and one with a folder: the window opens
  // with them and F5 converts them all, the folder's tree mirrored beside its
  // files. One X server serves every case: servers started at once collide.
  const std::string two = dir / "two";
  fs::create_directories(two + "/tree/sub/deeper");
  const std::string a = WriteTga(two + "/a.tga", 32, 24), b = WriteTga(two + "/b.tga", 32, 24),
                    c = WriteTga(two + "/c.tga", 32, 24);
  WriteTga(two + "/tree/top.tga", 32, 24);
  WriteTga(two + "/tree/sub/mid.tga", 32, 24);
  WriteTga(two + "/tree/sub/deeper/low.tga", 32, 24);
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {{a, b, c}, two, {"a.jpg", "b.jpg", "c.jpg"}},
      {{two + "/tree"}, two + "/tree", {"top.jpg", "sub/mid.jpg", "sub/deeper/low.jpg"}},
  };
  for (const Case& k : cases) {
    const auto opened = Start(k.args);
    ASSERT_TRUE(PressF5()) << opened->errors();
    EXPECT_TRUE(JpegsAppear(k.folder, k.outputs.size())) << k.args[0];
    for (const std::string& output : k.outputs) EXPECT_TRUE(fs::exists(k.folder + "/" + output)) << output;
    Close(*opened);
  }
}

}  // namespace
