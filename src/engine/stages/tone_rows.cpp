/*
 * Applies colour adjustment, greyscale and threshold to one row at a time, matching FreeImage's
 * whole-image conversions. OpenToneRows decides once, from the pixel size and palette, which steps
 * run; it fills the lookup tables and tracks how many bytes a pixel has after each step. ToneRow
 * then runs the steps in order, each reading the previous step's output. OpenToneRows must have
 * returned true before ToneRow is called. ToneRow's result points into the input row or into
 * tone's buffers, so it holds only until the next call.
 */
#include "engine/stages/tone_rows.h"

#include <algorithm>

#include "core/bitmap.h"

// Lets the library classify the palette by copying it into a 1×1 8-bit bitmap. If that allocation
// fails, the palette is reported as colour (FIC_PALETTE).
FREE_IMAGE_COLOR_TYPE PaletteColorType(const RGBQUAD* palette) {
  Bitmap probe(FreeImage_Allocate(1, 1, 8));
  if (!probe) return FIC_PALETTE;
  std::copy(palette, palette + 256, FreeImage_GetPalette(probe.get()));
  return FreeImage_GetColorType(probe.get());
}

namespace {

void GreyRamp(RGBQUAD* palette) {
  for (unsigned i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

// How the library's greyscale conversion reads a pixel of this form: an image
// on a grey ramp is already grey; other palettes go through their entries' grey.
ToneRows::Grey ChooseGrey(ToneRows& tone, unsigned bytes, const RGBQUAD* palette) {
  switch (bytes) {
    case 2: return ToneRows::Grey::kFive;
    case 3: return ToneRows::Grey::kBgr;
    case 4: return ToneRows::Grey::kBgra;
    default: break;
  }
  // Any other palette has each entry run through the library's 24-to-8-bit line conversion as if
  // it were a pixel, so greyOf[i] is the grey the library gives entry i.
  if (PaletteColorType(palette) == FIC_MINISBLACK) return ToneRows::Grey::kNone;
  BYTE entries[256 * 3];
  for (unsigned i = 0; i < 256; ++i) {
    entries[3 * i + FI_RGBA_BLUE] = palette[i].rgbBlue;
    entries[3 * i + FI_RGBA_GREEN] = palette[i].rgbGreen;
    entries[3 * i + FI_RGBA_RED] = palette[i].rgbRed;
  }
  FreeImage_ConvertLine24To8(tone.greyOf, entries, 256);
  return ToneRows::Grey::kTable;
}

}  // namespace

// Returns false and leaves tone untouched when no tone stage is asked for. `palette` is read as
// 256 entries whatever the pixel size.
bool OpenToneRows(ToneRows& tone, unsigned width, unsigned bytesPerPixel, const RGBQUAD* palette,
                  const ConversionSettings& s) {
  if (!s.doImageColorCorrection && !s.doImageGreyscale && !s.doImageThreshold) return false;
  tone = ToneRows{};
  tone.width = width;
  tone.inBytes = bytesPerPixel;
  unsigned bytes = bytesPerPixel;
  std::copy(palette, palette + 256, tone.palette);
  if (s.doImageColorCorrection) {
    // An unchanged table maps every value to itself, as no adjustment would.
    FreeImage_GetAdjustColorsLookupTable(tone.lut, static_cast<double>(s.imageBrightness),
                                         static_cast<double>(s.imageContrast), static_cast<double>(s.imageGamma),
                                         s.imageInvert ? TRUE : FALSE);
    // 5-5-5 pixels are widened to 24 bits first, since the table maps 8-bit channels.
    if (bytes == 2) tone.widen = true, bytes = 3;
    if (bytes > 1) {
      tone.lutColours = true;
    } else if (PaletteColorType(tone.palette) == FIC_PALETTE) {
      for (RGBQUAD& q : tone.palette)
        q.rgbRed = tone.lut[q.rgbRed], q.rgbGreen = tone.lut[q.rgbGreen], q.rgbBlue = tone.lut[q.rgbBlue];
    } else {
      tone.lutIndices = true;
    }
  }
  // The threshold reads the greyscale stage's result as it is.
  if (s.doImageGreyscale || s.doImageThreshold) tone.grey = ChooseGrey(tone, bytes, tone.palette);
  tone.threshold = s.doImageThreshold != 0;
  // Only the low eight bits count, as in the full pipeline.
  tone.level = static_cast<BYTE>(static_cast<uint32_t>(s.imageThreshold) & 0xFFu);
  // After greyscale or threshold, a pixel is one byte on the identity grey ramp.
  if (s.doImageGreyscale || s.doImageThreshold) {
    bytes = 1;
    GreyRamp(tone.palette);
  }
  tone.bytesPerPixel = bytes;
  // wide holds a widened 5-5-5 row, out a table-mapped row of up to four bytes, and grey8 the grey
  // and threshold rows.
  tone.wide.assign(size_t{width} * 3, 0);
  tone.out.assign(size_t{width} * 4, 0);
  tone.grey8.assign(width, 0);
  return true;
}

const uint8_t* ToneRow(ToneRows& tone, const uint8_t* row) {
  const unsigned width = tone.width;
  // The input is only read; every write goes to tone's buffers.
  BYTE* p = const_cast<BYTE*>(row);
  unsigned bytes = tone.inBytes;
  if (tone.widen) {
    FreeImage_ConvertLine16To24_555(tone.wide.data(), p, static_cast<int>(width));
    p = tone.wide.data(), bytes = 3;
  }
  if (tone.lutIndices) {
    for (unsigned x = 0; x < width; ++x) tone.out[x] = tone.lut[p[x]];
    p = tone.out.data();
  } else if (tone.lutColours) {
    BYTE* out = tone.out.data();
    for (size_t i = 0, n = size_t{width} * bytes; i < n; i += bytes) {
      out[i + FI_RGBA_BLUE] = tone.lut[p[i + FI_RGBA_BLUE]];
      out[i + FI_RGBA_GREEN] = tone.lut[p[i + FI_RGBA_GREEN]];
      out[i + FI_RGBA_RED] = tone.lut[p[i + FI_RGBA_RED]];
      // Alpha is copied as it is, not mapped.
      if (bytes == 4) out[i + 3] = p[i + 3];
    }
    p = out;
  }
  BYTE* grey = tone.grey8.data();
  switch (tone.grey) {
    case ToneRows::Grey::kNone: break;
    case ToneRows::Grey::kTable:
      for (unsigned x = 0; x < width; ++x) grey[x] = tone.greyOf[p[x]];
      p = grey;
      break;
    case ToneRows::Grey::kFive: FreeImage_ConvertLine16To8_555(grey, p, static_cast<int>(width)), p = grey; break;
    case ToneRows::Grey::kBgr: FreeImage_ConvertLine24To8(grey, p, static_cast<int>(width)), p = grey; break;
    case ToneRows::Grey::kBgra: FreeImage_ConvertLine32To8(grey, p, static_cast<int>(width)), p = grey; break;
  }
  // With level 128, 127 becomes 0 and 128 becomes 255. The step runs in place on grey8 when
  // greyscale ran, and otherwise reads the index row.
  if (tone.threshold) {
    for (unsigned x = 0; x < width; ++x) grey[x] = p[x] >= tone.level ? 255 : 0;
    p = grey;
  }
  return p;
}
