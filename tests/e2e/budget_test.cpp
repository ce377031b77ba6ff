// Byte limits on the binary: the file fits, the quality above it would not,
// and its bytes are a plain run's at the quality chosen, streamed and through
// the full pipeline; a limit nothing fits fails the file; folders, pipes and
// bad sizes.
#include <cstdio>
#include <functional>
#include <map>
#include <regex>

#include "support/process.h"
#include "support/support.h"

using namespace testing_support;

namespace {

// A 24-bit Targa, bottom row first unless asked otherwise (which makes a pipe
// stream); `pixel` gives blue, green and red.
std::string WriteTarga(const std::string& path, int width, int height, bool topFirst,
                       const std::function<void(int x, int y, uint8_t* bgr)>& pixel) {
  // An 18-byte Targa header, zeroed so the ID length, colour map fields and origin offsets are 0;
  // byte 2 set to 2 marks an uncompressed true-colour image.
  std::string bytes(18, '\0');
  bytes[2] = 2;
  // Width and height are stored little-endian, low byte first: a width of 320 (0x140) gives the
  // bytes 0x40 and 0x01.
  bytes[12] = static_cast<char>(width & 0xFF), bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 0xFF), bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = 24;
  // Bit 0x20 of the descriptor byte puts the first stored row at the top; with 0 the rows run from
  // the bottom up.
  bytes[17] = topFirst ? 0x20 : 0;
  for (int row = 0; row < height; ++row) {
    // Rows go out in file order while `pixel` is always asked in top-down coordinates: for a
    // bottom-first picture of height 240 the first row stored is y = 239.
    const int y = topFirst ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      uint8_t bgr[3];
      pixel(x, y, bgr);
      // Bytes are appended in the order `pixel` filled them, blue first, as 24-bit Targa stores
      // them.
      bytes.append(reinterpret_cast<const char*>(bgr), 3);
    }
  }
  WriteFile(path, bytes);
  return path;
}

// Smooth shading with grain, as a photograph or a render has.
std::string Photo(const std::string& path, int width, int height, bool topFirst = false) {
  // A fixed seed makes the picture identical on every call with the same size.
  uint32_t state = 12345;
  return WriteTarga(path, width, height, topFirst, [&](int x, int y, uint8_t* bgr) {
    for (int c = 0; c < 3; ++c) {
      state = state * 1103515245u + 12345u;
      // The top five bits of the state, less 16, give grain from -16 to 15.
      const int grain = static_cast<int>(state >> 27) - 16;
      // A diagonal ramp per channel plus a 40-step offset that changes every 23 columns and 17
      // rows; at x = 23, y = 0, c = 0 it is 69 / 5 + 40 = 53.
      const int base = (x * (c + 1) * 3 + y * (3 - c) * 2) / 5 + 40 * ((x / 23 + y / 17 + c) % 3);
      // The ramp wraps at 256 before the grain is added, and the sum is clamped into a byte.
      bgr[c] = static_cast<uint8_t>(std::clamp(base % 256 + grain, 0, 255));
    }
  });
}

// Large flat areas with sharp edges, as a screenshot has.
std::string Flat(const std::string& path, int width, int height) {
  return WriteTarga(path, width, height, false, [](int x, int y, uint8_t* bgr) {
    // A pale panel over x 21 to 139 and y 31 to 199 on a near-white ground.
    const bool panel = x > 20 && x < 140 && y > 30 && y < 200;
    // Dark dotted lines every 24 rows (y = 5, 29, 53, ...) right of x = 160, broken at every
    // seventh column.
    const bool line = y % 24 == 5 && x > 160 && x % 7 != 0;
    bgr[0] = line ? 20 : panel ? 230 : 250;
    bgr[1] = line ? 20 : panel ? 200 : 250;
    bgr[2] = line ? 20 : panel ? 60 : 250;
  });
}

// Runs the real binary with its own runtime and configuration folders, and caches the bytes of
// plain runs so each quality is encoded once per picture, option set and pipeline.
class Budget : public ::testing::Test {
 protected:
  TempDir dir, runtime;

  // `full` sets VELMORA_FULL_PIPELINE=1; the hook reopens standard input on `input`, /dev/null
  // unless a test pipes a file in.
  RunResult Run(std::vector<std::string> args, bool full, const std::string& input = "/dev/null") {
    std::vector<std::string> argv = {VELMORA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config"};
    if (full) env.push_back("VELMORA_FULL_PIPELINE=1");
    Process p(argv, env, [input] { (void)!std::freopen(input.c_str(), "r", stdin); });
    EXPECT_TRUE(p.Wait(120));
    return p.result();
  }

  // The file a plain run writes at `quality`, the other options as given.
  std::string AtQuality(const std::string& in, int quality, const std::vector<std::string>& options, bool full) {
    // The key joins path, quality, pipeline choice and options in their given order, so the same
    // options in another order are encoded again.
    std::string key = in + "|" + std::to_string(quality) + "|" + std::to_string(full);
    for (const std::string& o : options) key += "|" + o;
    if (const auto known = plain_.find(key); known != plain_.end()) return known->second;
    // Each new entry gets a folder numbered by the cache's current size, so no two plain runs
    // share a folder.
    const std::string out = dir / ("plain" + std::to_string(plain_.size()));
    fs::create_directories(out);
    std::vector<std::string> args = {"-q", "-i", in, "-o", out, "--jpg-quality=" + std::to_string(quality),
                                     "--filename-mask=plain.%ext%"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = Run(args, full);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return plain_[key] = ReadFile(out + "/plain.jpg");
  }

  // The qualities -d reports, in the order of the files.
  static std::vector<int> Chosen(const RunResult& r) {
    std::vector<int> qualities;
    // Matches only at the start of a line, reading the number from each "Chosen Quality:" line
    // that -d prints.
    const std::regex line("(^|\n)Chosen Quality: ([0-9]+)");
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), line), end; m != end; ++m)
      qualities.push_back(std::stoi((*m)[2]));
    return qualities;
  }

 private:
  std::map<std::string, std::string> plain_;
};

TEST_F(Budget, FileFitsTheQualityAboveDoesNotAndItsBytesAreAPlainRunsAtThatQuality) {
  struct Picture {
    std::string name, path;
    std::vector<std::string> options;
  };
  const std::vector<Picture> pictures = {
      {"photo", Photo(dir / "photo.tga", 320, 240), {}},
      {"flat", Flat(dir / "flat.tga", 320, 240), {}},
      {"photo 4:2:0 optimized", dir / "photo.tga", {"--jpg-chroma=medium", "--jpg-save-as=optimized"}},
      {"photo grey, progressive", dir / "photo.tga", {"--greyscale", "--jpg-save-as=progressive"}},
      {"photo halved, framed", dir / "photo.tga", {"--width=50", "--width-unit=percent", "--height=50",
                                                   "--height-unit=percent", "--fr-solid-left=9"}},
  };
  // The quality asked for on the command line; where the limit leaves room to spare it must be
  // kept.
  constexpr int kSet = 90;
  for (const Picture& p : pictures) {
    for (const bool full : {false, true}) {
      // Sizes come from the cached plain runs, so the five limits below cost at most four
      // encodings per picture and pipeline.
      const auto size = [&](int q) { return AtQuality(p.path, q, p.options, full).size(); };
      // At the quality set, exactly; mid-range; low; just below quality 10; far above.
      const std::vector<uint64_t> limits = {size(kSet), size(50), (size(10) + size(50)) / 2, size(10) - 1, 50000000};
      // With the limit size(10) - 1 not even quality 10 fits, so the run must choose below 10.
      for (const uint64_t limit : limits) {
        SCOPED_TRACE(p.name + (full ? ", full path" : ", streamed") + ", limit " + std::to_string(limit));
        // Emptied per limit so the check on its names sees this run's output alone.
        const std::string out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args = {"-d", "-i", p.path, "-o", out, "--jpg-quality=" + std::to_string(kSet),
                                         "--jpg-max-size=" + std::to_string(limit), "--filename-mask=fit.%ext%"};
        args.insert(args.end(), p.options.begin(), p.options.end());
        const RunResult r = Run(args, full);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_EQ(Chosen(r).size(), 1u) << r.out;
        const int q = Chosen(r)[0];
        const std::string written = ReadFile(out + "/fit.jpg");
        EXPECT_LE(written.size(), limit);
        // The limited run's bytes must equal a plain run at the chosen quality with the same
        // options and pipeline.
        EXPECT_TRUE(written == AtQuality(p.path, q, p.options, full)) << "quality " << q;
        // A quality below the one set must be the highest that fits: the next one up is over the
        // limit.
        if (q < kSet) {
          EXPECT_GT(size(q + 1), limit) << "quality " << q + 1 << " fits too";
        }
        // At exactly the size of quality 90, or with far more room, the quality set is kept.
        if (limit == size(kSet) || limit == 50000000) {
          EXPECT_EQ(q, kSet);
        }
        // Only the output is left: no trial encoding stays in the folder.
        EXPECT_EQ(FileNames(out), std::set<std::string>{"fit.jpg"});
      }
    }
  }
}

TEST_F(Budget, LimitNothingFitsFailsWithItsLineAndWritesNothing) {
  const std::string in = Photo(dir / "photo.tga", 200, 150);
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full path" : "streamed");
    const std::string out = dir / (full ? "full" : "streamed");
    fs::create_directories(out);
    // 900 bytes is below even quality 1 for this 200 by 150 picture, as the message checked below
    // states.
    const RunResult r = Run({"-i", in, "-o", out, "--jpg-max-size=900"}, full);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The message quotes the size a plain run writes at quality 1.
    const std::string smallest = std::to_string(AtQuality(in, 1, {}, full).size());
    EXPECT_NE(r.err.find("velmora: " + in + ": does not fit in 900 bytes; quality 1 gives " + smallest + "\n"),
              std::string::npos)
        << r.err;
    // The failed file leaves the output folder empty.
    EXPECT_TRUE(FileNames(out).empty());
  }
}

TEST_F(Budget, FolderRunGivesEachFileItsOwnQuality) {
  const std::string in = dir / "in";
  fs::create_directories(in);
  Photo(in + "/photo.tga", 320, 240);
  Flat(in + "/flat.tga", 320, 240);
  Photo(in + "/small.tga", 160, 120);
  // The limit is the 320 by 240 photo's own size at quality 40, so the flat picture and the
  // quarter-size photo have more room than the photo.
  const uint64_t limit = AtQuality(in + "/photo.tga", 40, {}, false).size();
  const std::string out = dir / "out";
  fs::create_directories(out);
  // %quality% puts each file's chosen quality into its name, so each output can be matched with
  // the plain run at that quality.
  const RunResult r = Run({"-d", "-i", in, "-o", out, "--jobs=2", "--jpg-quality=90",
                           "--jpg-max-size=" + std::to_string(limit), "--filename-mask=%filename%-%quality%.%ext%"},
                          false);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // In the folder's order: flat, photo, small.
  const std::vector<int> q = Chosen(r);
  ASSERT_EQ(q.size(), 3u) << r.out;
  EXPECT_EQ(q[0], 90);  // a flat picture fits at the quality set
  EXPECT_LE(q[1], 40);
  EXPECT_GT(q[2], q[1]);  // a quarter of the picture fits higher
  const std::vector<std::string> names = {"flat", "photo", "small"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + "-" + std::to_string(q[i]) + ".jpg";
    // Each output equals a plain run of its own source at its own chosen quality.
    EXPECT_TRUE(ReadFile(out + "/" + name) == AtQuality(in + "/" + names[i] + ".tga", q[i], {}, false)) << name;
  }
  EXPECT_EQ(FileNames(out).size(), 3u);
}

TEST_F(Budget, PipedInputIsSpooledAndGetsTheFileOfAFileRun) {
  // Top row first: without a limit this picture streams from the pipe.
  const std::string in = Photo(dir / "photo.tga", 320, 240, true);
  // A limit at this picture's size at quality 45 makes the run search for a quality that fits.
  const std::string limit = std::to_string(AtQuality(in, 45, {}, false).size());
  const std::string piped = dir / "piped", named = dir / "named";
  fs::create_directories(piped);
  fs::create_directories(named);
  const RunResult a = Run({"-d", "-i", "-", "-o", piped, "--jpg-max-size=" + limit}, false, in);
  // The named run gets the mask stdin.%ext% so both runs write stdin.jpg, the name the piped run
  // writes.
  const RunResult b = Run({"-d", "-i", in, "-o", named, "--jpg-max-size=" + limit, "--filename-mask=stdin.%ext%"}, false);
  ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  EXPECT_EQ(Chosen(a), Chosen(b));
  EXPECT_TRUE(ReadFile(piped + "/stdin.jpg") == ReadFile(named + "/stdin.jpg"));
  // Standard output takes the same file.
  const RunResult c = Run({"-i", "-", "-o", "-", "--jpg-max-size=" + limit}, false, in);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_TRUE(c.out == ReadFile(named + "/stdin.jpg"));
}

TEST_F(Budget, SizesCountInTheirUnitsAndBadOnesAreRefused) {
  const std::string in = Photo(dir / "photo.tga", 320, 240);
  const std::string out = dir / "out";
  fs::create_directories(out);
  const auto chosen = [&](const std::string& size) {
    const RunResult r = Run({"-d", "-i", in, "-o", out, "--jpg-max-size=" + size}, false);
    EXPECT_EQ(r.exitCode, 0) << size << r.out << r.err;
    return Chosen(r);
  };
  // K and kb count thousands, KiB counts 1024: 20KiB is 20480 bytes.
  EXPECT_EQ(chosen("20K"), chosen("20000"));
  EXPECT_EQ(chosen("20 kb"), chosen("20000"));
  EXPECT_EQ(chosen("20KiB"), chosen("20480"));
  // An unknown unit, a negative number, a fraction and a unit with no number are each refused with
  // exit code 2 and an error line on standard output.
  for (const char* bad : {"20X", "-5", "1.5M", "K"}) {
    const RunResult r = Run({"-i", in, "-o", out, std::string("--jpg-max-size=") + bad}, false);
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.out.find("Error: Invalid jpg-max-size value"), std::string::npos) << bad << r.out;
  }
}

}  // namespace
