// The path each file takes and the peak it is planned at, against the peaks of
// the whole program measured here with /usr/bin/time -v (8000 x 6000, 24 bits).
#include "engine/run/plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/stages/depth.h"
#include "engine/run/run.h"
#include "overlay/overlay.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TgaCheck Checked(uint16_t width, uint16_t height, uint8_t depth = 24) {
  TgaCheck c;
  c.ok = true;
  c.header.imageType = kTgaTrueColor;
  c.header.width = width;
  c.header.height = height;
  c.header.pixelDepth = depth;
  c.decodedBytes = uint64_t{width} * height * depth / 8;
  c.fileSize = kTgaHeaderSize + c.decodedBytes;
  return c;
}

struct Prepared {
  ConversionSettings s{};
  ConversionRun run;
  explicit Prepared(const std::function<void(ConversionSettings&)>& change) {
    ResetSettings(s, true);
    ResetEngine(run);
    change(s);
    run.outputExtension = "jpg";
    run.outputFormatId = FIF_JPEG;
    run.autoDepth = true;
    run.saveFlags = SaveFlagsFor("jpg", s);
    // The module measures the watermark with the run's font.
    font = LoadWatermarkFont(s);
    run.overlays = OverlayTable();
    run.watermarkFont = font.get();
  }
  WatermarkFontPtr font;
};

void FrameAndText(ConversionSettings& s) {
  s.doFrame = 1;
  s.solidLeft = s.solidRight = s.solidTop = s.solidBottom = 24;
  s.doWatermark = 1;
  s.text = "%width% x %height%";
  s.textRotation = 30;
}

void Percent(ConversionSettings& s, int percent) {
  s.doImageResize = 1;
  s.imageWidth = s.imageHeight = percent;
  s.imageWidthUnit = s.imageHeightUnit = 1;
  s.imageResizeAlgorithm = 5;
}

TEST(PlanFile, PeaksWithinAQuarterOfTheMeasured) {
  constexpr uint64_t kProcessMiB = 9;  // a 16 x 16 file's whole peak: code, libraries, tables
  struct Case {
    const char* what;
    std::function<void(ConversionSettings&)> change;
    bool streams;
    uint64_t measuredMiB;
    // The 16 x 16 file's peak with the same settings: the overlay module and
    // its font libraries add to it.
    uint64_t processMiB = kProcessMiB;
  };
  const Case cases[] = {
      {"plain", [](ConversionSettings&) {}, true, 10},
      {"resize to 24 %, Lanczos", [](ConversionSettings& s) { Percent(s, 24); }, true, 11},
      {"flip and grey",
       [](ConversionSettings& s) {
         s.doImageFlipHorizontal = 1;
         s.doImageGreyscale = 1;
       },
       true, 10},
      {"resize to 150 %", [](ConversionSettings& s) { Percent(s, 150); }, true, 12},
      {"rotation by 45 degrees",
       [](ConversionSettings& s) {
         s.doImageRotation = 1;
         s.imageRotation = 45;
       },
       false, 827},
      {"rotation by 90 degrees",
       [](ConversionSettings& s) {
         s.doImageRotation = 1;
         s.imageRotation = 90;
       },
       false, 283},
      {"rotation by 30 degrees",
       [](ConversionSettings& s) {
         s.doImageRotation = 1;
         s.imageRotation = 30;
       },
       false, 659},
      {"optimized", [](ConversionSettings& s) { s.jpgSaveAs = 2; }, true, 284},
      {"progressive", [](ConversionSettings& s) { s.jpgSaveAs = 3; }, true, 285},
      {"frame and turned text", FrameAndText, true, 20, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepared setup(c.change);
    const FilePlan plan = PlanFile(setup.run, setup.s, Checked(8000, 6000));
    EXPECT_EQ(plan.streams, c.streams);
    const double predicted = static_cast<double>(plan.peakBytes) / kMiB + static_cast<double>(c.processMiB);
    EXPECT_NEAR(predicted, static_cast<double>(c.measuredMiB), 0.25 * static_cast<double>(c.measuredMiB));
  }
}

// A file streams when no stage needs its whole picture (a resize within a
// JPEG's size, flips and tone stages stream; a rotation does not); the rows and
// the encoder then cost a few MiB at any size, unless the encoding keeps every
// coefficient.
TEST(PlanFile, StreamedFilesCostRowsNotPictures) {
  struct Case {
    const char* what;
    std::function<void(ConversionSettings&)> change;
    std::function<void(TgaCheck&)> file;
    bool streams;
  };
  const auto none = [](auto&) {};
  const Case cases[] = {
      {"plain", none, none, true},
      {"flipped", [](ConversionSettings& s) { s.doImageFlipVertical = 1; }, none, true},
      {"a resize that keeps the size", [](ConversionSettings& s) { Percent(s, 100); }, none, true},
      {"a resize", [](ConversionSettings& s) { Percent(s, 50); }, none, true},
      {"a resize to 150 %", [](ConversionSettings& s) { Percent(s, 150); }, none, true},
      {"a resize past a JPEG's largest side", [](ConversionSettings& s) { Percent(s, 500); }, none, false},
      {"a postage stamp", none, [](TgaCheck& c) { c.postageStamp = true; }, false},
      {"grey", [](ConversionSettings& s) { s.doImageGreyscale = 1; }, none, true},
      {"threshold after adjustment",
       [](ConversionSettings& s) {
         s.doImageColorCorrection = 1;
         s.doImageThreshold = 1;
       },
       none, true},
      {"a rotation",
       [](ConversionSettings& s) {
         s.doImageRotation = 1;
         s.imageRotation = 90;
       },
       none, false},
      {"a frame and a text watermark", FrameAndText, none, true},
      {"a frame on a grey picture, whose colour decides the depth", FrameAndText,
       [](TgaCheck& c) {
         c.header.imageType = kTgaGrey;
         c.header.pixelDepth = 8;
       },
       false},
  };
  const TgaCheck big = Checked(16000, 12000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepared setup(c.change);
    TgaCheck check = big;
    c.file(check);
    const FilePlan plan = PlanFile(setup.run, setup.s, check);
    EXPECT_EQ(plan.streams, c.streams);
    // Rows of a 24000-pixel resize and their filter window included.
    if (plan.streams)
      EXPECT_LT(plan.peakBytes, 16 * kMiB);
    else
      EXPECT_GT(plan.peakBytes, big.decodedBytes);
  }
  Prepared progressive([](ConversionSettings& s) { s.jpgSaveAs = 3; });
  const FilePlan plan = PlanFile(progressive.run, progressive.s, big);
  EXPECT_TRUE(plan.streams);
  EXPECT_GT(plan.peakBytes, big.decodedBytes) << "two bytes a coefficient, three samples a pixel at 4:4:4";
}

}  // namespace
