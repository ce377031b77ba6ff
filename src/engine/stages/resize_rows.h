// A resize that streams: rows go in and come out one at a time, holding no more
// than a filter window of rows, with FreeImage_Rescale's arithmetic to the bit:
// its weight tables, its choice of which pass runs first, its byte-rounded
// intermediate image and its clamping. The full pipeline's resize stays the
// reference; the two give the same bytes.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <functional>
#include <vector>

// The weights of one axis: for each target position, the source positions
// [left, right) and their normalised weights (at most `window` each).
struct ResizeAxis {
  unsigned window = 0;
  std::vector<unsigned> left, right;
  std::vector<double> weights;  // `window` a position
};

// The library's weight table for `filter` from `source` to `target` positions.
void MakeResizeAxis(ResizeAxis& axis, FREE_IMAGE_FILTER filter, unsigned target, unsigned source);

struct RowResizer {
  unsigned sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
  unsigned channels = 1;  // bytes a pixel, in and out, each filtered on its own
  // The source holds five-bit values (a 5-5-5 picture split into channels); the
  // pass that reads the source widens them to eight bits as it rounds.
  bool fiveBit = false;
  // Rows come (and go) bottom row first, the library's own order; else top first.
  bool bottomUp = false;
  std::function<const uint8_t*()> source;  // null stops the resize

  // Internal.
  FREE_IMAGE_FILTER filter = FILTER_BICUBIC;
  ResizeAxis across, down;
  bool acrossFirst = true;
  std::vector<uint8_t> ring;     // pass-one rows by arrival, `ringRows` of them
  unsigned ringRows = 0, ringWidth = 0;
  unsigned read = 0, made = 0;   // source rows read, target rows made
  std::vector<double> sums, wide;
  std::vector<uint8_t> middle, out;
};

// Prepares a resize from sourceWidth x sourceHeight to width x height with the
// filter; the fields above the internal ones must be set. Sizes of 0 fail.
bool OpenRowResizer(RowResizer& r, FREE_IMAGE_FILTER filter);

// The next target row in the order the rows came; null once all were made or
// when the source stopped.
const uint8_t* NextResizedRow(RowResizer& r);

// How rows of the pipeline's pixel forms enter the resize, as the library
// reads each kind of picture.
enum class ResizeSource {
  kIndex,          // one byte: a grey ramp's index, used as the value
  kPaletteGrey,    // one byte: a grey palette in another order, its entries' blue
  kPaletteColour,  // one byte: a colour palette, its entries' blue, green, red
  kFiveBit,        // two bytes of 5-5-5 colour, split into five-bit channels
  kBgr,            // three bytes
  kBgra,           // four bytes; the alpha is not kept
};

struct ResizeForm {
  ResizeSource source = ResizeSource::kBgr;
  unsigned channels = 3;       // of the resized rows: 1 (an index into `palette`) or 3
  RGBQUAD palette[256] = {};   // for one-channel rows: a grey ramp, reversed when the source's was
};

// The form for rows of `bytesPerPixel` (with `palette`, 256 entries, for one
// byte). A transparent palette is resized through its colours, grey or not.
ResizeForm ChooseResizeForm(unsigned bytesPerPixel, const RGBQUAD* palette, bool transparent);

// One row of `width` pixels into the resize's channels.
void ToResizeChannels(const ResizeForm& form, const RGBQUAD* palette, const uint8_t* row, unsigned width,
                      uint8_t* out);

// What the resize holds at most, for the memory budget.
uint64_t RowResizerBytes(unsigned sourceWidth, unsigned sourceHeight, unsigned width, unsigned height,
                         unsigned channels, FREE_IMAGE_FILTER filter);
