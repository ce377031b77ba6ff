// Colour adjustment, greyscale and threshold on streamed rows, each changing a
// row as the library's own function changes a bitmap of the same pixel form
// (rows as TgaRows hands them out: one byte with a palette, 5-5-5, BGR, BGRA).
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <vector>

#include "settings/settings.h"

struct ToneRows {
  unsigned width = 0;
  unsigned bytesPerPixel = 0;  // of the rows made
  RGBQUAD palette[256] = {};   // of the rows made, for one byte

  // Internal: what each row goes through, chosen once from the pixel form.
  enum class Grey { kNone, kTable, kFive, kBgr, kBgra };
  unsigned inBytes = 0;
  bool widen = false;        // 5-5-5 to BGR before the adjustment
  bool lutIndices = false;   // the adjustment maps a grey image's indices
  bool lutColours = false;   // the adjustment maps blue, green and red
  Grey grey = Grey::kNone;   // how the grey (or threshold) stage reads a pixel
  bool threshold = false;
  BYTE level = 0;
  BYTE lut[256] = {};
  BYTE greyOf[256] = {};     // a palette index's grey
  std::vector<uint8_t> wide, out, grey8;
};

// How the library judges an 8-bit image by its palette: a grey ramp, a
// reversed one, or anything else.
FREE_IMAGE_COLOR_TYPE PaletteColorType(const RGBQUAD* palette);

// Prepares the stages `s` asks for on rows of `bytesPerPixel` and `palette`;
// false when none of them is on.
bool OpenToneRows(ToneRows& tone, unsigned width, unsigned bytesPerPixel, const RGBQUAD* palette,
                  const ConversionSettings& s);

// The row after the stages, in tone.bytesPerPixel.
const uint8_t* ToneRow(ToneRows& tone, const uint8_t* row);
