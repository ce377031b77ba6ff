// PSNR of two FreeImage bitmaps taken over the whole of both: the outside
// measurement that the row-by-row comparison of the preview is held to.
#pragma once

#include <FreeImage.h>

#include <cmath>
#include <limits>

#include "core/bitmap.h"

// PSNR in dB of `decoded` against `reference`, grey against grey, else as
// 24-bit colour; infinite when equal.
inline double BitmapPsnr(FIBITMAP* reference, FIBITMAP* decoded) {
  const bool grey = FreeImage_GetBPP(reference) == 8 && FreeImage_GetBPP(decoded) == 8;
  const Bitmap a(grey ? FreeImage_Clone(reference) : FreeImage_ConvertTo24Bits(reference));
  const Bitmap b(grey ? FreeImage_Clone(decoded) : FreeImage_ConvertTo24Bits(decoded));
  const unsigned width = FreeImage_GetWidth(a.get()) * (grey ? 1 : 3), height = FreeImage_GetHeight(a.get());
  double sum = 0;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const double d = FreeImage_GetScanLine(a.get(), y)[x] - FreeImage_GetScanLine(b.get(), y)[x];
      sum += d * d;
    }
  return sum == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 * width * height / sum);
}
