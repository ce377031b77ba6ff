// The binary's plain runs, streamed, against the same runs through the full
// pipeline (VELMORA_FULL_PIPELINE): the same files, bytes, lines and exit code,
// in a parallel folder run with a broken file among the good ones.
#include <filesystem>

#include "engine/tga_test_util.h"
#include "support/support.h"

using namespace testing_support;
using namespace tgatest;

namespace {

// A picture of a few colours in `pixelBytes`-byte pixels, raw or as runs of four.
Bytes Picture(Header h, bool rle, Bytes map = {}) {
  const unsigned pb = (h.depth + 7) / 8;
  Bytes data;
  const unsigned pixels = unsigned{h.width} * h.height;
  for (unsigned i = 0; i < pixels; i += rle ? 4 : 1) {
    Bytes pixel(pb);
    for (unsigned k = 0; k < pb; ++k) pixel[k] = static_cast<uint8_t>((i / 4) * (37 + 11 * k) % (map.empty() ? 256 : 5));
    if (rle) data.push_back(static_cast<uint8_t>(0x80 | (std::min(4u, pixels - i) - 1)));
    data.insert(data.end(), pixel.begin(), pixel.end());
  }
  if (!map.empty()) {
    h.colorMapType = 1;
    h.mapLength = 5;
    h.mapEntryBits = 24;
  }
  return Cat({Pack(h), map, data});
}

TEST(PlainStreamCli, FolderRunWritesWhatTheFullPipelineWrites) {
  TempDir in, runtime;
  Header h;
  h.width = 61;
  h.height = 35;
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    WriteFile(in / name, std::string(bytes.begin(), bytes.end()));
  };
  h.imageType = 10, h.depth = 32, h.descriptor = 8;
  write("rgba_rle.tga", Picture(h, true));
  h.imageType = 2, h.depth = 16, h.descriptor = 0x20;
  write("rgb16_top.tga", Picture(h, false));
  h.imageType = 11, h.depth = 16, h.descriptor = 8;
  write("grey_alpha_rle.tga", Picture(h, true));
  h.imageType = 1, h.depth = 8, h.descriptor = 0x10;
  write("mapped.tga", Picture(h, false, Repeat({200, 10, 90}, 5)));
  h.imageType = 3, h.depth = 8, h.descriptor = 0;
  write("grey.tga", Picture(h, false));
  Bytes cut = Picture(h, false);
  cut.resize(cut.size() / 2);
  write("cut.tga", cut);
  const std::vector<std::vector<std::string>> optionSets = {
      {"--jpg-quality=80", "--jpg-chroma=high"},
      {"--jpg-save-as=progressive", "--jpg-chroma=medium", "--flip-vertical"},
      {"--jpg-save-as=simple", "--jpg-bpp=8", "--flip-horizontal", "--jobs=2"},
      {"--jpg-save-as=optimized", "--jpg-bpp=24", "--jobs=2"},
      {"--width=23", "--height=11", "--resize-algorithm=lanczos", "--flip-horizontal", "--flip-vertical",
       "--jobs=2"},
      {"--width=150", "--width-unit=percent", "--height=150", "--height-unit=percent", "--resize-type=allimages",
       "--resize-algorithm=bicubic", "--brightness=20", "--contrast=-30", "--gamma=1.8", "--greyscale",
       "--flip-vertical", "--jpg-bpp=24"},
      {"--invert", "--threshold=100", "--width=23", "--height=11", "--jobs=2"},
  };
  for (const auto& options : optionSets) {
    TempDir streamed, full;
    std::vector<std::string> args = {"-i", in.path(), "-o", streamed.path() + "/"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult a = RunVelmora(args, runtime.path());
    args[3] = full.path() + "/";
    const RunResult b = RunVelmora(args, runtime.path(), {"VELMORA_FULL_PIPELINE=1"});
    SCOPED_TRACE(a.out + a.err);
    EXPECT_EQ(a.exitCode, b.exitCode);
    EXPECT_EQ(FileNames(streamed.path()), FileNames(full.path()));
    EXPECT_EQ(FileNames(streamed.path()).size(), 5u);
    for (const std::string& name : FileNames(full.path()))
      EXPECT_TRUE(ReadFile(streamed / name) == ReadFile(full / name)) << name;
  }
}

// The pool streams a resize, flips, tone stages and a half turn: the run says which path
// each file took, and the streamed one writes what the full pipeline writes.
TEST(PlainStreamCli, PoolStreamsEveryStageButQuarterTurns) {
  TempDir in, streamed, full, runtime;
  Header h;
  h.imageType = 10, h.depth = 24, h.width = 600, h.height = 400;
  const Bytes bytes = Picture(h, true);
  WriteFile(in / "large.tga", std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> args = {"-d", "-i", in / "large.tga", "-o", streamed.path() + "/", "--width=192",
                                   "--height=144", "--resize-algorithm=lanczos", "--flip-vertical", "--contrast=20",
                                   "--greyscale"};
  const RunResult a = RunVelmora(args, runtime.path());
  ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
  EXPECT_NE(a.err.find("large.tga: streamed"), std::string::npos) << a.err;
  args[4] = full.path() + "/";
  const RunResult b = RunVelmora(args, runtime.path(), {"VELMORA_FULL_PIPELINE=1"});
  EXPECT_NE(b.err.find("large.tga: full path"), std::string::npos) << b.err;
  EXPECT_TRUE(ReadFile(streamed / "large.jpg") == ReadFile(full / "large.jpg"));
  // A half turn streams as both flips; any other turn takes the full path.
  args.push_back("--rotation=180");
  for (const char* folder : {"turned", "turned-full"}) fs::create_directory(streamed / folder);
  args[4] = streamed / "turned/";
  const RunResult c = RunVelmora(args, runtime.path());
  EXPECT_NE(c.err.find("large.tga: streamed"), std::string::npos) << c.err;
  args[4] = streamed / "turned-full/";
  RunVelmora(args, runtime.path(), {"VELMORA_FULL_PIPELINE=1"});
  EXPECT_TRUE(ReadFile(streamed / "turned/large.jpg") == ReadFile(streamed / "turned-full/large.jpg"));
  args.back() = "--rotation=90";
  const RunResult d = RunVelmora(args, runtime.path());
  EXPECT_NE(d.err.find("large.tga: full path"), std::string::npos) << d.err;
}

}  // namespace
