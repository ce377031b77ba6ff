// The command line in pipelines and on many machines: standard input and
// output, runs that skip what is up to date, and shares of one folder.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/process.h"
#include "support/support.h"

using namespace testing_support;

namespace {

class Pipeline : public ::testing::Test {
 protected:
  TempDir dir, runtime, scratch;
  std::string in = WriteTga(dir / "photo.tga", 60, 40);

  // Runs velmora with `input` (a file) as standard input; TMPDIR is a folder
  // of the test's own, so that anything left there shows.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, Env(), [input] { (void)!std::freopen(input.c_str(), "r", stdin); });
    EXPECT_TRUE(p.Wait(120));
    return p.result();
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config", "TMPDIR=" + scratch.path()};
  }

  // Every file below `folder` with its bytes.
  static std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadFile(e.path());
    return files;
  }
  // in/a.tga ... in/sub/deep/g.tga: seven files of different sizes in three folders.
  std::string MakeTree() {
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/sub/deep");
    const char* names[] = {"a.tga", "b.tga", "sub/c.tga", "sub/d.tga", "sub/deep/e.tga", "sub/deep/f.tga", "g.tga"};
    int width = 8;
    for (const char* name : names) WriteTga(tree + "/" + name, width++, 6);
    return tree;
  }
  static std::string Line(const RunResult& r, const std::string& start) {
    for (const std::string& line : r.lines())
      if (line.rfind(start, 0) == 0) return line;
    return {};
  }
};

// What a file run writes is what the pipe gives, byte for byte, whichever end
// is a pipe; the lines then go to standard error.
TEST_F(Pipeline, PipeGivesTheBytesOfTheFileRun) {
  const std::string out = dir / "out";
  fs::create_directory(out);
  ASSERT_EQ(Run({"-q", "-i", in, "-o", out}).exitCode, 0);
  const std::string expected = ReadFile(out + "/photo.jpg");
  ASSERT_FALSE(expected.empty());
  fs::remove(out + "/photo.jpg");

  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    std::string writtenFile;  // the JPEG's file, or empty when it goes to standard output
  };
  const Case cases[] = {
      {{"-i", "-", "-o", "-"}, in, ""},
      {{"--input=-", "--output=-", "-q"}, in, ""},
      {{"-i", in, "-o", "-"}, "/dev/null", ""},
      {{"-i", "-", "-o", out}, in, out + "/stdin.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const RunResult r = Run(c.args, c.stdinFile);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.writtenFile.empty()) {
      EXPECT_TRUE(r.out == expected) << "standard output holds " << r.out.size() << " bytes";
      const bool quiet = std::count(c.args.begin(), c.args.end(), "-q") > 0;
      EXPECT_EQ(r.err.find("Files converted: 1 of 1\n") != std::string::npos, !quiet) << r.err;
      if (quiet) EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(ReadFile(c.writtenFile) == expected);
      EXPECT_NE(r.out.find("Files converted: 1 of 1\n"), std::string::npos) << r.out;
      fs::remove(c.writtenFile);
    }
    EXPECT_TRUE(FileNames(scratch.path()).empty()) << "the run left its own files behind";
  }
  // %filename% of standard input is "stdin".
  EXPECT_EQ(Run({"-q", "-i", "-", "-o", out, "--filename-mask=%filename%_web.%ext%"}, in).exitCode, 0);
  EXPECT_EQ(FileNames(out), std::set<std::string>{"stdin_web.jpg"});
}

// A failed conversion writes nothing to standard output, and neither does a
// refusal; refusals of -o - and of --shard are argument errors.
TEST_F(Pipeline, FailuresAndRefusalsWriteNothingToStandardOutput) {
  const std::string full = ReadFile(in);
  const std::string truncated = dir / "truncated.tga";
  WriteFile(truncated, full.substr(0, full.size() / 2));
  const std::string headerOnly = dir / "header.tga";
  WriteFile(headerOnly, full.substr(0, 18));
  // A header that claims the largest picture, followed by more bytes than
  // such a file could need: the read stops at the header's worth.
  std::string huge = full.substr(0, 18);
  huge[12] = huge[13] = huge[14] = huge[15] = static_cast<char>(0xFF);
  WriteFile(dir / "huge.tga", huge + std::string(2 << 20, '\0'));
  const std::string empty = dir / "empty.tga";
  WriteFile(empty, "");
  const std::string folder = dir / "folder";
  fs::create_directory(folder);
  WriteTga(folder + "/a.tga", 8, 8);

  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    int exitCode;
    std::string errorLine;
  };
  // clang-format off
  const Case cases[] = {
    {{"-i", "-", "-o", "-"},                   truncated,       1, "velmora: stdin: pixel data truncated"},
    {{"-i", "-", "-o", "-"},                   headerOnly,      1, "Conversion stopped"},
    {{"-i", "-", "-o", "-"},                   dir / "huge.tga", 1, "Error: Invalid input file"},
    {{"-i", "-", "-o", "-"},                   empty,           1, "Error: Invalid input file"},
    {{"-i", "-", "-o", "-", "-q"},             truncated,       1, "Conversion stopped"},
    {{"-i", folder, "-o", "-"},                "/dev/null",     2, "Error: -o - writes one image to standard output"},
    {{"-i", folder, "--shard=0/3"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=4/3"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=x"},              "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=1/0"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=2"},              "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=-1/3"},           "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard"},                "/dev/null",     2, "Error: Incorrect number of parameters"},
    {{"-i", in, "-c", "-"},                    "/dev/null",     2, "Error: Incorrect number of parameters"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + "< " + c.stdinFile);
    const RunResult r = Run(c.args, c.stdinFile);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const auto o = std::find(c.args.begin(), c.args.end(), "-o");
    const bool toPipe = o != c.args.end() && o + 1 != c.args.end() && o[1] == "-";
    if (toPipe) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.errorLine), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find(c.errorLine), std::string::npos) << r.out;
    }
    EXPECT_TRUE(FileNames(scratch.path()).empty()) << "the run left its own files behind";
  }
}

// A terminal is no place for a JPEG.
TEST_F(Pipeline, StandardOutputOnATerminalIsRefused) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal to be had here";
  Process p({VELMORA_BINARY, "-i", in, "-o", "-"}, Env(), [slave] { dup2(slave, STDOUT_FILENO); });
  close(slave);
  ASSERT_TRUE(p.Wait(60));
  std::string onTerminal;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) onTerminal.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_EQ(onTerminal, "");
  EXPECT_NE(p.errors().find("Error: -o - writes the image to standard output, which is a terminal"), std::string::npos)
      << p.errors();
}

// --update: a second run converts nothing; a touched input or a removed output
// is converted again; a name that changes from run to run is said to defeat it.
TEST_F(Pipeline, UpdateConvertsOnlyWhatIsNotUpToDate) {
  const std::string tree = MakeTree();
  struct Case {
    const char* what;
    std::function<void(const std::string& out)> before;
    std::vector<std::string> options;
    int converted, skipped;
  };
  // Changed after its output was written.
  const auto touchInput = [&](const std::string&) {
    fs::last_write_time(tree + "/sub/c.tga", fs::file_time_type::clock::now());
  };
  // clang-format off
  const Case cases[] = {
    {"first run",           nullptr,                                                  {},                      7, 0},
    {"second run",          nullptr,                                                  {},                      0, 7},
    {"one job",             nullptr,                                                  {"--jobs=1"},            0, 7},
    {"touched input",       touchInput,                                               {},                      1, 6},
    {"removed output",      [](const std::string& out) { fs::remove(out + "/sub/deep/e.jpg"); }, {},           1, 6},
    {"name needs picture",  nullptr,                       {"--filename-mask=%filename%_%width%.%ext%"},       7, 0},
    {"again",               nullptr,                       {"--filename-mask=%filename%_%width%.%ext%"},       0, 7},
  };
  // clang-format on
  const std::string out = dir / "out";
  fs::create_directory(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before(out);
    const auto before = Tree(out);
    std::vector<std::string> args = {"-i", tree, "-o", out, "--update"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Line(r, "Files converted:"), "Files converted: " + std::to_string(c.converted) + " of 7");
    EXPECT_EQ(Line(r, "Files skipped"), "Files skipped (up to date): " + std::to_string(c.skipped));
    EXPECT_EQ(r.err, "");
    if (c.skipped == 7) EXPECT_EQ(Tree(out), before);
  }
  // With the input's own time on the output, "not older" holds at once.
  const std::string stamped = dir / "stamped";
  fs::create_directory(stamped);
  const std::vector<std::string> original = {"-q", "-i", tree, "-o", stamped, "--update", "--file-timestamp=original"};
  ASSERT_EQ(Run(original).exitCode, 0);
  std::vector<std::string> loud(original.begin() + 1, original.end());
  EXPECT_EQ(Line(Run(loud), "Files skipped"), "Files skipped (up to date): 7");

  // A counter in the name: nothing can be recognised, which is said once.
  const std::vector<std::string> counted = {"-i", tree, "-o", dir / "counted", "--update", "--filename-mask=%n%.%ext%"};
  fs::create_directory(dir / "counted");
  for (int round = 0; round < 2; ++round) {
    const RunResult r = Run(counted);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Line(r, "Files converted:"), "Files converted: 7 of 7");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot be recognised"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Run({"-q", "-i", tree, "-o", dir / "counted", "--update", "--filename-mask=%rnd%.%ext%"}).err, "");
}

// Three shares of one folder, run one after the other into one output, make
// the tree a single run makes, and no file is converted twice.
TEST_F(Pipeline, ShardsTogetherMakeTheTreeOfOneRun) {
  const std::string tree = MakeTree();
  const std::string single = dir / "single", shared = dir / "shared";
  fs::create_directory(single);
  fs::create_directory(shared);
  ASSERT_EQ(Run({"-q", "-i", tree, "-o", single}).exitCode, 0);
  int total = 0;
  for (int k = 1; k <= 3; ++k) {
    const auto before = Tree(shared);
    const RunResult r = Run({"-i", tree, "-o", shared, "--shard=" + std::to_string(k) + "/3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const int share = k == 1 ? 3 : 2;  // files 0, 3, 6 / 1, 4 / 2, 5
    EXPECT_EQ(Line(r, "Files converted:"), "Files converted: " + std::to_string(share) + " of " + std::to_string(share));
    const auto after = Tree(shared);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name << " was converted twice";
    total += static_cast<int>(after.size() - before.size());
  }
  EXPECT_EQ(total, 7);
  EXPECT_EQ(Tree(shared), Tree(single));
  // More shares than files: the last ones have nothing to do, which is no failure.
  const RunResult empty = Run({"-i", tree, "-o", shared, "--shard=9/9"});
  EXPECT_EQ(empty.exitCode, 0) << empty.out;
  EXPECT_EQ(Line(empty, "Files converted:"), "Files converted: 0 of 0");
}

}  // namespace
