// The JPEG a conversion writes, read back: how far its accurate decode lies
// from the rows it was encoded from, and the picture a viewer shows of it,
// at full size or at one of the decoder's reduced scales. Both go row by row.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/jpeg/jpeg_rows.h"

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

// A JPEG handed over as its encoder writes it, so that a decode can run beside
// the encode: the writer appends and then ends it; the reader waits for more.
class JpegFeed {
 public:
  void Append(const uint8_t* bytes, size_t count);
  // No more bytes come. Must be called once the writer is done, however it ended.
  void End();
  // Up to `count` bytes, waiting while none have come; 0 once it has ended.
  size_t Take(uint8_t* out, size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::vector<uint8_t>> chunks_;
  size_t offset_ = 0;  // taken of the first chunk
  bool ended_ = false;
};

// DecodeJpegCovering for a JPEG that arrives through `feed`. Its least size
// follows from the JPEG's own size, read from its header, through `least`. A
// feed that ends early reads as a JPEG that ends there.
using CoverSize = std::function<void(unsigned width, unsigned height, unsigned& minWidth, unsigned& minHeight)>;
bool DecodeFedJpegCovering(JpegFeed& feed, const CoverSize& least, const JpegScreenSink& sink, std::string& failure);
