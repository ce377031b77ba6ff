#include <gtest/gtest.h>

#include <cstring>

#include "engine/render.h"
#include "engine/worker.h"
#include "support/support.h"

using namespace testing_support;

namespace {

struct Case {
  const char* name;
  int quality, chroma, saveAs, bpp;
  bool rotate, threshold;
};

class RunWithoutSavingCases : public ::testing::TestWithParam<Case> {};

bool SamePixels(FIBITMAP* a, FIBITMAP* b) {
  if (!a || !b || FreeImage_GetBPP(a) != FreeImage_GetBPP(b) || FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
      FreeImage_GetHeight(a) != FreeImage_GetHeight(b))
    return false;
  const unsigned bytes = FreeImage_GetLine(a);
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
    if (std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y), bytes) != 0) return false;
  return true;
}

// The picture equals the conversion's, the source serves again unchanged, the
// name is the one the run writes, and the bytes in memory are the file's.
TEST_P(RunWithoutSavingCases, MatchesTheConversion) {
  const Case& c = GetParam();
  TempDir dir;
  ConversionSettings s{};
  ResetSettings(s, true);
  s.jpgQuality = c.quality, s.jpgChroma = c.chroma, s.jpgSaveAs = c.saveAs, s.jpgBpp = c.bpp;
  if (c.rotate) s.doImageRotation = 1, s.imageRotation = 90;
  if (c.threshold) s.doImageThreshold = 1, s.imageThreshold = 90;
  const std::string input = WriteTga(dir / "in.tga", 40, 30);

  ConversionRun run;
  ResetEngine(run);
  run.inputPath = input;
  run.outputFolder = dir.path() + "/";
  run.outputExtension = "jpg";
  const DecodedImage source = DecodeTarga(input);
  ASSERT_TRUE(source.bitmap);
  Bitmap first, second;
  ASSERT_TRUE(RunWithoutSaving(run, s, source, first)) << run.failure;
  ASSERT_TRUE(RunWithoutSaving(run, s, source, second)) << run.failure;
  EXPECT_TRUE(SamePixels(first.get(), second.get()));
  EXPECT_EQ(run.outputPath, dir.path() + "/in.jpg");

  ConversionRun converted = run;
  Bitmap reference;
  ASSERT_TRUE(ProcessImage(converted, s, reference, {}, nullptr));
  EXPECT_TRUE(SamePixels(first.get(), reference.get()));

  std::vector<uint8_t> bytes;
  std::string failure;
  ASSERT_TRUE(EncodeToMemory(first.get(), run.outputFormatId, run.saveFlags, bytes, failure)) << failure;
  ASSERT_TRUE(ConvertImage(converted, s)) << converted.failure;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReadFile(converted.outputPath));
}

INSTANTIATE_TEST_SUITE_P(Engine, RunWithoutSavingCases,
                         ::testing::Values(Case{"plain", 75, 0, 0, 0, false, false},
                                           Case{"rotated_q95_422_optimised", 95, 1, 2, 24, true, false},
                                           Case{"progressive_420", 60, 2, 3, 0, false, false},
                                           Case{"threshold_grey", 90, 0, 0, 8, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunWithoutSaving, RefusesWhatTheRunWouldFail) {
  ConversionSettings s{};
  ResetSettings(s, true);
  ConversionRun run;
  run.inputPath = "in.tga";
  run.outputExtension = "jpg";
  DecodedImage broken;
  broken.failure = "bad header";
  Bitmap result;
  EXPECT_FALSE(RunWithoutSaving(run, s, broken, result));
  EXPECT_EQ(run.failure, "bad header");
  EXPECT_FALSE(result);
  run.outputExtension = "xyz";
  EXPECT_FALSE(RunWithoutSaving(run, s, broken, result));
  s.doFrame = 1;  // an overlay without the module loaded
  run.outputExtension = "jpg";
  DecodedImage good;
  good.bitmap.reset(FreeImage_Allocate(4, 4, 24));
  EXPECT_FALSE(RunWithoutSaving(run, s, good, result));
  EXPECT_EQ(run.failure, "the overlay module is not loaded");
}

}  // namespace
