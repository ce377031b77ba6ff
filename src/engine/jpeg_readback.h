// The JPEG a conversion writes, read back: how far its accurate decode lies
// from the rows it was encoded from, and the picture a viewer shows of it,
// at full size or at one of the decoder's reduced scales. Both go row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/jpeg_rows.h"

// Decodes the JPEG in `data` at full size with libjpeg's accurate integer DCT
// (and its default, smooth chroma upsampling) and compares each row with the
// row `reference` gives, top first, in `layout` (the encoder's rows). `psnr`
// is the peak signal-to-noise ratio in dB over every sample (infinite when
// equal). False, with `failure`, when the data is not a JPEG of the same size
// and kind; with an empty failure when `reference` gave no row.
bool JpegPsnr(const uint8_t* data, size_t size, JpegRowLayout layout, unsigned width, unsigned height,
              const std::function<const uint8_t*()>& reference, double& psnr, std::string& failure);

// Where a decode for the screen puts its rows: `begin` learns the decoded size
// and whether the picture is grey (one byte a pixel) or colour (red, green,
// blue) and says whether it has room; `row` gives the place of row `y` (top
// first), or null to stop.
struct JpegScreenSink {
  std::function<bool(unsigned width, unsigned height, bool grey)> begin;
  std::function<uint8_t*(unsigned y)> row;
};

// Decodes the JPEG with the accurate integer DCT at the smallest of the
// decoder's scales (1/8 to 8/8) whose picture is at least `minWidth` x
// `minHeight`: full size when nothing smaller is. False, with `failure`
// (empty when the sink stopped), when it cannot.
bool DecodeJpegCovering(const uint8_t* data, size_t size, unsigned minWidth, unsigned minHeight,
                        const JpegScreenSink& sink, std::string& failure);
