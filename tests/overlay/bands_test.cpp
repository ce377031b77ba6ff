// The overlays drawn band by band give the pixels of the whole-image stages,
// whatever the height and order of the bands and wherever they cut the frame's
// tiles or the watermark.
#include <algorithm>
#include <cstring>
#include <functional>

#include "overlay/overlay.h"
#include "overlay_fixture.h"

using namespace overlay_test;

namespace {

void Frame(ConversionSettings& s) {
  s.doFrame = 1;
  s.solidLeft = 11, s.solidRight = 4, s.solidTop = 9, s.solidBottom = 17;
  s.solidLeftColor = "2040FF", s.solidTopColor = "FF2000", s.solidRightColor = "00C060", s.solidBottomColor = "FFFFFF";
  s.solidOpacity = 190;
}

void Text(ConversionSettings& s) {
  s.doWatermark = 1;
  s.text = "%width% x %height%%eol%bands";
  s.textAntialiasing = 1;
  s.fontColor = "FFEE00";
  s.backColor = "102030";
  s.backOpacity = 140;
  s.textRotation = 30;
  s.textBoundary = 1;
  s.textPosition = 4;
}

TEST(OverlayBands, BandsGiveTheWholeImageStagesPixels) {
  struct Case {
    const char* what;
    int width, height;
    std::function<void(ConversionSettings&)> change;
  };
  const Case cases[] = {
      {"frame", 97, 61, Frame},
      {"frame and turned text", 180, 120, [](ConversionSettings& s) { Frame(s), Text(s); }},
      {"text cut at the right and bottom",
       40, 23,
       [](ConversionSettings& s) {
         Text(s);
         s.textRotation = 0, s.textBoundary = 0, s.textPosition = 8, s.textXOffset = s.textYOffset = 0;
       }},
      {"frame and level text at the top", 150, 90,
       [](ConversionSettings& s) {
         Frame(s), Text(s);
         s.textRotation = 0, s.textPosition = 1;
       }},
      {"frame down more than one edge tile, text across its seam", 31, 2300,
       [](ConversionSettings& s) {
         Frame(s), Text(s);
         s.textPosition = 0, s.textYOffset = 2030;
       }},
  };
  for (const Case& c : cases) {
    ConversionSettings s = Defaults();
    c.change(s);
    WatermarkFontPtr font = LoadWatermarkFont(s);
    ASSERT_TRUE(font);
    ConversionRun run;
    run.watermarkFont = font.get();
    run.outputWidth = c.width, run.outputHeight = c.height, run.targetDepth = 24;
    // The reference: ApplyFrame, then Watermark, over noise with seed 7. Every band run below
    // starts from that same noise.
    Bitmap whole = Watermark(ApplyFrame(Noise(c.width, c.height, 7), c.width, c.height, s), c.width,
                                  c.height, s, run);
    ASSERT_TRUE(whole);
    // If the stages drew nothing, the bands could match the reference without drawing anything, so
    // the reference must differ from the plain noise.
    EXPECT_GT(CountDifferences(whole.get(), Noise(c.width, c.height, 7).get()), 0) << c.what << ": nothing drawn";
    // Rows top first, a few bytes apart beyond their pixels.
    const size_t stride = size_t(c.width) * 3 + 5;
    // Bands of one row, 7 rows, 64 rows, and the whole height in one. For example, a height of 61
    // with bands of 7 gives 9 bands, and the last holds 61 - 56 = 5 rows.
    for (int band : {1, 7, 64, c.height}) {
      for (int order = 0; order < 4; ++order) {
        // Level text may be drawn beside the bands.
        const bool upwards = order & 1, aside = order & 2;
        SCOPED_TRACE(std::string(c.what) + ", bands of " + std::to_string(band) + (upwards ? ", bottom first" : "") +
                     (aside ? ", mark drawn aside" : ""));
        Bitmap source = Noise(c.width, c.height, 7);
        std::vector<uint8_t> rows(stride * c.height);
        for (int y = 0; y < c.height; ++y)
          std::memcpy(&rows[y * stride], FreeImage_GetScanLine(source.get(), c.height - 1 - y), size_t(c.width) * 3);
        std::string why;
        // PrepareOverlayBands takes the whole frame size and settings once, before any band. If it
        // returns null, why holds the reason.
        OverlayBands* bands = PrepareOverlayBands(c.width, c.height, s, run, aside, why);
        ASSERT_NE(bands, nullptr) << why;
        // Rounds up, so a last band shorter than the others is still drawn.
        const int count = (c.height + band - 1) / band;
        for (int i = 0; i < count; ++i) {
          // Going upwards reverses the order of the bands, not the rows inside a band; first is
          // always a band's top row.
          const int first = (upwards ? count - 1 - i : i) * band;
          // The last band is cut to the rows that remain; each band gets its own top row, first,
          // so it can tell where it lies in the frame.
          CompositeOverlayBand(bands, &rows[first * stride], stride, first, std::min(band, c.height - first));
        }
        ReleaseOverlayBands(bands);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
          differing += std::memcmp(&rows[y * stride], FreeImage_GetScanLine(whole.get(), c.height - 1 - y),
                                   size_t(c.width) * 3) != 0;
        EXPECT_EQ(differing, 0) << "rows differ";
      }
    }
  }
}

}  // namespace
