// The overlay module as a packager and a user meet it: opened only when a run
// needs it, found beside the binary or in the installed layout, and a clear
// refusal when it is missing or broken.
#include <fcntl.h>
#include <sys/stat.h>

#include "support/process.h"

using namespace testing_support;

namespace {

// Each test gets its own folder holding a 64x48 Targa and an output folder, plus a second folder
// whose path becomes XDG_RUNTIME_DIR and, below it, XDG_CONFIG_HOME, so runtime and configuration
// files of a run stay inside the test.
class OverlayModule : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  // Members are built in declaration order, so `dir` must stay declared before `in` and `out`,
  // which use its path.
  std::string in = WriteTga(dir / "photo.tga", 64, 48);
  std::string out = dir / "out";
  void SetUp() override { fs::create_directory(out); }

  // Callers pass only options: the binary, -i and -o go in front. Caller variables come first and
  // the two XDG entries are appended. EXPECT rather than ASSERT is needed because ASSERT cannot
  // return from a function that returns a value, so a timed-out run still yields its result.
  RunResult Run(const std::string& binary, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {binary, "-i", in, "-o", out});
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path());
    env.push_back("XDG_CONFIG_HOME=" + runtime / "config");
    Process p(args, env);
    EXPECT_TRUE(p.Wait(60));
    return p.result();
  }
  // A copy of the executable in a folder of its own, with what is given beside it.
  std::string LoneBinary(const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file(VELMORA_BINARY, folder + "/velmora");
    return folder + "/velmora";
  }
};

// Each entry is one option that needs the overlay module; the first element names the case in
// traces. The picture path joins by literal concatenation, so VELMORA_SHARED_TESTDATA must be a
// string literal.
const std::vector<std::vector<std::string>> kOverlayRuns = {
    {"--fr-solid-left=4"},
    {"--wm-text=Hello"},
    {"--wm-image=" VELMORA_SHARED_TESTDATA "/tga/common/200x32_rgba.png"},
};

TEST_F(OverlayModule, PlainRunMapsNoOverlayLibraryAndFrameRunDoes) {
  // LD_DEBUG=files makes the glibc loader report every library it opens on standard error, so a
  // name absent from `err` was never mapped.
  RunResult plain = Run(VELMORA_BINARY, {}, {"LD_DEBUG=files"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.find("libcairo"), std::string::npos);
  EXPECT_EQ(plain.err.find("libpango"), std::string::npos);
  EXPECT_EQ(plain.err.find("libglib"), std::string::npos);  // opened only for names beyond ASCII

  RunResult framed = Run(VELMORA_BINARY, {"--fr-solid-left=4"}, {"LD_DEBUG=files"});
  ASSERT_EQ(framed.exitCode, 0) << framed.out;
  EXPECT_NE(framed.err.find("libcairo"), std::string::npos);
}

// One folder has no module beside the binary; the other has a file with the module's name that is
// not a shared object.
TEST_F(OverlayModule, MissingOrBrokenModuleRefusesOverlayRunsOnly) {
  const std::string missing = LoneBinary(dir / "missing");
  const std::string broken = LoneBinary(dir / "broken");
  WriteFile(dir / "broken/velmora-overlay.so", "not a shared object");

  for (const std::string& binary : {missing, broken}) {
    RunResult plain = Run(binary, {});
    EXPECT_EQ(plain.exitCode, 0) << binary << plain.err;
    // Asserting the removal proves the plain run wrote photo.jpg, and it empties `out` for the
    // empty-folder check below.
    ASSERT_TRUE(fs::remove(out + "/photo.jpg"));

    for (const auto& options : kOverlayRuns) {
      RunResult r = Run(binary, options);
      SCOPED_TRACE(binary + " " + options[0]);
      EXPECT_EQ(r.exitCode, 1);
      // Exactly one newline: the refusal is a single line and nothing else reaches standard error.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // rfind with position 0 is a starts-with test; the text after the colon varies and is not
      // checked.
      EXPECT_EQ(r.err.rfind("velmora: frames and watermarks need the overlay module, which cannot be loaded: ", 0), 0u)
          << r.err;
      EXPECT_EQ(r.out.find("Conversion complete"), std::string::npos);
      EXPECT_TRUE(FileNames(out).empty());
    }
  }
}

// Only the lib/velmora layout next to bin holds the module. The build's own binary gives the
// reference bytes, which the installed copy must reproduce exactly.
TEST_F(OverlayModule, InstalledLayoutFindsModuleInLibraryFolder) {
  const std::string binary = LoneBinary(dir / "prefix/bin");
  fs::create_directories(dir / "prefix/lib/velmora");
  fs::copy_file(VELMORA_OVERLAY_MODULE, dir / "prefix/lib/velmora/velmora-overlay.so");
  const std::vector<std::string> options = {"--fr-solid-left=6", "--wm-text=Installed"};
  RunResult built = Run(VELMORA_BINARY, options);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const std::string expected = ReadFile(out + "/photo.jpg");
  // Removing the reference file keeps the comparison from reading the first run's output if the
  // second writes nothing.
  ASSERT_TRUE(fs::remove(out + "/photo.jpg"));

  RunResult installed = Run(binary, options);
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), expected);
}

// The command-line package alone: the executable and the overlay module in the
// installed layout, no window module. Every start that would open a window says,
// in one line, which package holds it; a display makes no difference.
TEST_F(OverlayModule, WithoutWindowModuleWindowStartsNameItsPackage) {
  const std::string binary = LoneBinary(dir / "prefix/bin");
  fs::create_directories(dir / "prefix/lib/velmora");
  fs::copy_file(VELMORA_OVERLAY_MODULE, dir / "prefix/lib/velmora/velmora-overlay.so");
  const std::string line =
      "Error: the desktop window is not installed (install the package velmora-gui); to convert without a window, "
      "give an input file with -i (see --help)\n";
  // None of these four starts gives -i, so each reaches the window path.
  const std::vector<std::vector<std::string>> starts = {{}, {in}, {"-T", out}, {"-U"}};
  for (const char* display : {"QT_QPA_PLATFORM=offscreen", "QT_QPA_PLATFORM="}) {
    for (const auto& args : starts) {
      SCOPED_TRACE(std::string(display) + " " + (args.empty() ? "no arguments" : args[0]));
      std::vector<std::string> argv = {binary};
      argv.insert(argv.end(), args.begin(), args.end());
      // Process is used directly because Run would prepend -i and -o. DISPLAY and WAYLAND_DISPLAY
      // are cleared for both QT_QPA_PLATFORM values.
      Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config", "DISPLAY=",
                       "WAYLAND_DISPLAY=", display});
      ASSERT_TRUE(p.Wait(60));
      const RunResult r = p.result();
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      // The whole of standard error must equal the line, trailing newline included.
      EXPECT_EQ(r.err, line);
    }
  }
  EXPECT_TRUE(FileNames(out).empty());

  // The same installation converts with a frame and a text watermark.
  RunResult converted = Run(binary, {"--fr-solid-left=6", "--wm-text=Server"});
  EXPECT_EQ(converted.exitCode, 0) << converted.out << converted.err;
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
}

// Sets access and modification time to `seconds` ago. AT_SYMLINK_NOFOLLOW dates a link itself,
// leaving its target fresh. A failed ASSERT returns only from SetAge, not from the test.
void SetAge(const std::string& path, int seconds) {
  const time_t when = time(nullptr) - seconds;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(OverlayModule, RunSweepsOnlyOurStaleTemporaries) {
  const std::string target = dir / "keep-target";
  WriteFile(target, "x");
  struct Case {
    const char* name;
    int age;
    bool removed;
  };
  // Only the first case is both old and of the exact name shape; the others differ in age,
  // character count, suffix, leading dot or prefix.
  const Case cases[] = {
      {".velmora-a1B2c3.tmp", 7200, true},    // left by a killed run
      {".velmora-d4E5f6.tmp", 60, false},     // a run may still be saving
      {".velmora-abc12.tmp", 7200, false},    // not a name we make
      {".velmora-a1b2c3.tmp.bak", 7200, false},
      {"velmora-a1b2c3.tmp", 7200, false},
      {"holiday.tmp", 7200, false},
  };
  for (const Case& c : cases) {
    WriteFile(out + "/" + c.name, "partial");
    SetAge(out + "/" + c.name, c.age);
  }
  // The link and the folder have the name shape and are old, yet must survive, and so must the
  // link's target.
  fs::create_symlink(target, out + "/.velmora-LINKed.tmp");
  SetAge(out + "/.velmora-LINKed.tmp", 7200);
  fs::create_directory(out + "/.velmora-folder.tmp");
  SetAge(out + "/.velmora-folder.tmp", 7200);
  const bool root = geteuid() == 0;
  // Only root may give a file another owner, so this case runs only as root.
  if (root) {
    WriteFile(out + "/.velmora-nobody.tmp", "someone else's");
    ASSERT_EQ(chown((out + "/.velmora-nobody.tmp").c_str(), 65534, 65534), 0);
    SetAge(out + "/.velmora-nobody.tmp", 7200);
  }

  // A plain run does the sweep, and its conversion must still succeed.
  RunResult r = Run(VELMORA_BINARY, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const Case& c : cases) EXPECT_EQ(fs::exists(out + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(out + "/.velmora-LINKed.tmp"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(out + "/.velmora-folder.tmp"));
  if (root) {
    EXPECT_TRUE(fs::exists(out + "/.velmora-nobody.tmp"));
  }
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
}

}  // namespace
