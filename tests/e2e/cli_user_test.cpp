// The command line in situations a user meets beyond the happy path: a second
// user on the machine, a run that is interrupted, a file that is replaced, a
// clock that goes back, a colour-mapped picture, and typing mistakes.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "support/process.h"
#include "support/rights.h"
#include "support/support.h"

using namespace testing_support;

namespace {

const char kLockName[] = "Varnello TGA to JPG 2.8.lock";
// A window start where no display can be had: it takes the lock, then ends
// saying so; a command-line run takes no lock at all.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
bool EndedForWantOfADisplay(const RunResult& r) {
  return r.exitCode == 1 && r.err.rfind("Error: no display", 0) == 0;
}

class CliUser : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  std::string in = WriteTga(dir / "photo.tga", 40, 30);
  std::string out = dir / "out";
  void SetUp() override { fs::create_directory(out); }
  RunResult Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    return RunVelmora(args, runtime.path(), env);
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"};
  }
};

// Runs `command` as the user `uid` (through setpriv) without XDG_RUNTIME_DIR,
// as cron or sudo would, with TMPDIR set to `temp`.
RunResult RunAs(uid_t uid, const std::string& temp, std::vector<std::string> command = {VELMORA_BINARY}) {
  const std::string id = std::to_string(uid);
  command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  std::vector<std::string> env = kNoDisplay;
  env.push_back("TMPDIR=" + temp);
  Process p(command, env, [] { unsetenv("XDG_RUNTIME_DIR"); });
  EXPECT_TRUE(p.Wait(30));
  return p.result();
}

TEST_F(CliUser, EachUserHasALockOfItsOwn) {
  if (geteuid() != 0) SKIP_FOR_WANT_OF_RIGHT("running a second user needs root");
  if (access("/usr/bin/setpriv", X_OK) != 0) SKIP_FOR_WANT_OF_RIGHT("setpriv is not installed");
  const uid_t nobody = 65534;
  // A shared temporary folder like /tmp, reachable by the other user.
  const std::string temp = dir / "tmp";
  fs::create_directory(temp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(temp.c_str(), 01777), 0);
  if (RunAs(nobody, temp, {"/usr/bin/test", "-x", VELMORA_BINARY}).exitCode != 0)
    SKIP_FOR_WANT_OF_RIGHT(std::string("the other user cannot reach ") + VELMORA_BINARY);

  // First root, then the other user, with nothing running in between.
  const RunResult first = RunAs(0, temp);
  EXPECT_TRUE(EndedForWantOfADisplay(first)) << first.err;
  const RunResult second = RunAs(nobody, temp);
  EXPECT_TRUE(EndedForWantOfADisplay(second)) << second.err;
  for (const uid_t uid : {uid_t{0}, nobody}) {
    struct stat st{};
    const std::string folder = temp + "/velmora-" + std::to_string(uid);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // A folder of that name that another user made is not taken for ours.
  ASSERT_EQ(chown((temp + "/velmora-0").c_str(), nobody, nobody), 0);
  const RunResult hijacked = RunAs(0, temp);
  EXPECT_EQ(hijacked.exitCode, 1);
  EXPECT_EQ(hijacked.out, "");
  EXPECT_EQ(hijacked.err, "Error: cannot take the instance lock: " + temp + "/velmora-0: owned by another user\n");
}

// Only a lock that another process holds means another instance; any other
// failure says what went wrong.
TEST_F(CliUser, LockThatCannotBeOpenedIsNotAnotherInstance) {
  const std::string lockPath = runtime / kLockName;
  fs::create_directory(lockPath);
  const RunResult r = Run({}, kNoDisplay);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: cannot take the instance lock: " + lockPath + ": Is a directory\n");
}

// A colour-mapped Targa of `width` x `height` whose pixels cycle through red,
// green, blue and yellow.
std::string WriteColourMappedTga(const std::string& path, int width, int height) {
  std::string bytes = {0, 1, 1, 0, 0, 4, 0, 24, 0, 0, 0, 0};
  for (int v : {width, height}) bytes += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  bytes += {8, 0x20};  // 8-bit indices, top-down
  for (unsigned char bgr : {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255}) bytes += static_cast<char>(bgr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bytes += static_cast<char>((x / 4 + y / 4) % 4);
  WriteFile(path, bytes);
  return path;
}

bool HasColour(FIBITMAP* b) {
  for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y)
    for (unsigned x = 0; x < FreeImage_GetWidth(b); ++x) {
      RGBQUAD c{};
      FreeImage_GetPixelColor(b, x, y, &c);
      if (std::abs(c.rgbRed - c.rgbGreen) > 40 || std::abs(c.rgbGreen - c.rgbBlue) > 40) return true;
    }
  return false;
}

TEST_F(CliUser, AutomaticDepthNeverTurnsColourIntoGrey) {
  const std::string mapped = WriteColourMappedTga(dir / "mapped.tga", 40, 30);
  const std::string grey = WriteTga(dir / "grey.tga", 40, 30, 8);
  struct Case {
    const char* name;
    const std::string& source;
    std::vector<std::string> options;
    unsigned bpp;  // of the JPEG, and what %bpp% names
    bool colour;
  };
  const std::vector<std::string> redFrame = {"--fr-solid-left=6", "--fr-solid-left-color=FF0000"};
  const Case cases[] = {
      {"colour-mapped, resized", mapped, {"--width=100", "--height=75"}, 24, true},
      {"colour-mapped, rotated", mapped, {"--rotation=90"}, 24, true},
      {"colour-mapped, asked for grey", mapped, {"--width=100", "--height=75", "--jpg-bpp=8"}, 8, false},
      {"grey, red frame", grey, redFrame, 24, true},
      {"grey, grey frame", grey, {"--fr-solid-left=6", "--fr-solid-left-color=808080"}, 8, false},
      {"grey, red text", grey, {"--wm-text=x", "--wm-font-color=FF0000", "--wm-font-size=20"}, 24, true},
      {"grey, resized", grey, {"--width=100", "--height=75"}, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directory(out);
    std::vector<std::string> args = {"-i", c.source, "-o", out, "--filename-mask=%bpp%.%ext%"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string written = out + "/" + std::to_string(c.bpp) + ".jpg";
    TestBitmap jpg = LoadJpeg(written);
    ASSERT_TRUE(jpg) << "expected " << written << ", found " << *FileNames(out).begin();
    EXPECT_EQ(FreeImage_GetBPP(jpg.get()), c.bpp);
    EXPECT_EQ(HasColour(jpg.get()), c.colour);
  }
  // The watermark's %bpp% names the depth written, as the file name does.
  std::vector<std::string> args = {"-i", grey, "-o", out, "--wm-font-color=FF0000", "--wm-text-position=topleft"};
  args.push_back("--wm-text=%bpp%");
  ASSERT_EQ(Run(args).exitCode, 0);
  const std::string token = ReadFile(out + "/grey.jpg");
  args.back() = "--wm-text=24";
  ASSERT_EQ(Run(args).exitCode, 0);
  EXPECT_TRUE(ReadFile(out + "/grey.jpg") == token) << "%bpp% did not read 24";
}

// A large picture of noise, slow enough to encode that a signal can be sent in
// the middle of the save.
std::string WriteNoiseTga(const std::string& path, int width, int height) {
  TestBitmap b(FreeImage_Allocate(width, height, 24));
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(b.get(), y);
    for (int x = 0; x < width * 3; ++x) line[x] = static_cast<BYTE>(random());
  }
  EXPECT_TRUE(FreeImage_Save(FIF_TARGA, b.get(), path.c_str(), TARGA_DEFAULT));
  return path;
}

bool IsTemporaryName(const std::string& name) { return name.rfind(".velmora-", 0) == 0; }

TEST_F(CliUser, InterruptedSaveLeavesNoTemporaryFile) {
  const std::string noise = WriteNoiseTga(dir / "noise.tga", 2400, 2000);
  const std::string target = out + "/noise.jpg";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    WriteFile(target, "older file");
    Process p({VELMORA_BINARY, "-q", "-i", noise, "-o", out, "--jpg-quality=100", "--jpg-save-as=progressive"}, Env(),
              [] {
                // A shell may start background jobs with these ignored; a user's Ctrl-C is not.
                for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
              });
    bool saving = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!saving && p.running() && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : FileNames(out)) saving |= IsTemporaryName(name);
      if (!saving) p.Wait(0.001);
    }
    ASSERT_TRUE(saving) << "the save was never seen in progress";
    p.Kill(signal);
    ASSERT_TRUE(p.Wait(60));
    EXPECT_EQ(p.signal(), signal) << "exit code " << p.exitCode() << ": " << p.errors();
    EXPECT_EQ(FileNames(out), std::set<std::string>{"noise.jpg"});
    EXPECT_EQ(ReadFile(target), "older file");
  }
}

TEST_F(CliUser, ReplacedFileKeepsItsPermissionsAndGroup) {
  const std::string target = out + "/photo.jpg";
  WriteFile(target, "older file");
  // Another group the user may give a file to: any group for root, else the user's own.
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(Run({"-i", in, "-o", out}).exitCode, 0);
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_TRUE(LoadJpeg(target)) << "the file was not replaced";
}

TEST_F(CliUser, OriginalTimestampIsCopiedExactlyAcrossAClockChange) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time-zone data for Europe/Berlin";
  // 02:30 local time happens twice on 2020-10-25 in Berlin: at 00:30 and at 01:30 UTC.
  for (const time_t instant : {time_t{1603585800}, time_t{1603589400}}) {
    SCOPED_TRACE(instant);
    timespec times[2] = {{0, UTIME_OMIT}, {instant, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), times, 0), 0);
    ASSERT_EQ(Run({"-i", in, "-o", out, "--file-timestamp=original"}, {"TZ=Europe/Berlin"}).exitCode, 0);
    struct stat st{};
    ASSERT_EQ(stat((out + "/photo.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, instant);
  }
}

TEST_F(CliUser, IgnoredArgumentsAreNamedOnStandardError) {
  const std::string gif = dir / "logo.gif";
  {
    TestBitmap logo = MakeGradient(8, 8, 8);
    ASSERT_TRUE(FreeImage_Save(FIF_GIF, logo.get(), gif.c_str(), 0));
  }
  const std::vector<std::string> mistakes = {"-i",          in, dir / "second.tga", "--jpg-qualty=10",
                                             "-o",          out, "--resize-algorithm=nearest",
                                             "--wm-image=" + gif};
  const RunResult clean = Run({"-i", in, "-o", out});
  const RunResult r = Run(mistakes);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, clean.out) << "standard output keeps its lines";
  EXPECT_EQ(r.err, "velmora: " + dir / "second.tga" + ": extra argument, ignored\n"
                   "velmora: --jpg-qualty=10: unknown option, ignored\n"
                   "velmora: --resize-algorithm=nearest: unknown value, box is used\n"
                   "velmora: " + gif + ": the watermark picture cannot be decoded (PNG, JPEG or BMP), none is drawn\n");

  std::vector<std::string> quiet = mistakes;
  quiet.push_back("-q");
  const RunResult q = Run(quiet);
  EXPECT_EQ(q.exitCode, 0);
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err, "");
}

}  // namespace
