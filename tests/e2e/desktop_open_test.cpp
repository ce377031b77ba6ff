// Opening a file from the desktop with the real binary and an offscreen window:
// a bare file argument starts the window, a second start hands its file to that
// window and ends, and every other second start is still refused.
#include <sys/stat.h>

#include "platform/local_socket.h"
#include "support/process.h"

using namespace testing_support;

namespace {

class DesktopOpen : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  // The update check must not reach out from a test.
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path(),
                                  "XDG_CONFIG_HOME=" + runtime / "config", "VELMORA_SITE=http://127.0.0.1:9"};
  std::string socket = runtime / "Varnello TGA to JPG 2.8.socket";

  RunResult SecondStart(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string cwd = dir.path();
    Process p(argv, env, [cwd] { (void)!chdir(cwd.c_str()); });
    EXPECT_TRUE(p.Wait(30));
    return p.result();
  }
  // Waits until the window listens; false when it ended or never did.
  bool Listening(Process& window) {
    for (int i = 0; i < 3000 && window.running(); ++i) {
      struct stat st {};
      if (lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
      if (window.Wait(0.02)) break;
    }
    return false;
  }
};

TEST_F(DesktopOpen, SecondStartHandsItsFileToTheOpenWindow) {
  const std::string first = WriteTga(dir / "first.tga", 32, 24);
  WriteTga(dir / "Second.TGA", 32, 24);
  WriteFile(dir / "notes.txt", "not a picture");
  fs::create_directory(dir / "out");

  Process window({VELMORA_BINARY, first}, env);
  ASSERT_TRUE(Listening(window)) << window.errors();
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is open to other users";

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {{dir / "Second.TGA"}, 0, ""},
      {{"Second.TGA"}, 0, ""},  // relative to the second start's folder
      {{dir / "notes.txt"}, 3, "Error: another instance is running\n"},
      {{dir / "missing.tga"}, 3, "Error: another instance is running\n"},
      {{dir / "Second.TGA", "--width=10"}, 3, "Error: another instance is running\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = SecondStart(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << r.err;
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  EXPECT_TRUE(FileNames(dir / "out").empty());
  // A command-line run is no second window: it runs beside the open one.
  const RunResult cli = SecondStart({"-q", "-i", first, "-o", dir / "out"});
  EXPECT_EQ(cli.exitCode, 0) << cli.err;
  EXPECT_EQ(FileNames(dir / "out"), std::set<std::string>{"first.jpg"});
  EXPECT_TRUE(window.running()) << window.errors();
  window.Kill(SIGTERM);
  EXPECT_TRUE(window.Wait(30));
}

TEST_F(DesktopOpen, WindowDropsOverlongAndInvalidLines) {
  const std::string first = WriteTga(dir / "first.tga", 32, 24);
  Process window({VELMORA_BINARY, first}, env);
  ASSERT_TRUE(Listening(window)) << window.errors();

  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {first, "ok"},
      {"first.tga", "refused"},
      {std::string(5000, '/'), "refused"},
      {dir / "first.tga\x01", "refused"},
  };
  for (const Case& c : cases) {
    std::string answer;
    EXPECT_EQ(platform::ExchangeLocalLine(socket, c.line, answer, 10000), platform::LocalExchange::kAnswered)
        << c.line.substr(0, 100);
    EXPECT_EQ(answer, c.answer) << c.line.substr(0, 100);
  }
  EXPECT_TRUE(window.running()) << window.errors();
  window.Kill(SIGTERM);
  EXPECT_TRUE(window.Wait(30));
}

}  // namespace
