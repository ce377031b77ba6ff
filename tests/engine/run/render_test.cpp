/*
 * Tests EncodeWithoutSaving, which encodes one input into an EncodedOutput in memory, either
 * streamed or on the full path, instead of writing the output file. The main case checks those
 * bytes against what ConvertOne writes, the PSNR against the bitmap ProcessImage produces, and
 * that the same encode run twice gives the same result. Each EncodeWithoutSaving call sets
 * run.outputPath and leaves run.failure behind. MeasurePsnr uses up the stream or bitmap kept for
 * the comparison, so a second measurement of the same output fails. Other tests cover refusals,
 * cancellation, and a JpegFeed that a decoder on another thread reads while the encode writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/run/render.h"
#include "engine/convert_one.h"
#include "support/support.h"
#include "support/psnr.h"

using namespace testing_support;

namespace {

// Copies the bytes into a std::string so that EXPECT_EQ compares whole encodings, and against
// ReadFile's result, in one check.
std::string Text(const platform::PageBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// quality, chroma, saveAs and bpp go straight into the jpg settings; sourceBpp is the depth of the
// TGA written as input; streams is the path the encode is expected to report.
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
  // Both outputs come from the same run, so the second encode also shows that the run left by the
  // first one does not change the result.
  EncodedOutput first, second;
  ASSERT_TRUE(EncodeWithoutSaving(run, s, first)) << run.failure;
  EXPECT_EQ(first.streamed, c.streams);
  EXPECT_EQ(run.outputPath, dir.path() + "/in.jpg");
  ASSERT_TRUE(EncodeWithoutSaving(run, s, second)) << run.failure;
  EXPECT_EQ(Text(first.bytes), Text(second.bytes));
  double psnr = 0, again = 0;
  std::string failure;
  ASSERT_TRUE(MeasurePsnr(first, psnr, failure)) << failure;
  ASSERT_TRUE(MeasurePsnr(second, again, failure)) << failure;
  // An exact comparison holds only because both encodings have already been shown to be byte for
  // byte the same.
  EXPECT_EQ(psnr, again);
  // What was kept for the comparison is gone.
  EXPECT_FALSE(first.stream || first.bitmap);
  // The first output has been measured, so what it kept is released and it cannot be measured
  // again.
  EXPECT_FALSE(MeasurePsnr(first, again, failure));

  // A copy keeps run as it is; reference is the processed bitmap before encoding, the same base
  // the in-memory PSNR uses.
  ConversionRun converted = run;
  Bitmap reference;
  ASSERT_TRUE(ProcessImage(converted, s, reference, {}, nullptr));
  EXPECT_EQ(first.width, FreeImage_GetWidth(reference.get()));
  EXPECT_EQ(first.height, FreeImage_GetHeight(reference.get()));
  EXPECT_EQ(first.depth, static_cast<int>(FreeImage_GetBPP(reference.get())));
  ASSERT_TRUE(ConvertOne(converted, s)) << converted.failure;
  EXPECT_EQ(Text(first.bytes), ReadFile(converted.outputPath));
  const TestBitmap written(FreeImage_Load(FIF_JPEG, converted.outputPath.c_str(), JPEG_ACCURATE));
  // With identical pictures the PSNR is infinite, and infinity minus infinity is NaN, which
  // EXPECT_NEAR would reject; so infinite results are compared on their own.
  const double outside = BitmapPsnr(reference.get(), written.get());
  if (std::isinf(outside))
    EXPECT_TRUE(std::isinf(psnr));
  else
    EXPECT_NEAR(psnr, outside, 0.01);
}

// Each instance is named after its case's name field.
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

// The steps share one run and change one thing at a time: a broken input on the streamed path, the
// same input on the full path, an unknown extension, then an overlay with no overlay table.
TEST(EncodeWithoutSaving, RefusesWhatTheRunWouldFail) {
  TempDir dir;
  ConversionSettings s{};
  ResetSettings(s, true);
  ConversionRun run;
  run.outputFolder = dir.path() + "/";
  run.inputPath = dir / "broken.tga";
  // This 22-byte file serves as the broken input both times.
  WriteFile(run.inputPath, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x18\0junk", 22));
  run.outputExtension = "jpg";
  EncodedOutput out;
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_FALSE(run.failure.empty());
  s.doImageRotation = 1, s.imageRotation = 30;  // the full path
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_FALSE(run.failure.empty());
  run.outputExtension = "xyz";
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_EQ(run.failure, "not an output format: xyz");
  s.doFrame = 1;  // an overlay without the module loaded
  run.outputExtension = "jpg";
  // A good input here means the only thing that can fail is the missing overlay module.
  run.inputPath = WriteTga(dir / "good.tga", 8, 6);
  EXPECT_FALSE(EncodeWithoutSaving(run, s, out));
  EXPECT_EQ(run.failure, "the overlay module is not loaded");
}

// A run of one file on either path: the streamed one, or the full one that a
// free rotation forces.
struct Subject {
  ConversionSettings s{};
  ConversionRun run;
  // A free rotation of 30 degrees puts the file on the full path. Without it, the defaults from
  // ResetSettings take the streamed path.
  Subject(const TempDir& dir, bool full, int width, int height) {
    ResetSettings(s, true);
    if (full) s.doImageRotation = 1, s.imageRotation = 30;
    run.outputFolder = dir.path() + "/";
    run.inputPath = WriteTga(dir / "in.tga", width, height);
    run.outputExtension = "jpg";
  }
};

// A cancelled encode or comparison stops on either path and says nothing: a
// newer request has its own words.
TEST(EncodeWithoutSaving, StopsWhenCancelled) {
  TempDir dir;
  for (const bool full : {false, true}) {
    Subject subject(dir, full, 64, 48);
    ConversionSettings& s = subject.s;
    ConversionRun& run = subject.run;
    // The flag is set before the call, so the encode stops at its first check and leaves
    // run.failure empty.
    std::atomic<bool> cancel{true};
    EncodedOutput out;
    EXPECT_FALSE(EncodeWithoutSaving(run, s, out, &cancel)) << full;
    EXPECT_EQ(run.failure, "") << full;
    ASSERT_TRUE(EncodeWithoutSaving(run, s, out)) << run.failure;
    double psnr = 0;
    // Seeded so the test can tell that a cancelled MeasurePsnr clears failure to an empty string
    // rather than leaving it alone.
    std::string failure = "unchanged";
    EXPECT_FALSE(MeasurePsnr(out, psnr, failure, &cancel)) << full;
    EXPECT_EQ(failure, "") << full;
  }
}

// A decode that follows the encode through a feed sees the bytes the encode
// wrote, on either path, at the scale the view asks for; an encode that fails
// still ends the feed, so the decode beside it never waits for ever.
TEST(EncodeWithoutSaving, AFeedCarriesTheBytesToADecodeBesideIt) {
  TempDir dir;
  struct Decoded {
    std::vector<uint8_t> pixels;
    unsigned width = 0, height = 0;
  };
  // row returns the start of row y, using pixels.size() / height as the stride. For example, 160 x
  // 120 in colour is 57600 bytes / 120 = 480 bytes a row.
  const auto sinkInto = [](Decoded& d) {
    JpegScreenSink sink;
    sink.begin = [&d](unsigned w, unsigned h, bool grey) {
      d.width = w, d.height = h;
      d.pixels.assign(size_t{w} * h * (grey ? 1 : 3), 0);
      return true;
    };
    sink.row = [&d](unsigned y) { return d.pixels.data() + size_t{y} * d.pixels.size() / d.height; };
    return sink;
  };
  // Asks for at least a quarter of each side: for a 640 x 480 output, 160 x 120.
  const CoverSize quarter = [](unsigned w, unsigned h, unsigned& minW, unsigned& minH) { minW = w / 4, minH = h / 4; };
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full path" : "streamed");
    Subject subject(dir, full, 640, 480);
    ConversionSettings& s = subject.s;
    ConversionRun& run = subject.run;
    JpegFeed feed;
    Decoded fed;
    std::string fedFailure;
    // The decoder starts before the encode, so it reads the bytes while they are written into the
    // feed. The join comes only after the encode returns.
    std::thread decoder([&] { DecodeFedJpegCovering(feed, quarter, sinkInto(fed), fedFailure); });
    EncodedOutput out;
    const bool encoded = EncodeWithoutSaving(run, s, out, nullptr, &feed);
    decoder.join();
    ASSERT_TRUE(encoded) << run.failure;
    EXPECT_EQ(fedFailure, "");
    Decoded whole;
    std::string failure;
    // A decode of the finished bytes at the same minimum size is the reference the fed decode must
    // match pixel for pixel.
    ASSERT_TRUE(DecodeJpegCovering(out.bytes.data(), out.bytes.size(), out.width / 4, out.height / 4, sinkInto(whole),
                                   failure))
        << failure;
    EXPECT_EQ(fed.width, whole.width);
    EXPECT_LT(fed.width, out.width);
    EXPECT_TRUE(fed.pixels == whole.pixels);

    // The encode of the broken input fails, but it still has to end this feed, or waiting.join()
    // would block for ever.
    JpegFeed broken;
    std::string brokenFailure;
    std::thread waiting([&] { DecodeFedJpegCovering(broken, quarter, sinkInto(fed), brokenFailure); });
    run.inputPath = dir / "broken.tga";
    WriteFile(run.inputPath, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x40\0\x40\0\x18\0junk", 22));
    EXPECT_FALSE(EncodeWithoutSaving(run, s, out, nullptr, &broken));
    waiting.join();
    EXPECT_NE(brokenFailure, "");
  }
}

}  // namespace

