// The command line as a user meets it: the real binary, real files, its printed
// lines, exit codes and the JPEG it writes.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <set>

#include "support/process.h"
#include "support/support.h"

using namespace testing_support;

namespace {

// The lines a run without -q prints first; the last is a single space.
const std::vector<std::string> kBanner = {
    "Varnello TGA to JPG 2.8", "(c) 2008-2026 Varnello Software. All rights reserved.",
    "http://www.varnello.example", " "};

// Prepends the banner to the lines a run prints after it.
std::vector<std::string> WithBanner(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kBanner.begin(), kBanner.end());
  return lines;
}

// Members initialise in declaration order, so `dir` exists before the 40 by 30 `in` is written
// into it; `out` is created in SetUp, and each run gets the fixture's runtime folder.
class Cli : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  std::string in = WriteTga(dir / "photo.tga", 40, 30);
  std::string out = dir / "out";
  void SetUp() override { fs::create_directory(out); }
  RunResult Run(std::vector<std::string> args) { return RunVelmora(args, runtime.path()); }
};

TEST_F(Cli, ConvertsAndReportsEveryStep) {
  const RunResult r = Run({"-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.lines(), WithBanner({"Preparing...", "Importing...", "Import complete, new files added: 1",
                                   "Converting...", "Conversion complete", "Files converted: 1 of 1"}));
  TestBitmap jpg = LoadJpeg(out + "/photo.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(FreeImage_GetWidth(jpg.get()), 40u);
  EXPECT_EQ(FreeImage_GetHeight(jpg.get()), 30u);
  EXPECT_EQ(FreeImage_GetBPP(jpg.get()), 24u);
  RGBQUAD px;  // pixel (5, 2) from the top: red 35, green 22, blue 200
  // FreeImage rows count from the bottom, so row 2 from the top of a 30-row image is row 27; each
  // colour is allowed 6 steps of JPEG loss.
  ASSERT_TRUE(FreeImage_GetPixelColor(jpg.get(), 5, 30 - 1 - 2, &px));
  EXPECT_NEAR(px.rgbRed, 35, 6);
  EXPECT_NEAR(px.rgbGreen, 22, 6);
  EXPECT_NEAR(px.rgbBlue, 200, 6);
  // Nothing but the output is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(Cli, QuietPrintsNothingOnSuccess) {
  const RunResult r = Run({"-q", "-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
}

// A file that fails says "Conversion stopped" (alone under -q), exits 1, gives
// the reason on standard error naming the file, and keeps an older file of the
// same name.
TEST_F(Cli, FailedFileReportsConversionStoppedAndKeepsTheOlderFile) {
  const std::string broken = dir / "broken.tga";
  // A zeroed header followed by two bytes: the run imports it, then the conversion stops.
  WriteFile(broken, std::string(18, '\0') + "xx");
  // An older output under the name the run would write, which the failure must leave as it was.
  WriteFile(out + "/broken.jpg", "older file");
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{}, WithBanner({"Preparing...", "Importing...", "Import complete, new files added: 1", "Converting...",
                       "Conversion stopped"})},
      {{"-q"}, {"Conversion stopped"}},
  };
  // The same failure with and without -q; under -q only the stop line is printed.
  for (const auto& [extra, lines] : cases) {
    SCOPED_TRACE(extra.empty() ? "plain" : extra[0]);
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"-i", broken, "-o", out});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines(), lines);
    // Standard error must begin with the program name and the failing path.
    EXPECT_EQ(r.err.rfind("velmora: " + broken + ": ", 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(out + "/broken.jpg"), "older file");
    // No partial or temporary file is left beside the older one.
    EXPECT_EQ(FileNames(out), std::set<std::string>{"broken.jpg"});
  }
}

// One refused command line: its arguments, the last line it prints, its exit code and, when set,
// the whole of standard error.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "@IN", "@OUT" and "@DIR" stand for the fixture's paths
  const char* lastLine;
  int exitCode;
  const char* cause = "";  // what standard error says, when it names a cause
};

// Lets googletest name a case by its `name` in test output.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CliRefusal : public Cli, public ::testing::WithParamInterface<RefusalCase> {};

// Builds the files the cases refer to: an empty Targa, a non-Targa with content, and a profile too
// large to read.
TEST_P(CliRefusal, PrintsOneErrorLine) {
  WriteFile(dir / "empty.tga", "");
  WriteFile(dir / "picture.png", "not empty");
  WriteFile(dir / "huge.ini", "[cli]\r\n--jpg-quality = 80\r\n");
  ASSERT_EQ(truncate((dir / "huge.ini").c_str(), 16 * 1024 * 1024 + 1), 0);  // one byte over the limit
  // Replaces the first occurrence of each placeholder, so "@DIR/none.ini" becomes the fixture
  // folder followed by /none.ini.
  const auto filled = [&](std::string a) {
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"@IN", in}, {"@OUT", out}, {"@DIR", dir.path()}})
      if (const size_t at = a.find(token); at != std::string::npos) a.replace(at, token.size(), value);
    return a;
  };
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(filled(a));
  const RunResult r = Run(args);
  ASSERT_FALSE(r.lines().empty());
  EXPECT_EQ(r.lines().back(), GetParam().lastLine) << r.out;
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  // Standard error is compared only where a case gives a cause, after the same placeholder
  // filling.
  if (*GetParam().cause) EXPECT_EQ(r.err, filled(GetParam().cause) + "\n");
  // No refusal writes anything into the output folder.
  EXPECT_TRUE(fs::is_empty(out));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CliRefusal, ::testing::Values(
  RefusalCase{"InputWithoutValue",      {"-i"},                                  "Error: Incorrect number of parameters", 2},
  RefusalCase{"InputValueIsAnOption",   {"-i", "-o", "@OUT"},                     "Error: Incorrect number of parameters", 2},
  RefusalCase{"WidthValueSeparate",     {"--input=@IN", "--width", "800"},        "Error: Incorrect number of parameters", 2},
  RefusalCase{"ProfileWithoutValue",    {"-i", "@IN", "--profile"},               "Error: Incorrect number of parameters", 2},
  RefusalCase{"MissingProfile",         {"-i", "@IN", "--profile=@DIR/none.ini"},  "Error: Invalid profile file", 2},
  RefusalCase{"ProfileOver16MiB",       {"-i", "@IN", "--profile=@DIR/huge.ini"},  "Error: Invalid profile file", 2},
  RefusalCase{"NoExtension",            {"-i", "@DIR/photo", "-o", "@OUT"},        "Error: Invalid input file", 1},
  RefusalCase{"EmptyFolder",            {"-i", "@OUT", "-o", "@OUT"},              "No input file(s) found. Please, add valid file(s) and try again!", 1},
  RefusalCase{"EmptyFile",              {"-i", "@DIR/empty.tga", "-o", "@OUT"},    "Error: Invalid input file", 1,
                                        "velmora: @DIR/empty.tga: an empty file (0 bytes)"},
  RefusalCase{"MissingFile",            {"-i", "@DIR/gone.tga", "-o", "@OUT"},     "Error: Invalid input file", 1,
                                        "velmora: @DIR/gone.tga: No such file or directory"},
  RefusalCase{"MissingFileQuiet",       {"-q", "-i", "@DIR/gone/x.tga", "-o", "@OUT"}, "Error: Invalid input file", 1,
                                        "velmora: @DIR/gone/x.tga: No such file or directory"},
  RefusalCase{"ParentFolder",           {"-i", "@IN", "-o", "../out"},            "Error: Incorrect output folder", 1},
  RefusalCase{"MissingFolder",          {"-i", "@IN", "-o", "@DIR/nowhere"},       "Error: Invalid output folder", 1},
  RefusalCase{"UpperCaseConversion",    {"-i", "@IN", "-o", "@OUT", "-c", "JPG"},  "Error: Invalid conversion type", 1},
  RefusalCase{"Depth16",                {"-i", "@IN", "-o", "@OUT", "--jpg-bpp=16"}, "Error: Invalid jpg-bpp value", 1},
  RefusalCase{"Quality0",               {"-i", "@IN", "-o", "@OUT", "--jpg-quality=0"}, "Error: Invalid jpg-quality value", 1},
  RefusalCase{"Quality101",             {"-i", "@IN", "-o", "@OUT", "--jpg-quality=101"}, "Error: Invalid jpg-quality value", 1},
  RefusalCase{"HeightWithoutWidth",     {"-i", "@IN", "-o", "@OUT", "--height=600"}, "Error: Invalid width value", 1},
  RefusalCase{"WidthZero",              {"-i", "@IN", "-o", "@OUT", "--width=0", "--height=600"}, "Error: Invalid width value", 1},
  RefusalCase{"WidthWithoutHeight",     {"-i", "@IN", "-o", "@OUT", "--width=800"}, "Error: Invalid height value", 1},
  RefusalCase{"Brightness",             {"-i", "@IN", "-o", "@OUT", "--brightness=101"}, "Error: Invalid brightness value", 1},
  RefusalCase{"Contrast",               {"-i", "@IN", "-o", "@OUT", "--contrast=-101"}, "Error: Invalid contrast value", 1},
  RefusalCase{"GammaTooSmall",          {"-i", "@IN", "-o", "@OUT", "--gamma=0.009"}, "Error: Invalid gamma value", 1},
  RefusalCase{"GammaNaN",               {"-i", "@IN", "-o", "@OUT", "--gamma=nan"}, "Error: Invalid gamma value", 1},
  RefusalCase{"FontSizeNotANumber",     {"-i", "@IN", "-o", "@OUT", "--wm-text=x", "--wm-font-size=notanumber"},
                                        "Error: Invalid wm-font-size value", 2},
  RefusalCase{"FontSizeZero",           {"-i", "@IN", "-o", "@OUT", "--wm-font-size=0"}, "Error: Invalid wm-font-size value", 2},
  RefusalCase{"MissingWatermarkImage",  {"-i", "@IN", "-o", "@OUT", "--wm-image=@DIR/none.png"}, "Error: Invalid watermark image", 1},
  RefusalCase{"NotATarga",              {"-i", "@DIR/picture.png", "-o", "@OUT"},
                                        "No input file(s) found. Please, add valid file(s) and try again!", 1}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Cli, DebugEchoesEverySettingItChecks) {
  // The output folder keeps a trailing slash, which the echo repeats as given.
  const RunResult r = Run({"-d", "-i", in, "-o", out + "/", "--jpg-quality=80", "--jpg-chroma=medium",
                           "--rotation=0", "--width=50", "--height=25", "--width-unit=percent", "--invert",
                           "--fr-solid-left=3", "--file-timestamp=custom", "--file-timestamp-custom=86400",
                           "--filename-mask=%filename%_x.%ext%"});
  // One echo line per setting in a fixed order, defaults included; Height reads 25 pixels because
  // only the width unit was set.
  const std::vector<std::string> expected = WithBanner({
      "Preparing...", "Input: " + in, "Output: " + out + "/", "Conversion: jpg", "JPG BPP: 0", "JPG Quality: 80",
      "JPG Chroma Subsampling: medium", "JPG Save As: standard", "Image Rotation Type: simple", "Image Rotation: 0",
      "Image Rotation Back Color: 000000", "Width: 50 percent", "Height: 25 pixels", "Keep Aspect Ratio: 0",
      "Image Resize Type: allimages", "Image Resize Algorithm: bicubic", "Flip Horizontal: 0", "Flip Vertical: 0",
      "Brightness: 0", "Contrast: 0", "Gamma: 1.00", "Invert: 1", "Greyscale: 0", "Frame: solid", "Frame left: 3",
      "Frame right: 0", "Frame top: 0", "Frame bottom: 0", "Frame left color: 000000", "Frame right color: 000000",
      "Frame top color: 000000", "Frame bottom color: 000000", "Frame opacity: 255", "Watermark: none",
      "Filename Mask: %filename%_x.%ext%", "File Timestamp: custom", "Custom Timestamp: 86400", "Keep Subfolders: 1",
      "Importing...", "Import complete, new files added: 1", "Converting...", "Processing: " + in,
      "Saving As: " + out + "/photo_x.jpg", "OK", "Conversion complete", "Files converted: 1 of 1"});
  EXPECT_EQ(r.lines(), expected);
  EXPECT_EQ(r.exitCode, 0);
}

// Only a second window is refused; command-line runs take no lock and run
// beside a window or each other.
TEST_F(Cli, OnlyASecondWindowIsRefused) {
  // Empties every display variable so a window start cannot reach a display.
  const std::vector<std::string> noDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  // The lock file a window start takes, inside the fixture's runtime folder.
  const std::string lockPath = runtime / "Varnello TGA to JPG 2.8.lock";
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  // The test holds the lock itself, exclusively and without waiting, so the window start below
  // finds it taken.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult window = RunVelmora({}, runtime.path(), noDisplay);
  // The refused window exits with code 3 and one line on standard error, nothing on standard
  // output.
  EXPECT_EQ(window.exitCode, 3);
  EXPECT_EQ(window.out, "");
  EXPECT_EQ(window.err, "Error: another instance is running\n");
  // The version query and a conversion both run while the lock is held.
  EXPECT_EQ(Run({"-v"}).out, "2.8\n");
  const RunResult r = Run({"-q", "-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
  // Closing the descriptor drops the flock.
  close(fd);
  // Free again, the start gets as far as looking for a display.
  EXPECT_EQ(RunVelmora({}, runtime.path(), noDisplay).exitCode, 1);
}

// Two runs that write the same output name at once never leave a mixed file:
// each output is renamed into place whole, so the last one stands.
TEST_F(Cli, RunsWritingOneNameLeaveOneWholeFile) {
  // Two shapes give two different JPEGs under the same mask, so a mixed file matches neither.
  const std::string wide = WriteTga(dir / "wide.tga", 900, 300);
  const std::string tall = WriteTga(dir / "tall.tga", 300, 900);
  // Each source converted alone gives one of the whole files a racing run may leave.
  std::set<std::string> whole;
  for (const std::string& source : {wide, tall}) {
    TempDir alone;
    ASSERT_EQ(Run({"-q", "-i", source, "-o", alone.path(), "--filename-mask=same.jpg"}).exitCode, 0);
    whole.insert(ReadFile(alone / "same.jpg"));
  }
  // Five rounds of four runs at once, alternating wide and tall, all writing same.jpg in `out`.
  for (int round = 0; round < 5; ++round) {
    std::vector<std::unique_ptr<Process>> runs;
    for (int i = 0; i < 4; ++i)
      runs.push_back(std::make_unique<Process>(
          std::vector<std::string>{VELMORA_BINARY, "-q", "-i", i % 2 ? tall : wide, "-o", out,
                                   "--filename-mask=same.jpg"},
          std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config"}));
    for (auto& p : runs) {
      ASSERT_TRUE(p->Wait(120));
      EXPECT_EQ(p->exitCode(), 0) << p->errors();
    }
    EXPECT_EQ(FileNames(out), std::set<std::string>{"same.jpg"});
    // The surviving file must equal one of the two whole outputs.
    EXPECT_EQ(whole.count(ReadFile(out + "/same.jpg")), 1u) << "round " << round << ": a mixed file";
  }
}

TEST_F(Cli, ModesAreChosenByTheFirstArgumentOnly) {
  // The mode option matches in any letter case.
  EXPECT_EQ(Run({"--VERSION"}).out, "2.8\n");
  const RunResult help = Run({"-?"});
  EXPECT_EQ(help.exitCode, 0);
  // The help text runs to 37 lines, the usage line second.
  EXPECT_EQ(help.lines().size(), 37u);
  EXPECT_EQ(help.lines()[1], "Usage: velmora -i <filename> [options]");
  // Its examples are paths of this system: no drive letters, no backslashes.
  for (const std::string& line : help.lines()) {
    EXPECT_EQ(line.find('\\'), std::string::npos) << line;
    EXPECT_EQ(line.find(":\\"), std::string::npos) << line;
  }
  EXPECT_EQ(help.lines()[5].rfind("  velmora -i /tmp/example.", 0), 0u) << help.lines()[5];
  EXPECT_NE(help.lines()[6].find(" -o /converted"), std::string::npos) << help.lines()[6];
  // -h after other arguments means nothing: the file is converted.
  const RunResult r = Run({"-I", in, "-o", out, "-h", "--JPG-QUALITY=80"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
}

TEST_F(Cli, NeverWritesOverTheInput) {
  const std::string before = ReadFile(in);
  // The mask %filename%.tga in the input's own folder names the input itself.
  const RunResult r = Run({"-d", "-i", in, "-o", dir.path(), "--filename-mask=%filename%.tga"});
  EXPECT_EQ(r.exitCode, 1);
  // -d shows the target and "Not OK"; the run fails with exit code 1 and the input keeps its
  // bytes.
  EXPECT_NE(r.out.find("Saving As: " + in + "\nNot OK\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(in), before);
}

TEST_F(Cli, OutputDepthFollowsTheSource) {
  struct Case {
    int sourceBpp;
    std::vector<std::string> extra;
    unsigned expectedBpp;
  };
  // Source depth, extra options, expected output depth: 32-bit sources come out at 24, 8-bit stays
  // 8 unless --jpg-bpp asks for 24, and --jpg-bpp=8 turns a 24-bit source into 8.
  const Case cases[] = {{24, {}, 24}, {32, {}, 24}, {8, {}, 8}, {24, {"--jpg-bpp=8"}, 8}, {8, {"--jpg-bpp=24"}, 24}};
  for (const Case& c : cases) {
    const std::string src = WriteTga(dir / ("d" + std::to_string(c.sourceBpp) + ".tga"), 16, 8, c.sourceBpp);
    // %bpp% puts the written depth into the name, so a wrong depth gives a name the test cannot
    // find.
    std::vector<std::string> args = {"-i", src, "-o", out, "--filename-mask=%filename%_%bpp%.%ext%"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(args).exitCode, 0);
    const std::string name = out + "/d" + std::to_string(c.sourceBpp) + "_" + std::to_string(c.expectedBpp) + ".jpg";
    TestBitmap jpg = LoadJpeg(name);
    ASSERT_TRUE(jpg) << name;
    EXPECT_EQ(FreeImage_GetBPP(jpg.get()), c.expectedBpp) << name;
    // Removed so each case leaves the folder empty for the next.
    fs::remove(name);
  }
}

TEST_F(Cli, FileTimestampOptions) {
  struct stat st{};
  ASSERT_EQ(stat(in.c_str(), &st), 0);
  // Leaves the access time as it is and sets the modification time to 1000000000 seconds after the
  // epoch.
  timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), times, 0), 0);
  // original copies the input's modification time to the output.
  ASSERT_EQ(Run({"-i", in, "-o", out, "--file-timestamp=original"}).exitCode, 0);
  ASSERT_EQ(stat((out + "/photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  // A custom date counts local-calendar seconds: 0 is midnight of 1970-01-01 here.
  ASSERT_EQ(RunVelmora({"-i", in, "-o", out, "--file-timestamp=custom", "--file-timestamp-custom=0"}, runtime.path(),
                       {"TZ=UTC-2"}).exitCode, 0);
  // With TZ=UTC-2, two hours east of UTC in POSIX notation, local midnight of 1970-01-01 is epoch
  // second -7200.
  ASSERT_EQ(stat((out + "/photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, -7200);
}

TEST_F(Cli, NamesFollowTheMask) {
  // An input whose name and extension mix upper and lower case, for the case forms of the mask.
  fs::copy_file(in, dir / "pHOTO.TGA");
  ASSERT_EQ(Run({"-i", dir / "pHOTO.TGA", "-o", out, "--filename-mask=Copy_%FILENAME%"}).exitCode, 0);
  ASSERT_EQ(Run({"-i", dir / "pHOTO.TGA", "-o", out, "--filename-mask=%filename[t]%.%ext[u]%"}).exitCode, 0);
  ASSERT_EQ(Run({"-i", in, "-o", out, "--filename-mask=%width%x%height%_%n%"}).exitCode, 0);
  // copy_pHOTO has no extension because its mask holds no %ext%, and %n% gives 00001 for the only
  // file.
  EXPECT_EQ(FileNames(out), (std::set<std::string>{"copy_pHOTO", "Photo.JPG", "40x30_00001"}));
}

// Relative output folders, and the folder of a bare input name, start from the
// current folder like the input's own path does; never from the program's folder.
TEST_F(Cli, RelativeOutputFolderIsTheCurrentFolder) {
  // A name of this run's own, so that a file left in the program's folder is ours.
  const std::string name = "here-" + std::to_string(getpid());
  // The input copy is named after the test's process id, so a file of that name next to the binary
  // can only come from this run.
  fs::copy_file(in, dir / (name + ".tga"));
  fs::create_directory(dir / "sub");
  // Starts the binary with the fixture folder as current folder and the input given by bare name.
  auto runInDir = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {VELMORA_BINARY, "-i", name + ".tga"});
    Process p(args, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              [&] { (void)!chdir(dir.path().c_str()); });
    EXPECT_TRUE(p.Wait(60));
    return p.result();
  };
  // Option lists and the folder, relative to `dir`, where the JPEG is expected; no -o means beside
  // the input.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""}, {{"-o", "out"}, "out/"}, {{"-o", "./sub/"}, "sub/"}};
  for (const auto& [options, folder] : cases) {
    SCOPED_TRACE(folder);
    const RunResult r = runInDir(options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(LoadJpeg(dir / (folder + name + ".jpg")));
  }
  // remove returns false only when no such file is next to the binary; one that was left there is
  // deleted as well.
  EXPECT_FALSE(fs::remove(fs::path(VELMORA_BINARY).parent_path() / (name + ".jpg")));

  // A folder that is not there is named as resolved.
  const RunResult r = runInDir({"-o", "nowhere"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.lines().back(), "Error: Invalid output folder");
  // The missing folder is reported resolved against the current folder, with a trailing slash.
  EXPECT_EQ(r.err, "velmora: " + dir / "nowhere/" + ": No such file or directory\n");
}

}  // namespace

namespace {

TEST_F(Cli, ProfileAppliesAtItsPlaceAmongTheArguments) {
  // A profile with CRLF line ends, a ; comment, a [cli] section, an upper-case option name and a
  // quoted value.
  WriteFile(dir / "web.ini", "; web\r\n[cli]\r\n--JPG-QUALITY = 70\r\n--filename-mask = \"%filename%_p.%ext%\"\r\n");
  // Returns the echoed "JPG Quality:" line of a -d run, or an empty string if there is none.
  auto quality = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"-d", "-i", in, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const std::string& line : r.lines())
      if (line.rfind("JPG Quality: ", 0) == 0) return line;
    return std::string();
  };
  // The later argument wins: 80 after the profile overrides it, the profile after 80 sets 70.
  EXPECT_EQ(quality({"--profile=" + dir / "web.ini", "--jpg-quality=80"}), "JPG Quality: 80");
  EXPECT_EQ(quality({"--jpg-quality=80", "--profile=" + dir / "web.ini"}), "JPG Quality: 70");
  EXPECT_TRUE(fs::exists(out + "/photo_p.jpg"));
  // A profile that cannot be read stops the walk before the options after it.
  const RunResult r = Run({"-i", in, "--profile=" + dir.path(), "--jpg-quality=0"});
  EXPECT_EQ(r.lines(), std::vector<std::string>{"Error: Invalid profile file"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace

namespace {

// Written files get the mode the user's umask leaves of 0666, as any new file.
TEST_F(Cli, OutputFileModeFollowsTheUmask) {
  // Each umask with the mode it leaves of 0666: for 022 that is 0666 & ~022 = 0644.
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {002, 0664}, {077, 0600}, {0, 0666}};
  for (const auto& [mask, mode] : cases) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    Process p({VELMORA_BINARY, "-q", "-i", in, "-o", out},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              [mask = mask] { umask(mask); });
    ASSERT_TRUE(p.Wait(60));
    ASSERT_EQ(p.exitCode(), 0) << p.output() << p.errors();
    struct stat st{};
    ASSERT_EQ(stat((out + "/photo.jpg").c_str(), &st), 0);
    // Only the permission bits are compared, not the file type.
    EXPECT_EQ(st.st_mode & 07777, mode);
    // Removed so the next case creates the file anew instead of writing over one with the old
    // mode.
    fs::remove(out + "/photo.jpg");
  }
}

// Without -o the JPEG goes beside the input, wherever the program is started.
TEST_F(Cli, DefaultOutputFolderIsTheInputsFolder) {
  fs::create_directories(dir / "pictures/holiday");
  const std::string input = WriteTga(dir / "pictures/holiday/beach.tga", 20, 10);
  // No -o; -d shows the resolved target path.
  const RunResult r = Run({"-d", "-i", input});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nSaving As: " + dir / "pictures/holiday/beach.jpg\nOK\n"), std::string::npos) << r.out;
  // Only the source and its JPEG are in the picture's folder.
  EXPECT_EQ(FileNames(dir / "pictures/holiday"), (std::set<std::string>{"beach.tga", "beach.jpg"}));
  TestBitmap jpg = LoadJpeg(dir / "pictures/holiday/beach.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(FreeImage_GetWidth(jpg.get()), 20u);
}

// The long forms take their value after "=", and -c names the one output type.
TEST_F(Cli, LongFormsAndConversionType) {
  // Three spellings of the same run: long forms with =, mixed-case long forms with --conversion,
  // and short forms.
  const std::vector<std::vector<std::string>> forms = {
      {"--input=" + in, "--output=" + out},
      {"--INPUT=" + in, "--Output=" + out, "--conversion=jpg"},
      {"-i", in, "-o", out, "-c", "jpg"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<std::string> debug = {"-d"};
    debug.insert(debug.end(), args.begin(), args.end());
    const RunResult r = Run(debug);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = r.lines();
    // Entries 0 to 3 are the banner and 4 is "Preparing...", so input, output and conversion are
    // echoed at 5, 6 and 7.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[5], "Input: " + in);
    EXPECT_EQ(lines[6], "Output: " + out);
    EXPECT_EQ(lines[7], "Conversion: jpg");
    EXPECT_EQ(lines.back(), "Files converted: 1 of 1");
    TestBitmap jpg = LoadJpeg(out + "/photo.jpg");
    ASSERT_TRUE(jpg);
    EXPECT_EQ(FreeImage_GetWidth(jpg.get()), 40u);
    // Removed so the next spelling's output is checked on its own.
    fs::remove(out + "/photo.jpg");
  }
}

// On a machine without a display, every start that would open a window says so
// on standard error and ends with exit code 1, without touching any file and
// before the toolkit could abort the process. A mistyped option that fell
// through to the window is named first, so that the user sees the typo.
TEST_F(Cli, WithoutADisplayNoWindowOpens) {
  // Two lines on standard error: the missing display, then how to convert without a window.
  const std::string noDisplay =
      "Error: no display to open the window on (DISPLAY is not set)\n"
      "velmora: to convert on the command line, give an input file with -i (see --help)\n";
  // Starts that end at the window: none, unknown flags, -o or options without -i, a bare path, and
  // mistyped forms; under -q the typo is not named.
  const std::pair<std::vector<std::string>, std::string> starts[] = {
      {{}, noDisplay},
      {{"-U"}, noDisplay},
      {{"-T"}, noDisplay},
      {{"-T", out}, noDisplay},
      {{"-o", out}, noDisplay},
      {{"--jpg-quality=80", "-o", out}, noDisplay},
      {{in}, noDisplay},
      {{"--verison"}, "velmora: --verison: unknown option, ignored\n" + noDisplay},
      {{"-i=" + in, "-o", out}, "velmora: -i=" + in + ": unknown option, ignored\n" + noDisplay},
      {{"-q", "--verison"}, noDisplay},
  };
  for (const auto& [args, err] : starts) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    // Every display variable is empty, so no window can be opened.
    const RunResult r = RunVelmora(args, runtime.path(), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    // None of these starts writes into the output folder.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// --pause waits for a key only on a terminal: with standard input a pipe that
// never delivers anything, the program still ends.
TEST_F(Cli, PauseWithoutATerminalDoesNotBlock) {
  // Two conversions with -p and a refusal with -p before the error; each must still end.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-p", "-i", in, "-o", out}, "Press any key to exit."},
      {{"--pause", "-q", "-i", in, "-o", out}, "Press any key to exit."},
      {{"-i", in, "--pause", "--profile"}, "Error: Incorrect number of parameters"},
  };
  for (const auto& [args, lastLine] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // A pipe whose write end the test keeps open, so standard input neither delivers data nor
    // reaches end of file.
    int silent[2];
    ASSERT_EQ(pipe(silent), 0);
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              [&] {
                // The child reads from the pipe and drops its copy of the write end, so only the
                // test holds it.
                dup2(silent[0], STDIN_FILENO);
                close(silent[1]);
              });
    // The test's read end is not needed once the child has its own.
    close(silent[0]);
    const bool ended = p.Wait(30);
    // The write end is closed only after the wait, so the run cannot have ended on end of file.
    close(silent[1]);
    ASSERT_TRUE(ended) << "still waiting for a key after 30 s";
    ASSERT_FALSE(p.result().lines().empty());
    EXPECT_EQ(p.result().lines().back(), lastLine);
  }
  EXPECT_TRUE(fs::exists(out + "/photo.jpg"));
}

// On a terminal the title names the program, but -q writes nothing there
// beyond an error line, on success or on refusal.
TEST_F(Cli, QuietSetsNoTerminalTitle) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"-i", in, "-o", out}, true},
      {{"-q", "-i", in, "-o", out}, false},
      {{"-q", "-i", in, "--profile"}, false},
  };
  for (const auto& [args, titled] : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    int master = -1, slave = -1;
    // Skipped where no pseudo-terminal can be opened.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal to be had here";
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              [slave] { dup2(slave, STDOUT_FILENO); });
    // The test drops its slave descriptor so only the child holds the terminal.
    close(slave);
    ASSERT_TRUE(p.Wait(60));
    std::string onTerminal;
    // Non-blocking reads stop the loop once the buffered output is drained, instead of waiting for
    // more.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) onTerminal.append(buffer, static_cast<size_t>(n));
    close(master);
    // \033]0; opens the xterm sequence that sets the window title.
    EXPECT_EQ(onTerminal.find("\033]0;Varnello TGA to JPG") != std::string::npos, titled) << onTerminal;
  }
}

// Without XDG_RUNTIME_DIR (cron, su) the lock still keeps a second window out
// while the first is open, and lets one in afterwards.
TEST_F(Cli, InstanceLockWithoutRuntimeFolder) {
  TempDir tmp;
  // TMPDIR takes the place of the runtime folder; the display variables are empty so the later
  // starts stop at the display check.
  const std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config",
                                        "VELMORA_SITE=http://127.0.0.1:9", "DISPLAY=", "WAYLAND_DISPLAY="};
  // The hook removes XDG_RUNTIME_DIR from the started process's environment.
  auto withoutRuntimeFolder = [] { unsetenv("XDG_RUNTIME_DIR"); };
  std::vector<std::string> windowEnv = env;
  windowEnv.push_back("QT_QPA_PLATFORM=offscreen");
  // The first start uses the offscreen platform so its window opens without a display.
  Process window({VELMORA_BINARY}, windowEnv, withoutRuntimeFolder);
  // The window listens beside its lock once it holds it.
  const std::string socket = tmp / ("velmora-" + std::to_string(geteuid())) + "/Varnello TGA to JPG 2.8.socket";
  // Polls every 20 ms, for up to about a minute, until the socket appears or the window exits.
  for (int i = 0; i < 3000 && !fs::exists(socket) && !window.Wait(0.02);) ++i;
  ASSERT_TRUE(fs::exists(socket)) << window.errors();
  std::vector<std::string> bare = env;
  bare.push_back("QT_QPA_PLATFORM=");
  // The second start has no platform to fall back on, so it is stopped either by the lock or by
  // the display check.
  Process second({VELMORA_BINARY}, bare, withoutRuntimeFolder);
  ASSERT_TRUE(second.Wait(30));
  // Exit code 3 shows the lock, not the display, stopped it.
  EXPECT_EQ(second.exitCode(), 3);
  EXPECT_EQ(second.errors(), "Error: another instance is running\n");
  // SIGTERM ends the window, which must let go of the lock.
  window.Kill(SIGTERM);
  ASSERT_TRUE(window.Wait(30));
  Process after({VELMORA_BINARY}, bare, withoutRuntimeFolder);
  ASSERT_TRUE(after.Wait(30));
  // Exit code 1 with the no-display message shows this start got past the lock.
  EXPECT_EQ(after.exitCode(), 1) << "a free lock was not taken: " << after.errors();
  EXPECT_NE(after.errors().find("no display"), std::string::npos) << after.errors();
}

}  // namespace
