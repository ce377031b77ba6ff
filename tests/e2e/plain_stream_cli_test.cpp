// The binary's plain runs, streamed, against the same runs through the full
// pipeline (VELMORA_FULL_PIPELINE): the same files, bytes, lines and exit code,
// in a parallel folder run with a broken file among the good ones.
#include <cstdlib>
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

// Runs the folder `in` once per option set, streamed and through the full
// pipeline, and compares what comes out: exit code, names and bytes.
void ExpectFullPipelineBytes(const std::string& in, const std::vector<std::vector<std::string>>& optionSets,
                             size_t outputs) {
  TempDir runtime;
  for (const auto& options : optionSets) {
    TempDir streamed, full;
    std::vector<std::string> args = {"-i", in, "-o", streamed.path() + "/"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult a = RunVelmora(args, runtime.path());
    args[3] = full.path() + "/";
    const RunResult b = RunVelmora(args, runtime.path(), {"VELMORA_FULL_PIPELINE=1"});
    SCOPED_TRACE(a.out + a.err);
    EXPECT_EQ(a.exitCode, b.exitCode);
    EXPECT_EQ(FileNames(streamed.path()), FileNames(full.path()));
    EXPECT_EQ(FileNames(streamed.path()).size(), outputs);
    for (const std::string& name : FileNames(full.path()))
      EXPECT_TRUE(ReadFile(streamed / name) == ReadFile(full / name)) << name;
  }
}

TEST(PlainStreamCli, FolderRunWritesWhatTheFullPipelineWrites) {
  TempDir in;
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
  ExpectFullPipelineBytes(in.path(), optionSets, 5);
}

// Frames and watermarks on streamed rows: after the stages before them, cropped,
// turned, or not fitting at all, and on pictures whose frame tiles and
// watermark cross many rows. Grey and palette pictures at automatic depth take
// the full path, the rest stream, widened to colour.
TEST(PlainStreamCli, OverlaysWriteWhatTheFullPipelineWrites) {
  TempDir in, logoDir;
  Header h;
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    WriteFile(in / name, std::string(bytes.begin(), bytes.end()));
  };
  h.imageType = 10, h.depth = 24, h.descriptor = 0, h.width = 61, h.height = 35;
  write("rgb_rle.tga", Picture(h, true));
  h.imageType = 2, h.depth = 32, h.descriptor = 0x28, h.width = 57, h.height = 41;
  write("rgba_top.tga", Picture(h, false));
  h.imageType = 2, h.depth = 16, h.descriptor = 0, h.width = 33, h.height = 47;
  write("rgb16.tga", Picture(h, false));
  h.imageType = 3, h.depth = 8, h.descriptor = 0, h.width = 40, h.height = 30;
  write("grey.tga", Picture(h, false));
  h.imageType = 1, h.depth = 8, h.descriptor = 0x20, h.width = 45, h.height = 29;
  write("mapped.tga", Picture(h, false, Repeat({200, 10, 90}, 5)));
  // Past an edge tile of the frame, across and down.
  h.imageType = 10, h.depth = 24, h.descriptor = 0, h.width = 2100, h.height = 21;
  write("wide.tga", Picture(h, true));
  h.imageType = 2, h.depth = 24, h.descriptor = 0x20, h.width = 19, h.height = 4200;
  write("tall.tga", Picture(h, false));

  // A picture with a soft edge: alpha falls from the centre.
  TestBitmap logo(FreeImage_Allocate(13, 9, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  for (unsigned y = 0; y < 9; ++y)
    for (unsigned x = 0; x < 13; ++x) {
      const int d = std::abs(static_cast<int>(x) - 6) + std::abs(static_cast<int>(y) - 4);
      RGBQUAD q{static_cast<BYTE>(20 * x), 40, static_cast<BYTE>(200 - 10 * y), static_cast<BYTE>(255 - 25 * d)};
      FreeImage_SetPixelColor(logo.get(), x, y, &q);
    }
  const std::string logoPath = logoDir / "logo.png";
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, logo.get(), logoPath.c_str(), 0));

  const std::vector<std::string> frame = {
      "--fr-solid-left=5",           "--fr-solid-right=9",           "--fr-solid-top=3",
      "--fr-solid-bottom=7",         "--fr-solid-left-color=0000FF", "--fr-solid-top-color=00FF00",
      "--fr-solid-right-color=FF8000", "--fr-solid-bottom-color=202020", "--fr-solid-opacity=200"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::vector<std::string>> optionSets = {
      frame,
      with(frame, {"--wm-text=%width%x%height% %bpp%%eol%second line", "--wm-text-boundary=frame",
                   "--wm-text-position=center", "--wm-text-rotation=30", "--wm-back-opacity=120",
                   "--wm-text-antialiasing", "--jobs=2"}),
      // Wider than most of the pictures: cut at the right. One worker draws
      // level text beside the rows.
      {"--wm-text=ABCDEFGHIJKLMNOPQRSTUVWXYZ", "--wm-text-position=bottomright", "--wm-text-x-offset=4",
       "--wm-text-y-offset=2", "--wm-font-color=FF0000", "--flip-horizontal", "--jpg-bpp=24", "--jobs=1"},
      {"--wm-image=" + logoPath, "--wm-image-position=topright", "--wm-image-rotation=45", "--wm-image-opacity=180",
       "--width=40", "--height=30", "--resize-algorithm=bicubic", "--flip-vertical", "--jpg-bpp=8", "--jobs=2"},
      with(frame, {"--wm-image=" + logoPath, "--wm-image-boundary=frame", "--wm-image-position=bottomleft",
                   "--wm-image-greyscale", "--greyscale", "--contrast=25", "--jpg-bpp=8"}),
      with(frame, {"--wm-text=Mark", "--threshold=120", "--jpg-bpp=24", "--jpg-save-as=progressive", "--jobs=1"}),
      // Side by side, each file's number is drawn as the single worker would draw it.
      {"--wm-text=No. %n%", "--wm-text-position=topleft", "--wm-back-opacity=255", "--jobs=2"},
      // A frame wider than the narrow pictures, and a watermark that does not fit inside it.
      {"--fr-solid-left=40", "--fr-solid-right=40", "--fr-solid-top=30", "--fr-solid-bottom=30", "--wm-text=X",
       "--wm-text-boundary=frame", "--brightness=15"},
      // Far down the tall picture, across the frame's second edge tile.
      with(frame, {"--rotation=180", "--wm-text=%width%%eol%%height%", "--wm-text-position=topleft",
                   "--wm-text-y-offset=2040", "--wm-back-opacity=255", "--jpg-bpp=24"}),
  };
  ExpectFullPipelineBytes(in.path(), optionSets, 7);
}

// The pool streams a resize, flips, tone stages and a half turn: the run says which path
// each file took, and the streamed one writes what the full pipeline writes.
TEST(PlainStreamCli, PoolStreamsEveryStageButQuarterTurns) {
  TempDir in, streamed, runtime;
  Header h;
  h.imageType = 10, h.depth = 24, h.width = 600, h.height = 400;
  const Bytes bytes = Picture(h, true);
  WriteFile(in / "large.tga", std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> args = {"-d", "-i", in / "large.tga", "-o", streamed.path() + "/", "--width=192",
                                   "--height=144", "--resize-algorithm=lanczos", "--flip-vertical", "--contrast=20",
                                   "--greyscale"};
  // The run into `folder` says which path the file took; when it streams, the
  // full pipeline into a folder beside it writes the same bytes.
  const auto run = [&](const std::string& folder, const char* path) {
    fs::create_directories(folder);
    args[4] = folder + "/";
    const RunResult r = RunVelmora(args, runtime.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("large.tga: ") + path), std::string::npos) << r.err;
    if (std::string(path) != "streamed") return;
    args[4] = folder + "-full/";
    fs::create_directories(folder + "-full");
    const RunResult f = RunVelmora(args, runtime.path(), {"VELMORA_FULL_PIPELINE=1"});
    EXPECT_NE(f.err.find("large.tga: full path"), std::string::npos) << f.err;
    EXPECT_TRUE(ReadFile(folder + "/large.jpg") == ReadFile(folder + "-full/large.jpg"));
  };
  run(streamed / "plain", "streamed");
  // A half turn streams as both flips; any other turn takes the full path.
  args.push_back("--rotation=180");
  run(streamed / "turned", "streamed");
  args.back() = "--rotation=90";
  run(streamed / "quarter", "full path");
  // A frame and a text watermark stream too.
  args.back() = "--fr-solid-left=12";
  for (const char* option : {"--fr-solid-top=7", "--wm-text=%width% x %height%", "--wm-text-position=center"})
    args.push_back(option);
  run(streamed / "marked", "streamed");
}

}  // namespace
