// Whole folders given to -i: the tree mirrored or flattened, names and lines
// that do not depend on how many workers ran, failures that spare the others,
// and interruptions that leave only whole files.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <pty.h>

#include "support/process.h"
#include "support/rights.h"
#include "support/support.h"

using namespace testing_support;

namespace {

class FolderRun : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  RunResult Run(std::vector<std::string> args) { return RunVelmora(args, runtime.path()); }

  // Every file below `folder`, as paths relative to it.
  static std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).string());
    return files;
  }

  // in/a.tga, in/sub/b.TGA, in/sub/deep/c.targa, and files that are no Targa input.
  std::string MakeTree() {
    const std::string in = dir / "in";
    fs::create_directories(in + "/sub/deep");
    WriteTga(in + "/a.tga", 8, 6);
    WriteTga(in + "/sub/b.TGA", 10, 6);
    WriteTga(in + "/sub/deep/c.targa", 12, 6);
    WriteFile(in + "/notes.txt", "not an image");
    WriteFile(in + "/sub/picture.png", "\x89PNG not really");
    return in;
  }
};

std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  const auto at = std::find(lines.begin(), lines.end(), first);
  return std::vector<std::string>(at, lines.end());
}

TEST_F(FolderRun, TreeMirroredOrFlattened) {
  const std::string in = MakeTree();
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
    {{},                  {"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}},
    {{"--no-subfolders"}, {"a.jpg", "b.jpg", "c.jpg"}},
    {{"--jobs=1"},        {"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> args = {"-i", in, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(From(r.lines(), "Importing..."),
              (std::vector<std::string>{"Importing...", "Import complete, new files added: 3", "Converting...",
                                        "Conversion complete", "Files converted: 3 of 3"}));
    EXPECT_EQ(Tree(out), c.expected);
    for (const std::string& name : c.expected) {
      TestBitmap jpg = LoadJpeg(out + "/" + name);
      ASSERT_TRUE(jpg) << name;
      const std::map<std::string, unsigned> widths = {{"a", 8}, {"b", 10}, {"c", 12}};
      EXPECT_EQ(FreeImage_GetWidth(jpg.get()), widths.at(fs::path(name).stem().string())) << name;
    }
    fs::remove_all(out);
  }
}

TEST_F(FolderRun, WithoutOutputFolderEachJpegGoesBesideItsInput) {
  const std::string in = MakeTree();
  const RunResult r = Run({"-i", in});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* name : {"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}) EXPECT_TRUE(fs::exists(in + "/" + name)) << name;
}

TEST_F(FolderRun, OutputInsideTheInputFolderIsNotTakenAsInput) {
  const std::string in = MakeTree();
  const std::string out = in + "/converted";
  fs::create_directories(out);
  for (int round = 0; round < 2; ++round) {
    const RunResult r = Run({"-i", in, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Import complete, new files added: 3\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Tree(out), (std::set<std::string>{"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}));
}

TEST_F(FolderRun, FolderWithoutTargaFilesFindsNothing) {
  for (const bool withOtherFiles : {false, true}) {
    const std::string in = dir / (withOtherFiles ? "others" : "empty");
    fs::create_directories(in + "/sub");
    if (withOtherFiles) {
      WriteFile(in + "/photo.png", "png");
      WriteFile(in + "/sub/photo.jpg", "jpg");
    }
    const RunResult r = Run({"-i", in});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(From(r.lines(), "Importing..."),
              (std::vector<std::string>{"Importing...", "Import complete, new files added: 0", "Conversion stopped",
                                        "No input file(s) found. Please, add valid file(s) and try again!"}));
  }
}

// An empty frame or a link to nothing is a picture lost: each is named (a note,
// which -q silences) and counted among the files, so the run is not whole. In
// shards, each counts in the share its name falls to.
TEST_F(FolderRun, EmptyFilesAndLinksToNothingAreNamedAndCounted) {
  const std::string in = MakeTree();
  WriteFile(in + "/sub/empty.tga", "");
  fs::create_symlink("gone.tga", in + "/dangling.tga");
  fs::create_symlink("a.tga", in + "/link.tga");  // a link to a file is converted
  const std::string out = dir / "out";
  fs::create_directories(out);
  const std::set<std::string> converted = {"a.jpg", "link.jpg", "sub/b.jpg", "sub/deep/c.jpg"};
  const std::string notes[] = {"velmora: " + in + "/dangling.tga: a link to gone.tga, which does not exist, not converted\n",
                               "velmora: " + in + "/sub/empty.tga: an empty file (0 bytes), not converted\n"};
  RunResult r = Run({"-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(From(r.lines(), "Importing..."),
            (std::vector<std::string>{"Importing...", "Import complete, new files added: 6", "Converting...",
                                      "Conversion complete", "Files converted: 4 of 6"}));
  for (const std::string& note : notes) EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
  EXPECT_EQ(Tree(out), converted);

  r = Run({"-q", "-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  int counted = 0, noted = 0;
  for (int k = 1; k <= 3; ++k) {
    r = Run({"-i", in, "-o", out, "--shard=" + std::to_string(k) + "/3"});
    const size_t at = r.out.find("new files added: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    counted += std::stoi(r.out.substr(at + 17));
    for (const std::string& note : notes) noted += r.err.find(note) != std::string::npos;
  }
  EXPECT_EQ(counted, 6);
  EXPECT_EQ(noted, 2);
}

// Only those: a folder of them alone converts nothing and says so.
TEST_F(FolderRun, FolderOfEmptyFilesConvertsNothing) {
  const std::string in = dir / "in";
  fs::create_directories(in);
  WriteFile(in + "/empty.tga", "");
  const RunResult r = Run({"-i", in});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(From(r.lines(), "Importing..."),
            (std::vector<std::string>{"Importing...", "Import complete, new files added: 1", "Converting...",
                                      "Conversion stopped"}));
  EXPECT_EQ(r.err, "velmora: " + in + "/empty.tga: an empty file (0 bytes), not converted\n");
}

// Temporaries of a killed run are swept from every folder the run writes
// into, mirrored subfolders too; fresh ones, and folders it does not write
// into, are left alone.
TEST_F(FolderRun, StaleTemporariesAreSweptFromEveryFolderWrittenInto) {
  const std::string in = MakeTree();
  const std::string out = dir / "out";
  struct Case {
    const char* path;
    int age;
    bool removed;
  };
  const Case cases[] = {
      {".velmora-a1B2c3.tmp", 7200, true},          {"sub/.velmora-d4E5f6.tmp", 7200, true},
      {"sub/deep/.velmora-g7H8i9.tmp", 7200, true}, {"sub/deep/.velmora-j0K1l2.tmp", 60, false},
      {"other/.velmora-m3N4o5.tmp", 7200, false},
  };
  for (const Case& c : cases) {
    const std::string path = out + "/" + c.path;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, "partial");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(c.age));
  }
  const RunResult r = Run({"-i", in, "-o", out, "--jobs=2"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const Case& c : cases) EXPECT_EQ(fs::exists(out + "/" + c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::exists(out + "/sub/deep/c.jpg"));
}

TEST_F(FolderRun, BrokenFileSparesTheOthers) {
  const std::string in = MakeTree();
  WriteFile(in + "/sub/broken.tga", std::string(18, '\x7f') + "garbage");
  const std::string out = dir / "out";
  fs::create_directories(out);
  const RunResult r = Run({"-i", in, "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(From(r.lines(), "Import complete, new files added: 4"),
            (std::vector<std::string>{"Import complete, new files added: 4", "Converting...", "Conversion complete",
                                      "Files converted: 3 of 4"}));
  EXPECT_NE(r.err.find("velmora: " + in + "/sub/broken.tga: "), std::string::npos) << r.err;
  EXPECT_EQ(Tree(out), (std::set<std::string>{"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}));
}

// A subfolder that cannot be read leaves files out: an error, told even under
// -q, and the run exits 1 although every file it found was converted.
TEST_F(FolderRun, UnreadableSubfolderFailsTheRun) {
  const std::string in = MakeTree();
  fs::create_directories(in + "/locked");
  WriteTga(in + "/locked/d.tga", 8, 6);
  ASSERT_EQ(chmod((in + "/locked").c_str(), 0), 0);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "plain");
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> argv = {VELMORA_BINARY, "-i", in, "-o", out};
    if (quiet) argv.push_back("-q");
    Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path() + "/config"},
              BindChildToFilePermissions);
    ASSERT_TRUE(p.Wait(60));
    const RunResult r = p.result();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "velmora: " + in + "/locked/: cannot be read, its files are left out\n");
    EXPECT_EQ(r.out.find("Files converted: 3 of 3\n") != std::string::npos, !quiet) << r.out;
    EXPECT_EQ(Tree(out), (std::set<std::string>{"a.jpg", "sub/b.jpg", "sub/deep/c.jpg"}));
    fs::remove_all(out);
  }
  chmod((in + "/locked").c_str(), 0700);
}

// The first file to want a name has it, whatever the workers' order and
// whatever is on disk: with --update the second file must not take the first
// one's fresh output for its own.
TEST_F(FolderRun, FlatNameCollisionFailsTheSecondFile) {
  const std::string in = dir / "in";
  fs::create_directories(in + "/one");
  fs::create_directories(in + "/two");
  WriteTga(in + "/one/x.tga", 8, 6);
  WriteTga(in + "/two/x.tga", 16, 6);
  const std::vector<std::vector<std::string>> optionSets = {
      {"--jobs=1"}, {"--jobs=4"}, {"--update", "--jobs=1"}, {"--update", "--jobs=4"}};
  for (const auto& options : optionSets) {
    const bool update = options.size() == 2;
    const std::string out = dir / ("out" + options.back() + (update ? "u" : ""));
    fs::create_directories(out);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(options.back() + (update ? " --update" : "") + " round " + std::to_string(round));
      std::vector<std::string> args = {"-i", in, "-o", out, "--no-subfolders"};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1);
      const bool skipsFirst = update && round == 1;
      EXPECT_NE(r.out.find(skipsFirst ? "Files converted: 0 of 2\n" : "Files converted: 1 of 2\n"), std::string::npos)
          << r.out;
      EXPECT_NE(r.err.find("velmora: " + in + "/two/x.tga: the output name " + out + "/x.jpg was already given to " +
                           in + "/one/x.tga"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(FileNames(out), std::set<std::string>{"x.jpg"});
      TestBitmap kept = LoadJpeg(out + "/x.jpg");
      ASSERT_TRUE(kept);
      EXPECT_EQ(FreeImage_GetWidth(kept.get()), 8u);  // the first file's image stays
    }
  }
}

// Mirrored subfolders that are links to one folder are one folder: the second
// file to want x.jpg there fails, however the folder is spelt, and the first
// one's picture stays.
TEST_F(FolderRun, LinkedOutputFoldersClaimOneName) {
  const std::string in = dir / "in";
  fs::create_directories(in + "/a");
  fs::create_directories(in + "/b");
  WriteTga(in + "/a/x.tga", 8, 6);
  WriteTga(in + "/b/x.tga", 16, 6);
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    const std::string out = dir / (std::string("out") + jobs);
    fs::create_directories(out + "/real");
    fs::create_directory_symlink(out + "/real", out + "/a");
    fs::create_directory_symlink("real", out + "/b");
    const RunResult r = Run({"-i", in, "-o", out, jobs});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Files converted: 1 of 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("velmora: " + in + "/b/x.tga: the output name " + out + "/b/x.jpg was already given to " +
                         in + "/a/x.tga in this run"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(FileNames(out + "/real"), std::set<std::string>{"x.jpg"});
    TestBitmap kept = LoadJpeg(out + "/real/x.jpg");
    ASSERT_TRUE(kept);
    EXPECT_EQ(FreeImage_GetWidth(kept.get()), 8u);
  }
}

// Two runs of one folder into one output folder at once (a re-submitted task
// beside a straggler): each run's names are its own, so neither sees the
// other's files as names it gave, and every file ends whole.
TEST_F(FolderRun, OverlappingRunsClaimOnlyTheirOwnNames) {
  const std::string in = dir / "in";
  fs::create_directories(in);
  for (int i = 0; i < 12; ++i) WriteTga(in + "/f" + std::to_string(i) + ".tga", 40 + i, 30);
  const std::string out = dir / "out";
  fs::create_directories(out);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(),
                                        "XDG_CONFIG_HOME=" + runtime.path() + "/config"};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Process first({VELMORA_BINARY, "-q", "-i", in, "-o", out, "--jobs=2"}, env);
    Process second({VELMORA_BINARY, "-q", "-i", in, "-o", out, "--jobs=2"}, env);
    ASSERT_TRUE(first.Wait(120));
    ASSERT_TRUE(second.Wait(120));
    for (const Process* p : {&first, &second}) {
      EXPECT_EQ(p->exitCode(), 0) << p->errors();
      EXPECT_EQ(p->errors(), "");
    }
    ASSERT_EQ(FileNames(out).size(), 12u);
    for (int i = 0; i < 12; ++i) {
      TestBitmap image = LoadJpeg(out + "/f" + std::to_string(i) + ".jpg");
      ASSERT_TRUE(image);
      EXPECT_EQ(FreeImage_GetWidth(image.get()), 40u + static_cast<unsigned>(i));
    }
  }
}

// The same names, images and debug lines whatever the number of workers: the
// sequence number counts successes in input order, in names and in watermarks.
// A run that converts the folder as it reads it (without -d) writes the same
// bytes under the same names as one that lists it first.
TEST_F(FolderRun, ParallelRunMatchesOneWorker) {
  const std::string in = dir / "in";
  fs::create_directories(in + "/b");
  for (int i = 0; i < 14; ++i) {
    const std::string name = (i % 3 ? "" : "b/") + std::string("f") + std::to_string(i) + ".tga";
    // Sizes vary so that workers finish out of order.
    WriteTga(in + "/" + name, 40 + (i * 37) % 200, 30 + (i * 23) % 90);
  }
  // Two broken ones among them: later numbers close up.
  WriteFile(in + "/f4.tga", "broken");
  WriteFile(in + "/b/f6.tga", std::string(40, 'x'));
  const std::vector<std::vector<std::string>> masks = {
      {"--filename-mask=%n%_%filename%_%width%.%ext%"},
      {"--filename-mask=%filename%.%ext%", "--wm-text=No %n%", "--wm-font-size=8", "--wm-back-opacity=255"},
  };
  for (const auto& mask : masks) {
    std::map<std::string, std::string> reference;
    std::vector<std::string> referenceLines;
    for (const char* jobs : {"--jobs=1", "--jobs=4", "--jobs=0", "--jobs=3 streamed"}) {
      SCOPED_TRACE(std::string(jobs) + " " + mask.back());
      const std::string out = dir / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      const bool streamed = std::string(jobs).find("streamed") != std::string::npos;
      std::vector<std::string> args = {streamed ? "-q" : "-d", "-i", in, "-o", out,
                                       std::string(jobs).substr(0, 8)};
      args.insert(args.end(), mask.begin(), mask.end());
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      std::map<std::string, std::string> files;
      for (const std::string& name : Tree(out)) files[name] = ReadFile(out + "/" + name);
      const std::vector<std::string> lines = From(r.lines(), "Converting...");
      if (reference.empty()) {
        reference = files;
        referenceLines = lines;
        EXPECT_EQ(files.size(), 12u);
        EXPECT_NE(r.out.find("Files converted: 12 of 14\n"), std::string::npos) << r.out;
        if (mask.size() == 1) {
          // b/ sorts before the files beside it; b/f6 and f4 fail.
          EXPECT_EQ(files.count("b/00004_f9_173.jpg"), 1u);
          EXPECT_EQ(files.count("00012_f8_136.jpg"), 1u);
        }
        continue;
      }
      if (!streamed) EXPECT_EQ(lines, referenceLines);
      ASSERT_EQ(files.size(), reference.size());
      for (const auto& [name, bytes] : reference) EXPECT_TRUE(files[name] == bytes) << name;
    }
  }
}

// An interruption starts no new file; files under way are finished, no
// temporary is left, and the totals say what was converted.
TEST_F(FolderRun, InterruptionStopsTheStartOfNewFiles) {
  const std::string in = dir / "in";
  fs::create_directories(in);
  for (int i = 0; i < 60; ++i) WriteTga(in + "/f" + std::to_string(100 + i) + ".tga", 900, 700);
  const std::string out = dir / "out";
  fs::create_directories(out);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Process p({VELMORA_BINARY, "-d", "-i", in, "-o", out, "--jobs=2"},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime.path()});
    while (p.running() && p.output().find("\nOK\n") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      p.Wait(0);
    }
    p.Kill(signal);
    ASSERT_TRUE(p.Wait(60));
    const RunResult r = p.result();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const size_t converted = Tree(out).size();
    EXPECT_GT(converted, 0u);
    EXPECT_LT(converted, 60u);
    EXPECT_NE(r.out.find("Files converted: " + std::to_string(converted) + " of 60\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("velmora: stopped on request; " + std::to_string(60 - converted) + " files were not converted"),
              std::string::npos)
        << r.err;
    for (const std::string& name : FileNames(out)) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      TestBitmap jpg = LoadJpeg(out + "/" + name);
      ASSERT_TRUE(jpg) << name;
      EXPECT_EQ(FreeImage_GetHeight(jpg.get()), 700u);
    }
    fs::remove_all(out);
    fs::create_directories(out);
  }
}

}  // namespace

namespace {

// Runs velmora with standard error on a terminal and standard output in a file;
// returns what the terminal showed.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::string& runtimeDir, std::string& out) {
  testing_support::TempDir capture;
  const std::string outPath = capture / "out";
  int master = -1;
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (runtimeDir + "/config").c_str(), 1);
    std::freopen("/dev/null", "r", stdin);
    std::freopen(outPath.c_str(), "w", stdout);
    std::vector<char*> argv{const_cast<char*>(VELMORA_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_BINARY, argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  out = testing_support::ReadFile(outPath);
  return shown;
}

TEST_F(FolderRun, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  const std::string in = MakeTree();
  const std::string out = dir / "out";
  fs::create_directories(out);
  std::string stdoutText;
  const std::string shown = RunOnTerminal({"-i", in, "-o", out}, runtime.path(), stdoutText);
  EXPECT_NE(shown.find("]  3/3  0:0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << shown;  // erased before the program ends
  EXPECT_EQ(stdoutText.find('['), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("Files converted: 3 of 3\n"), std::string::npos) << stdoutText;
  EXPECT_EQ(RunOnTerminal({"-q", "-i", in, "-o", out}, runtime.path(), stdoutText), "");
  // Standard error redirected: no bar (the other tests read it and find none).
  const RunResult r = Run({"-i", in, "-o", out});
  EXPECT_EQ(r.err, "");
}

}  // namespace
