/*
 * Checks that EncodeWithoutSaving produces in memory exactly the JPEG bytes and output name a real
 * conversion writes. It also checks that MeasurePsnr on the kept data agrees with a PSNR computed
 * from the written file. Each parameterised case sets the JPEG and stage settings, encodes twice
 * for determinism, then converts a copy of the run through ProcessImage and ConvertOne to compare
 * size, depth, bytes and quality. Further tests cover refusals and cancellation on both the
 * streamed and the full path.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "engine/render.h"
#include "convert_one.h"
#include "support/support.h"
#include "support/psnr.h"

using namespace testing_support;

namespace {

// Copying the page bytes into a string lets gtest compare and print two encodes directly.
std::string Text(const platform::PageBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// sourceBpp is the depth of the Targa written as input; streams is whether the encode is expected
// to take the streamed path, which in the cases below only the rotated ones do not.
struct Case {
  const char* name;
  int quality, chroma, saveAs, bpp, sourceBpp;
  bool rotate, threshold, resize;
  bool streams;
};

class EncodeWithoutSavingCases : public ::testing::TestWithParam<Case> {};

// The bytes in memory are the file a conversion writes, by the path it takes;
// the name is the one it writes; the PSNR is the accurate decode's against the
// bitmap before encoding, and a second encode gives the same.
TEST_P(EncodeWithoutSavingCases, IsTheConversionsEncode) {
  const Case& c = GetParam();
  TempDir dir;
  ConversionSettings s{};
  ResetSettings(s, true);
  s.jpgQuality = c.quality, s.jpgChroma = c.chroma, s.jpgSaveAs = c.saveAs, s.jpgBpp = c.bpp;
  if (c.rotate) s.doImageRotation = 1, s.imageRotation = 90;
  if (c.threshold) s.doImageThreshold = 1, s.imageThreshold = 90;
  if (c.resize) s.doImageResize = 1, s.imageWidth = 23, s.imageHeight = 17;
  const std::string input = WriteTga(dir / "in.tga", 40, 30, c.sourceBpp);

  ConversionRun run;
  ResetEngine(run);
  run.inputPath = input;
  run.outputFolder = dir.path() + "/";
  run.outputExtension = "jpg";
  EncodedOutput first, second;
  ASSERT_TRUE(EncodeWithoutSaving(run, s, first)) << run.failure;
  EXPECT_EQ(first.streamed, c.streams);
  EXPECT_EQ(run.outputPath, dir.path() + "/in.jpg");
  // Encoding again with the same run and settings must give identical bytes and an identical PSNR.
  ASSERT_TRUE(EncodeWithoutSaving(run, s, second)) << run.failure;
  EXPECT_EQ(Text(first.bytes), Text(second.bytes));
  double psnr = 0, again = 0;
  std::string failure;
  ASSERT_TRUE(MeasurePsnr(first, psnr, failure)) << failure;
  ASSERT_TRUE(MeasurePsnr(second, again, failure)) << failure;
  EXPECT_EQ(psnr, again);
  // What was kept for the comparison is gone.
  EXPECT_FALSE(first.stream || first.bitmap);
  // Measuring releases what was kept, so a second measurement of the same output fails.
  EXPECT_FALSE(MeasurePsnr(first, again, failure));

  // A copy of the run is converted, so the reference bitmap and the file on disk come from the
  // same run as the in-memory encode.
  ConversionRun converted = run;
  Bitmap reference;
  ASSERT_TRUE(ProcessImage(converted, s, reference, {}, nullptr));
  EXPECT_EQ(first.width, FreeImage_GetWidth(reference.get()));
  EXPECT_EQ(first.height, FreeImage_GetHeight(reference.get()));
  EXPECT_EQ(first.depth, static_cast<int>(FreeImage_GetBPP(reference.get())));
  ASSERT_TRUE(ConvertOne(converted, s)) << converted.failure;
  // The worker pool's file must match the in-memory bytes byte for byte.
  EXPECT_EQ(Text(first.bytes), ReadFile(converted.outputPath));
  const TestBitmap written(FreeImage_Load(FIF_JPEG, converted.outputPath.c_str(), JPEG_ACCURATE));
  const double outside = BitmapPsnr(reference.get(), written.get());
  // An identical image gives an infinite PSNR, which EXPECT_NEAR cannot compare, so both values
  // must then be infinite.
  if (std::isinf(outside))
    EXPECT_TRUE(std::isinf(psnr));
  else
    EXPECT_NEAR(psnr, outside, 0.01);
}

// Each instance is named after its Case name.
INSTANTIATE_TEST_SUITE_P(
    Engine, EncodeWithoutSavingCases,
    ::testing::Values(Case{"plain", 75, 0, 0, 0, 24, false, false, false, true},
                      Case{"resized_32_bit_source", 85, 0, 0, 0, 32, false, false, true, true},
                      Case{"grey_source_q95", 95, 0, 0, 0, 8, false, false, false, true},
                      Case{"rotated_q95_422_optimised", 95, 1, 2, 24, 24, true, false, false, false},
                      Case{"progressive_420", 60, 2, 3, 0, 24, false, false, false, true},
                      Case{"threshold_grey", 90, 0, 0, 8, 24, false, true, false, true},
                      Case{"rotated_threshold_grey", 90, 0, 0, 8, 24, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeWithoutSaving, RefusesWhatTheRunWouldFail) {
  TempDir dir;
  ConversionSettings s{};
  ResetSettings(s, true);
  ConversionRun run;
  run.outputFolder = dir.path() + "/";
  run.inputPath = dir / "broken.tga";
  WriteFile(run.inputPath, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x18\0junk", 22));
  run.outputExtension = "jpg";
  EncodedOutput out;
  // This input cannot be decoded, so the encode fails and leaves a reason in run.failure.
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_FALSE(run.failure.empty());
  s.doImageRotation = 1, s.imageRotation = 30;  // the full path
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_FALSE(run.failure.empty());
  // An unknown extension is refused, and the reason names it.
  run.outputExtension = "xyz";
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_EQ(run.failure, "not an output format: xyz");
  s.doFrame = 1;  // an overlay without the module loaded
  run.outputExtension = "jpg";
  run.inputPath = WriteTga(dir / "good.tga", 8, 6);
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_EQ(run.failure, "the overlay module is not loaded");
}

// A cancelled encode or comparison stops on either path and says nothing: a
// newer request has its own words.
TEST(EncodeWithoutSaving, StopsWhenCancelled) {
  TempDir dir;
  for (const bool full : {false, true}) {
    ConversionSettings s{};
    ResetSettings(s, true);
    if (full) s.doImageRotation = 1, s.imageRotation = 30;
    ConversionRun run;
    run.outputFolder = dir.path() + "/";
    run.inputPath = WriteTga(dir / "in.tga", 64, 48);
    run.outputExtension = "jpg";
    // The flag is already set before the call, so the encode stops without producing output.
    std::atomic<bool> cancel{true};
    EncodedOutput out;
    EXPECT_FALSE(EncodeWithoutSaving(run, s, out, &cancel)) << full;
    EXPECT_EQ(run.failure, "") << full;
    // An uncancelled encode of the same run gives MeasurePsnr something to work on.
    ASSERT_TRUE(EncodeWithoutSaving(run, s, out)) << run.failure;
    double psnr = 0;
    // Starting with a non-empty message shows that a cancelled measurement clears it rather than
    // leaving it untouched.
    std::string failure = "unchanged";
    EXPECT_FALSE(MeasurePsnr(out, psnr, failure, &cancel)) << full;
    EXPECT_EQ(failure, "") << full;
  }
}

}  // namespace
