/*
 * Tests the format registry, the automatic choice of output depth, the JPEG save flags,
 * ConvertOutputDepth and HoldsColour. ConvertOutputDepth takes ownership of a Bitmap and returns
 * the same bitmap, a converted one, or an empty one when the target depth is not allowed. With
 * autoDepth set, it writes the chosen depth back into run.targetDepth, and that choice depends on
 * whether the pixels hold colour.
 */
#include <gtest/gtest.h>

#include "engine/stages/depth.h"
#include "core/formats.h"
#include "engine/stages/stages.h"
#include "support/support.h"

using testing_support::MakeGradient;

// Lookups are exact and case-sensitive: "JPG" and "jpeg" are not output extensions. The counts pin
// the size of both format tables.
TEST(Formats, RegistryLookups) {
  EXPECT_TRUE(IsDepthAllowed("jpg", 0));
  EXPECT_TRUE(IsDepthAllowed("jpg", 8));
  EXPECT_TRUE(IsDepthAllowed("jpg", 24));
  EXPECT_FALSE(IsDepthAllowed("jpg", 16));
  EXPECT_FALSE(IsDepthAllowed("jpg", 32));
  EXPECT_TRUE(IsOutputExtension("jpg"));
  EXPECT_FALSE(IsOutputExtension("JPG"));
  EXPECT_FALSE(IsOutputExtension("jpeg"));
  EXPECT_EQ(AcceptedInputExtensions(), (std::vector<std::string>{"tga", "targa"}));
  EXPECT_EQ(InputFormats().size(), 79u);
  EXPECT_EQ(OutputFormats().size(), 20u);
  EXPECT_EQ(FindOutputFormat("dds"), nullptr);
  EXPECT_EQ(FindOutputFormat("jpg")->formatId, FIF_JPEG);
  EXPECT_STREQ(FindInputFormat("cr2")->description, "Canon Camera RAW Image");
}

// A source depth maps to one the format allows: for jpg, 1 becomes 8 and 16 becomes 24; for png,
// 64 becomes 48.
TEST(OutputDepth, AutomaticChoiceFollowsTheFormatsDepths) {
  EXPECT_EQ(ChooseAutoDepth("jpg", 1), 8);
  EXPECT_EQ(ChooseAutoDepth("jpg", 8), 8);
  EXPECT_EQ(ChooseAutoDepth("jpg", 16), 24);
  EXPECT_EQ(ChooseAutoDepth("jpg", 32), 24);
  EXPECT_EQ(ChooseAutoDepth("png", 16), 24);
  EXPECT_EQ(ChooseAutoDepth("png", 64), 48);
}

// The quality shows in the low bits as a plain number (0x5A is 90, 0x64 is 100), combined with the
// flags that chroma and saveAs select.
TEST(OutputDepth, SaveFlags) {
  ConversionSettings s{};
  s.jpgQuality = 90, s.jpgChroma = 2, s.jpgSaveAs = 3;
  EXPECT_EQ(SaveFlagsFor("jpg", s), 0x605A);
  s.jpgQuality = 100, s.jpgChroma = 0, s.jpgSaveAs = 0;
  EXPECT_EQ(SaveFlagsFor("jpg", s), 0x10064);
  s.jpgChroma = 7, s.jpgSaveAs = 1;
  EXPECT_EQ(SaveFlagsFor("jpg", s), 100 | 0x40000);
}

TEST(OutputDepth, Conversions) {
  struct Case {
    int sourceBpp;
    int target;
    bool automatic;
    // A target of 7 is not a jpg depth, so that case expects an empty result.
    unsigned expectedBpp;  // 0: no bitmap handed back
    FREE_IMAGE_COLOR_TYPE colour;
  } const cases[] = {
      {32, 0, true, 24, FIC_RGB},   {8, 0, true, 8, FIC_MINISBLACK}, {24, 8, false, 8, FIC_MINISBLACK},
      {24, 24, false, 24, FIC_RGB}, {24, 7, false, 0, FIC_RGB},
  };
  for (const Case& c : cases) {
    ConversionRun run;
    run.outputExtension = "jpg";
    run.autoDepth = c.automatic;
    run.targetDepth = c.target;
    run.sourceDepth = c.sourceBpp;
    Bitmap b(MakeGradient(8, 4, c.sourceBpp).release());
    // Kept so the test can check that a bitmap already at its depth comes back as the very same
    // object.
    FIBITMAP* original = b.get();
    Bitmap out = ConvertOutputDepth(std::move(b), run);
    if (c.expectedBpp == 0) {
      EXPECT_FALSE(out);
      continue;
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(FreeImage_GetBPP(out.get()), c.expectedBpp);
    EXPECT_EQ(FreeImage_GetColorType(out.get()), c.colour);
    if (c.sourceBpp == static_cast<int>(c.expectedBpp)) {
      EXPECT_EQ(out.get(), original);  // untouched
    }
  }
  // An 8-bit source widened to 24 bits goes back to 8 while it is grey; once it
  // holds colour, automatic depth keeps the colour.
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    ConversionRun run;
    run.outputExtension = "jpg", run.autoDepth = true, run.sourceDepth = 8;
    // An 8-bit grey gradient widened to 24 bits, so the depth alone no longer shows that it is
    // grey.
    Bitmap grey(FreeImage_ConvertTo24Bits(MakeGradient(8, 4, 8).get()));
    Bitmap out = ConvertOutputDepth(colour ? Bitmap(MakeGradient(8, 4, 24).release()) : std::move(grey), run);
    // The automatic choice is written back into the run: 8 while the pixels are grey, 24 once they
    // hold colour.
    EXPECT_EQ(run.targetDepth, colour ? 24 : 8);
    EXPECT_EQ(FreeImage_GetBPP(out.get()), colour ? 24u : 8u);
    EXPECT_FALSE(ConvertOutputDepth(nullptr, run));
  }
}

// A short colour map over the library's default grey ramp (a white first
// entry) reads as a reversed ramp, which the JPEG writer would write as 255
// minus each index: the dark entries came out light. Each pixel keeps its
// palette's grey; a true reversed ramp is written as before.
TEST(OutputDepth, GreyPalettesNearAReversedRampKeepTheirGreys) {
  for (const bool wholeRamp : {false, true}) {
    SCOPED_TRACE(wholeRamp ? "reversed ramp" : "white first entry over the default ramp");
    Bitmap b(FreeImage_Allocate(4, 1, 8));
    BYTE greys[256];
    for (unsigned i = 0; i < 256; ++i) {
      // Without the whole ramp, index 0 is white and the rest rise, so index 5 is grey 5. With the
      // whole ramp, index 5 is grey 250.
      greys[i] = static_cast<BYTE>(wholeRamp || i == 0 ? 255 - i : i);
      FreeImage_GetPalette(b.get())[i] = RGBQUAD{greys[i], greys[i], greys[i], 0};
    }
    ASSERT_EQ(FreeImage_GetColorType(b.get()), FIC_MINISWHITE);
    const BYTE indices[4] = {0, 5, 128, 250};
    std::copy(indices, indices + 4, FreeImage_GetScanLine(b.get(), 0));
    ConversionRun run;
    run.outputExtension = "jpg", run.autoDepth = true, run.sourceDepth = 8;
    Bitmap out = ConvertOutputDepth(std::move(b), run);
    ASSERT_TRUE(out);
    FIMEMORY* memory = FreeImage_OpenMemory();
    // A round trip through FreeImage's own JPEG writer in memory, at superb quality, shows which
    // grey each index really comes out as.
    ASSERT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, out.get(), memory, JPEG_QUALITYSUPERB | JPEG_BASELINE));
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    Bitmap written(FreeImage_LoadFromMemory(FIF_JPEG, memory));
    FreeImage_CloseMemory(memory);
    ASSERT_TRUE(written);
    const BYTE* row = FreeImage_GetScanLine(written.get(), 0);
    for (int x = 0; x < 4; ++x)
      EXPECT_NEAR(row[x], greys[indices[x]], 12) << "index " << int(indices[x]);
  }
}

TEST(OutputDepth, ColourIsFoundInPixelsAndUsedPaletteEntries) {
  EXPECT_TRUE(HoldsColour(MakeGradient(4, 4, 24).get()));
  EXPECT_TRUE(HoldsColour(MakeGradient(4, 4, 32).get()));
  EXPECT_FALSE(HoldsColour(MakeGradient(4, 4, 8).get()));
  Bitmap greyWide(FreeImage_ConvertTo24Bits(MakeGradient(4, 4, 8).get()));
  EXPECT_FALSE(HoldsColour(greyWide.get()));
  // A palette with one red entry holds colour only where a pixel uses it.
  Bitmap mapped(FreeImage_Allocate(4, 4, 8));
  RGBQUAD* palette = FreeImage_GetPalette(mapped.get());
  for (int i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  // RGBQUAD's order is blue, green, red, so entry 200 is red. It counts only once the pixel at (2,
  // 3) uses it.
  palette[200] = {0, 0, 255, 0};
  EXPECT_FALSE(HoldsColour(mapped.get()));
  BYTE red = 200;
  FreeImage_SetPixelIndex(mapped.get(), 2, 3, &red);
  EXPECT_TRUE(HoldsColour(mapped.get()));
  // The third argument says the pixels hold colour, which lifts even a 1- or 8-bit source to 24.
  EXPECT_EQ(ChooseAutoDepth("jpg", 8, true), 24);
  EXPECT_EQ(ChooseAutoDepth("png", 1, true), 24);
}
