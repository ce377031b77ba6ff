// The command line in pipelines and on many machines: standard input and
// output, runs that skip what is up to date, and shares of one folder.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <map>
#include <set>

#include "support/process.h"
#include "support/support.h"

using namespace testing_support;

namespace {

// A 24-bit Targa of width x height, written row by row, top row first when
// asked (the picture then shows upside down, which is no matter here), then
// `trailer`, without the whole image ever in the test's memory.
std::string WriteRawTga(const std::string& path, int width, int height, bool topFirst, const std::string& trailer = {}) {
  std::string header(18, '\0');
  header[2] = 2;  // uncompressed true colour
  header[12] = static_cast<char>(width & 0xFF), header[13] = static_cast<char>(width >> 8);
  header[14] = static_cast<char>(height & 0xFF), header[15] = static_cast<char>(height >> 8);
  header[16] = 24;
  header[17] = topFirst ? 0x20 : 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), f);
  std::string row(static_cast<size_t>(width) * 3, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x * 3] = static_cast<char>(x + y), row[x * 3 + 1] = static_cast<char>(y * 3);
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fwrite(trailer.data(), 1, trailer.size(), f);
  std::fclose(f);
  return path;
}

uint32_t PixelDataEnd(int width, int height) { return 18 + static_cast<uint32_t>(width) * height * 3; }

std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Footer(uint32_t extension, uint32_t developer) {
  return U32(extension) + U32(developer) + "TRUEVISION-XFILE." + std::string(1, '\0');
}

// After pixel data ending at `end`: a developer area of `bytes` bytes, its
// directory and a TGA 2.0 footer that names them.
std::string DeveloperArea(uint32_t end, size_t bytes) {
  const uint32_t directory = end + static_cast<uint32_t>(bytes);
  return std::string(bytes, 'd') + U16(1) + U16(0x8000) + U32(end) + U32(static_cast<uint32_t>(bytes)) +
         Footer(0, directory);
}

// After pixel data ending at `end`: an extension area naming a postage stamp
// of 2 x 2 pixels right after it, and a footer that names the area.
std::string PostageStamp(uint32_t end) {
  std::string extension(495, '\0');
  extension.replace(0, 2, U16(495));
  extension.replace(486, 4, U32(end + 495));
  return extension + "\x02\x02" + std::string(2 * 2 * 3, '\x40') + Footer(end, 0);
}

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
  // Standard output takes the image alone: a mask, even one with folders, is
  // not applied, and says so once.
  const RunResult masked = Run({"-i", in, "-o", "-", "--filename-mask=sub/%filename%_x.%ext%"});
  EXPECT_EQ(masked.exitCode, 0) << masked.err;
  EXPECT_TRUE(masked.out == expected);
  EXPECT_EQ(Line(RunResult{0, masked.err, ""}, "velmora: "),
            "velmora: --filename-mask=sub/%filename%_x.%ext% is not used: with -o - the image goes to standard output");
  EXPECT_EQ(Run({"-q", "-i", in, "-o", "-", "--filename-mask=sub/%filename%.%ext%"}).err, "");
  // %filename% of standard input is "stdin".
  EXPECT_EQ(Run({"-q", "-i", "-", "-o", out, "--filename-mask=%filename%_web.%ext%"}, in).exitCode, 0);
  EXPECT_EQ(FileNames(out), std::set<std::string>{"stdin_web.jpg"});
}

// A top-first Targa of width x height pixels of image type `type` and `depth`
// bits, with an ID field and a colour map of `mapEntries` coloured 24-bit
// entries. Run-length types hold packets of three pixels, runs and raw by
// turns, that run across the ends of rows.
std::string TopFirstTga(uint8_t type, uint8_t depth, unsigned mapEntries, const std::string& id, int width,
                        int height) {
  std::string file = {static_cast<char>(id.size()), static_cast<char>(mapEntries ? 1 : 0), static_cast<char>(type)};
  file += U16(0) + U16(mapEntries) + std::string(1, static_cast<char>(mapEntries ? 24 : 0));
  file += U16(0) + U16(0) + U16(width) + U16(height) + std::string{static_cast<char>(depth), 0x20} + id;
  for (unsigned i = 0; i < mapEntries; ++i)
    file += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3)};
  const bool indices = type == 1 || type == 9;
  const auto pixel = [&](long long i) {
    const long long x = i % width, y = i / width;
    std::string p;
    for (int k = 0; k < depth / 8; ++k)
      p += static_cast<char>(indices ? i % mapEntries : (x / 3 * 37 + y * 11 + k * 90) & 0xFF);
    return p;
  };
  const long long pixels = 1ll * width * height;
  for (long long i = 0; i < pixels;) {
    if (type < 9) {
      file += pixel(i++);
      continue;
    }
    const int n = static_cast<int>(std::min(3ll, pixels - i));
    const bool run = i / 3 % 2 == 1;
    file += static_cast<char>(run ? 0x80 | (n - 1) : n - 1);
    for (int k = 0; k < (run ? 1 : n); ++k) file += pixel(i + k);
    i += n;
  }
  return file;
}

// Every pixel form a stream takes gives on standard input the file run's bytes;
// so do the cases it leaves to the spool (a colour map judged for automatic
// depth reads the rows twice, a vertical flip reads them backwards).
TEST_F(Pipeline, TopFirstPixelFormsOnStandardInputGiveTheFileBytes) {
  struct Case {
    const char* what;
    uint8_t type, depth;
    unsigned mapEntries;
    std::string id;
    std::vector<std::string> options;
    int width = 16, height = 8;
  };
  // clang-format off
  const Case cases[] = {
    {"24-bit",                       2,  24, 0,   "",   {}},
    {"32-bit",                       2,  32, 0,   "",   {}},
    {"5-5-5",                        2,  16, 0,   "",   {}},
    {"grey",                         3,  8,  0,   "",   {}},
    {"grey with alpha",              3,  16, 0,   "",   {}},
    {"colour map, automatic depth",  1,  8,  200, "",   {}},
    {"colour map, 8 bits",           1,  8,  200, "",   {"--jpg-bpp=8"}},
    {"ID field and an unused map",   2,  24, 4,   "id", {}},
    {"resized and flipped across",   2,  24, 0,   "",   {"--width=8", "--height=4", "--flip-horizontal"}},
    {"flipped upside down",          2,  24, 0,   "",   {"--flip-vertical"}},
    {"run-length 24-bit",            10, 24, 0,   "",   {}},
    {"run-length grey with alpha",   11, 16, 0,   "",   {}},
    {"run-length colour map",        9,  8,  200, "",   {"--jpg-bpp=24"}},
    {"run-length, resized",          10, 24, 0,   "",   {"--width=8", "--height=4"}},
    {"frame and text watermark",     2,  24, 0,   "",   {"--fr-solid-left=3", "--wm-text=piped", "--wm-font-size=6"}, 90, 60},
    // Rows are decoded a MiB at a time: packets run across from one band to the next.
    {"run-length in several bands",  10, 24, 0,   "",   {}, 1501, 400},
  };
  // clang-format on
  const std::string out = dir / "out";
  fs::create_directory(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "small.tga";
    WriteFile(file, TopFirstTga(c.type, c.depth, c.mapEntries, c.id, c.width, c.height));
    std::vector<std::string> args = {"-q", "-i", file, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args).exitCode, 0);
    const std::string expected = ReadFile(out + "/small.jpg");
    fs::remove(out + "/small.jpg");
    args[2] = "-", args[4] = "-";
    const RunResult piped = Run(args, file);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected) << "standard output holds " << piped.out.size() << " bytes";
  }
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
  // Rows top first come straight from the pipe: what is missing, or a stamp
  // only the full decode of a file keeps, shows once the rows are encoded.
  const std::string topFirst = WriteRawTga(dir / "top.tga", 60, 40, true);
  const std::string truncatedTop = dir / "truncated-top.tga";
  WriteFile(truncatedTop, ReadFile(topFirst).substr(0, 18 + 60 * 20 * 3 + 7));
  const std::string stamped = WriteRawTga(dir / "stamped.tga", 60, 40, true, PostageStamp(PixelDataEnd(60, 40)));
  const std::string rle = TopFirstTga(10, 24, 0, "", 60, 40);
  const std::string truncatedRle = dir / "truncated-rle.tga";
  WriteFile(truncatedRle, rle.substr(0, rle.size() / 2));
  // One pixel, in a packet of two.
  const std::string pastEnd = dir / "past-end.tga";
  WriteFile(pastEnd, TopFirstTga(10, 24, 0, "", 1, 1).substr(0, 18) + "\x01" + std::string(6, '\x20'));
  const std::string out = dir / "out";
  fs::create_directory(out);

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
    {{"-i", "-", "-o", "-"},                   truncatedTop,    1, "velmora: stdin: pixel data truncated: 3607 of 7200 bytes present"},
    {{"-i", "-", "-o", out},                   truncatedTop,    1, "Conversion stopped"},
    {{"-i", "-", "-o", "-"},                   stamped,         1, "velmora: stdin: its footer names a postage stamp"},
    {{"-i", "-", "-o", "-"},                   truncatedRle,    1, "velmora: stdin: RLE data ends after"},
    {{"-i", "-", "-o", "-"},                   pastEnd,         1, "velmora: stdin: RLE packet runs 1 pixels past the end"},
    {{"-i", folder, "-o", "-"},                "/dev/null",     2, "Error: -o - writes one image to standard output"},
    {{"-i", folder, "--shard=0/3"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=4/3"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=x"},              "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=1/0"},            "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=2"},              "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard=-1/3"},           "/dev/null",     2, "Error: Invalid shard value"},
    {{"-i", folder, "--shard"},                "/dev/null",     2, "Error: Incorrect number of parameters"},
    {{"-i", folder, "--shard=1/2", "--filename-mask=%n%.%ext%"}, "/dev/null", 2, "Error: --shard needs a filename mask"},
    {{"-i", folder, "--filename-mask=x%YYYY%.%ext%", "--shard=2/2"}, "/dev/null", 2, "Error: --shard needs a filename mask"},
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
    EXPECT_TRUE(FileNames(out).empty()) << "a failed run left a file in the output folder";
  }
  // The stamp converts from a file, into the JPEG's thumbnail.
  EXPECT_EQ(Run({"-q", "-i", stamped, "-o", out}).exitCode, 0);
}

// Under -q the error lines still say which file or folder failed and why.
TEST_F(Pipeline, QuietErrorsKeepTheirCause) {
  const std::string missing = dir / "missing";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-i", in, "-o", "-"}, std::vector<std::string>{"-q", "-i", "-", "-o", dir / ""}}) {
    SCOPED_TRACE(args[2] + " " + args[4]);
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string input = in;
    Process p(argv, {"XDG_RUNTIME_DIR=" + runtime.path(), "TMPDIR=" + missing},
              [input] { (void)!std::freopen(input.c_str(), "r", stdin); });
    ASSERT_TRUE(p.Wait(60));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.errors().find("velmora: cannot make a folder for the run's own files: " + missing +
                              ": No such file or directory"),
              std::string::npos)
        << p.errors();
  }
}

// A terminal is no place for a JPEG, nor where a Targa file comes from: either
// would wait or scribble; both are argument errors.
TEST_F(Pipeline, StandardStreamsOnATerminalAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int stream;
    const char* error;
  };
  const Case cases[] = {
      {{"-i", in, "-o", "-"}, STDOUT_FILENO, "Error: -o - writes the image to standard output, which is a terminal"},
      {{"-i", "-", "-o", dir / ""}, STDIN_FILENO, "Error: -i - reads the Targa file from standard input, which is a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal to be had here";
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const int stream = c.stream;
    Process p(argv, Env(), [slave, stream] { dup2(slave, stream); });
    close(slave);
    ASSERT_TRUE(p.Wait(60));
    std::string onTerminal;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) onTerminal.append(buffer, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(p.exitCode(), 2);
    if (stream == STDOUT_FILENO) {
      EXPECT_EQ(onTerminal, "");
      EXPECT_NE(p.errors().find(c.error), std::string::npos) << p.errors();
    } else {
      EXPECT_NE(p.output().find(c.error), std::string::npos) << p.output();
    }
  }
}

// Standard input is never held whole: a big Targa through a real pipe, rows
// top first (streamed) or bottom first (spooled), and one with a large
// developer area after its rows, convert to the file path's bytes in a few MiB.
TEST_F(Pipeline, StandardInputConvertsInBoundedMemory) {
  const std::string out = dir / "out";
  fs::create_directory(out);
  const std::string cases[] = {WriteRawTga(dir / "top.tga", 8000, 6000, true),
                               WriteRawTga(dir / "bottom.tga", 8000, 6000, false),
                               WriteRawTga(dir / "developer.tga", 8, 6, true, DeveloperArea(PixelDataEnd(8, 6), 2 << 20))};
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Run({"-q", "-i", file, "-o", out}).exitCode, 0);
    const std::string jpeg = out + "/" + fs::path(file).stem().string() + ".jpg";
    const std::string expected = ReadFile(jpeg);
    fs::remove(jpeg);
    // `cat FILE |`, so that standard input cannot be measured or seeked. The peak
    // is taken by time(1): a child forked from this test would carry the test's
    // own resident size as its high-water mark.
    const std::string peakFile = dir / "peak";
    Process p({"/usr/bin/time", "-f", "%M", "-o", peakFile, VELMORA_BINARY, "-q", "-i", "-", "-o", "-"}, Env(), [file] {
      int ends[2];
      if (pipe(ends) != 0) _exit(126);
      if (fork() == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]), close(ends[1]);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]), close(ends[1]);
    });
    ASSERT_TRUE(p.Wait(300));
    EXPECT_EQ(p.exitCode(), 0) << p.errors();
    EXPECT_TRUE(p.output() == expected) << "standard output holds " << p.output().size() << " bytes";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory and quarantine say nothing of the program's own.
    EXPECT_LT(std::stoll("0" + ReadFile(peakFile)) * 1024, 32ll << 20) << ReadFile(peakFile) << " KiB";
#endif
    EXPECT_GT(std::stoll("0" + ReadFile(peakFile)), 0);
    EXPECT_TRUE(FileNames(scratch.path()).empty()) << "the run left its own files behind";
  }
}

// A header, then zeros without end: the read stops at what the header allows
// (its pixel data and 64 MiB of trailing areas) and the file fails. Spooled,
// that is known before converting; streamed, once the rows are encoded, and the
// image made from them is thrown away.
TEST_F(Pipeline, EndlessStandardInputIsCutAtWhatTheHeaderAllows) {
  constexpr long long kPixelBytes = 2000ll * 2000 * 3;
  struct Case {
    bool topFirst;
    const char* outputLine;
  };
  const Case cases[] = {{false, "Error: Invalid input file"}, {true, "Conversion stopped"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topFirst ? "top first" : "bottom first");
    std::string header(18, '\0');
    header[2] = 2, header[12] = static_cast<char>(2000 & 0xFF), header[13] = static_cast<char>(2000 >> 8);
    header[14] = header[12], header[15] = header[13], header[16] = 24;
    header[17] = c.topFirst ? 0x20 : 0;
    const auto before = FileNames(dir.path());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int readEnd = ends[0], writeEnd = ends[1];
    Process p({VELMORA_BINARY, "-i", "-", "-o", dir / ""}, Env(), [readEnd, writeEnd] {
      dup2(readEnd, STDIN_FILENO);
      close(readEnd), close(writeEnd);
    });
    close(readEnd);
    signal(SIGPIPE, SIG_IGN);
    long long written = 0;
    std::string chunk = header;
    for (;;) {
      const ssize_t n = write(writeEnd, chunk.data(), chunk.size());
      if (n <= 0) break;
      written += n;
      chunk.assign(1 << 16, '\0');
    }
    close(writeEnd);
    ASSERT_TRUE(p.Wait(120));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.output().find(c.outputLine), std::string::npos) << p.output();
    EXPECT_NE(p.errors().find("velmora: stdin: more than the " + std::to_string(18 + kPixelBytes + (64ll << 20)) +
                              " bytes a Targa of that header can hold"),
              std::string::npos)
        << p.errors();
    // What the pipe and the read-ahead hold may come on top.
    EXPECT_LE(written, 18 + kPixelBytes + (64ll << 20) + (5 << 20));
    EXPECT_TRUE(FileNames(scratch.path()).empty()) << "the run left its own files behind";
    EXPECT_EQ(FileNames(dir.path()), before) << "a failed run left a file in the output folder";
  }
}

// A stream found broken while its writer still holds the pipe open ends the
// run at once: nothing waits on a read that would never return.
TEST_F(Pipeline, BrokenStreamEndsWhileItsWriterStalls) {
  // Top first, colour-mapped with two entries, and every index past them:
  // half the picture comes, and the writer then holds the pipe open.
  std::string bytes(18, '\0');
  bytes[1] = 1, bytes[2] = 1, bytes[5] = 2, bytes[7] = 24;
  bytes[12] = bytes[14] = static_cast<char>(2000 & 0xFF), bytes[13] = bytes[15] = static_cast<char>(2000 >> 8);
  bytes[16] = 8, bytes[17] = 0x20;
  bytes += std::string(3, '\0') + std::string(3, '\xFF') + std::string(2000 * 1000, '\x05');
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int readEnd = ends[0], writeEnd = ends[1];
  Process p({VELMORA_BINARY, "-q", "-i", "-", "-o", "-"}, Env(), [readEnd, writeEnd] {
    dup2(readEnd, STDIN_FILENO);
    close(readEnd), close(writeEnd);
  });
  close(readEnd);
  signal(SIGPIPE, SIG_IGN);
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(writeEnd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  const bool ended = p.Wait(20);
  close(writeEnd);
  ASSERT_TRUE(ended || p.Wait(20));
  EXPECT_TRUE(ended) << "the run waited for its writer";
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_NE(p.errors().find("velmora: stdin: colour-map index outside the colour map"), std::string::npos) << p.errors();
  EXPECT_TRUE(p.output().empty());
}

// Rows that come top first go from the pipe into the encoder as they arrive:
// while the input is still coming, the image is being written and no copy of
// the input exists. Rows bottom first are spooled to the run's own folder
// first, and the image is begun only once the input is whole.
TEST_F(Pipeline, TopFirstStandardInputStreamsAndOtherIsSpooled) {
  const std::string out = dir / "out";
  fs::create_directory(out);
  for (const bool topFirst : {true, false}) {
    SCOPED_TRACE(topFirst ? "top first" : "bottom first");
    const std::string bytes = ReadFile(WriteRawTga(dir / "picture.tga", 600, 400, topFirst));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int readEnd = ends[0], writeEnd = ends[1];
    // A pipe has no time of its own: the image keeps the time it was made.
    Process p({VELMORA_BINARY, "-q", "-i", "-", "-o", out, "--file-timestamp=original"}, Env(), [readEnd, writeEnd] {
      dup2(readEnd, STDIN_FILENO);
      close(readEnd), close(writeEnd);
    });
    close(readEnd);
    const size_t half = bytes.size() / 2;
    ASSERT_EQ(write(writeEnd, bytes.data(), half), static_cast<ssize_t>(half));
    // The image begun (a pending file in the output folder), or the input spooled.
    const auto begun = [&] { return !FileNames(out).empty(); };
    const auto spooled = [&] {
      for (const std::string& name : FileNames(scratch.path()))
        if (fs::exists(scratch / name + "/stdin.tga")) return true;
      return false;
    };
    for (int i = 0; i < 3000 && !begun() && !spooled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(begun(), topFirst);
    EXPECT_EQ(spooled(), !topFirst);
    ASSERT_EQ(write(writeEnd, bytes.data() + half, bytes.size() - half), static_cast<ssize_t>(bytes.size() - half));
    close(writeEnd);
    ASSERT_TRUE(p.Wait(120));
    EXPECT_EQ(p.exitCode(), 0) << p.errors();
    EXPECT_EQ(FileNames(out), std::set<std::string>{"stdin.jpg"});
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(out + "/stdin.jpg");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::minutes>(age).count(), 10);
    fs::remove(out + "/stdin.jpg");
  }
}

// A run killed outright cannot remove its own folder; the next run removes it,
// and leaves alone the folder of a run that is still alive.
TEST_F(Pipeline, FoldersOfDeadRunsAreRemoved) {
  const auto stuck = [this] {
    // Its standard input stays open and empty: the run waits in its own folder.
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const std::string header = ReadFile(in).substr(0, 18);
    EXPECT_EQ(write(ends[1], header.data(), header.size()), 18);
    auto p = std::make_unique<Process>(std::vector<std::string>{VELMORA_BINARY, "-q", "-i", "-", "-o", "-"}, Env(),
                                       [ends] {
                                         dup2(ends[0], STDIN_FILENO);
                                         close(ends[0]), close(ends[1]);
                                       });
    close(ends[0]);
    return std::make_pair(std::move(p), ends[1]);
  };
  // Folders whose run holds its lock: it then waits for more of standard input.
  const auto waitForFolders = [this](size_t count) {
    const auto locked = [this] {
      size_t n = 0;
      for (const std::string& name : FileNames(scratch.path())) n += fs::exists(scratch / name + "/stdin.tga");
      return n;
    };
    for (int i = 0; i < 3000 && locked() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileNames(scratch.path());
  };
  auto [dead, deadInput] = stuck();
  const std::set<std::string> deadFolder = waitForFolders(1);
  ASSERT_EQ(deadFolder.size(), 1u);
  dead->Kill(SIGKILL);
  ASSERT_TRUE(dead->Wait(60));
  close(deadInput);
  auto [alive, aliveInput] = stuck();
  const std::set<std::string> both = waitForFolders(2);
  ASSERT_EQ(both.size(), 2u);

  ASSERT_EQ(Run({"-q", "-i", in, "-o", dir / ""}).exitCode, 0);
  std::set<std::string> left = both;
  left.erase(*deadFolder.begin());
  EXPECT_EQ(FileNames(scratch.path()), left);
  close(aliveInput);
  ASSERT_TRUE(alive->Wait(60));
  EXPECT_TRUE(FileNames(scratch.path()).empty());
}

// --update: a second run converts nothing; a touched input, a removed output
// or one that is not a whole JPEG is converted again; a name that changes from run to run is said to defeat it.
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
    // Newer than the input, but not a whole JPEG: a run killed while writing, a full disk.
    {"empty newer output",  [](const std::string& out) { WriteFile(out + "/a.jpg", ""); },       {},           1, 6},
    {"cut newer output",    [&](const std::string& out) { WriteFile(out + "/g.jpg", ReadFile(out + "/g.jpg").substr(0, 200)); },
                                                                                              {"--jobs=1"},    1, 6},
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

// A file's share is fixed by its output name (1 + FNV-1a-64 of the name
// relative to the output folder, mod N), so it never depends on what a task
// happens to list. The shares below are pinned: they must stay the same in
// every version, or a re-submitted array would convert files twice or never.
TEST_F(Pipeline, ShardsSplitByNameExactlyOnce) {
  const std::string tree = MakeTree();
  const std::string shared = dir / "shared";
  fs::create_directory(shared);
  struct Share {
    std::set<std::string> converted;
    std::vector<const char*> addedBefore;  // files that appear just before this task lists the folder
  };
  // clang-format off
  const Share shares[] = {
    {{"b.jpg", "sub/c.jpg", "sub/deep/e.jpg", "sub/deep/f.jpg"}, {}},
    // 0.tga and a0.tga sort before most files: a share by position would shift.
    {{"sub/d.jpg", "0.jpg"},                                     {"0.tga", "a0.tga"}},
    {{"a.jpg", "g.jpg", "a0.jpg"},                               {}},
  };
  // clang-format on
  for (int k = 1; k <= 3; ++k) {
    const Share& share = shares[k - 1];
    for (const char* name : share.addedBefore) WriteTga(tree + "/" + name, 9, 7);
    const auto before = Tree(shared);
    const RunResult r = Run({"-i", tree, "-o", shared, "--shard=" + std::to_string(k) + "/3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string count = std::to_string(share.converted.size());
    EXPECT_EQ(Line(r, "Files converted:"), "Files converted: " + count + " of " + count);
    auto after = Tree(shared);
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(after.at(name), bytes) << name << " was converted twice";
      after.erase(name);
    }
    std::set<std::string> added;
    for (const auto& file : after) added.insert(file.first);
    EXPECT_EQ(added, share.converted) << "share " << k;
  }
  const std::string single = dir / "single";
  fs::create_directory(single);
  ASSERT_EQ(Run({"-q", "-i", tree, "-o", single}).exitCode, 0);
  EXPECT_EQ(Tree(shared), Tree(single));

  // More shares than files: the share with none has nothing to do, which is no failure.
  const RunResult empty = Run({"-i", tree + "/sub/deep", "-o", shared, "--shard=7/7"});
  EXPECT_EQ(empty.exitCode, 0) << empty.out;
  EXPECT_EQ(Line(empty, "Files converted:"), "Files converted: 0 of 0");
}

// Names that one run refuses meet in one share, which refuses the second file
// as one run does; a single file is converted by its own share alone, and the
// others say where it went.
TEST_F(Pipeline, ShardsRefuseAndPlaceAsOneRun) {
  const std::string flat = dir / "flat";
  fs::create_directories(flat + "/a");
  fs::create_directories(flat + "/b");
  WriteTga(flat + "/a/x.tga", 8, 6);
  WriteTga(flat + "/b/x.tga", 16, 6);
  const std::string out = dir / "out";
  fs::create_directory(out);
  int refusals = 0;
  for (int k = 1; k <= 3; ++k) {
    const RunResult r = Run({"-q", "-i", flat, "-o", out, "--no-subfolders", "--shard=" + std::to_string(k) + "/3"});
    const bool hasBoth = k == 1;  // x.jpg falls to share 1 of 3
    EXPECT_EQ(r.exitCode, hasBoth ? 1 : 0) << r.err;
    refusals += r.err.find("was already given to " + flat + "/a/x.tga") != std::string::npos;
  }
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(FileNames(out), std::set<std::string>{"x.jpg"});
  TestBitmap kept = LoadJpeg(out + "/x.jpg");
  ASSERT_TRUE(kept);
  EXPECT_EQ(FreeImage_GetWidth(kept.get()), 8u);

  // photo.jpg falls to share 3 of 3.
  const std::string single = dir / "single";
  fs::create_directory(single);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("share " + std::to_string(k));
    const RunResult r = Run({"-i", in, "-o", single, "--shard=" + std::to_string(k) + "/3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(FileNames(single).count("photo.jpg"), k == 3 ? 1u : 0u);
    if (k < 3) {
      EXPECT_NE(r.err.find(in + ": falls to share 3 of 3"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
