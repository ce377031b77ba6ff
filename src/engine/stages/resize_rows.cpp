/*
 * Streams a resize row by row with FreeImage_Rescale's arithmetic. MakeResizeAxis builds each
 * axis's weight table once. OpenRowResizer sizes a ring of pass-one rows and its scratch buffers
 * from the two tables. Each NextResizedRow call then pulls just enough source rows through
 * `source` to make one target row, filtering across before or after the down pass as the library
 * would. ChooseResizeForm and ToResizeChannels turn the pipeline's pixel kinds into the channel
 * rows the resizer filters, and RowResizerBytes estimates the memory of those same buffers for a
 * given size.
 */
#include "engine/stages/resize_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415926535897932384626433832795;

// The library's filters, each with its support, as its filter classes compute them.
double Box(double v) { return std::fabs(v) <= 0.5 ? 1.0 : 0.0; }
double Bilinear(double v) {
  v = std::fabs(v);
  return v < 1 ? 1 - v : 0.0;
}
// The cubic with b and c both one third: the p terms cover |v| < 1 and the q terms 1 ≤ |v| < 2, so
// its support is 2, as kFilters lists.
double Bicubic(double v) {
  const double b = 1 / (double)3, c = 1 / (double)3;
  const double p0 = (6 - 2 * b) / 6, p2 = (-18 + 12 * b + 6 * c) / 6, p3 = (12 - 9 * b - 6 * c) / 6;
  const double q0 = (8 * b + 24 * c) / 6, q1 = (-12 * b - 48 * c) / 6, q2 = (6 * b + 30 * c) / 6,
               q3 = (-b - 6 * c) / 6;
  v = std::fabs(v);
  if (v < 1) return p0 + v * v * (p2 + v * p3);
  if (v < 2) return q0 + v * (q1 + v * (q2 + v * q3));
  return 0;
}
// Works on the signed value, one interval at a time, rather than on |v|. The pieces mirror each
// other, so CatmullRom(-v) equals CatmullRom(v); both 0.5 and -0.5 give 0.5 * (2 + 0.25 * -3.5) =
// 0.5625.
double CatmullRom(double v) {
  if (v < -2) return 0;
  if (v < -1) return 0.5 * (4 + v * (8 + v * (5 + v)));
  if (v < 0) return 0.5 * (2 + v * v * (-5 - 3 * v));
  if (v < 1) return 0.5 * (2 + v * v * (-5 + 3 * v));
  if (v < 2) return 0.5 * (4 + v * (-8 + v * (5 - v)));
  return 0;
}
// Sinc(0) is set to 1, the limit of sin(v)/v, so it never divides by zero.
double Sinc(double v) {
  if (v != 0) {
    v *= kPi;
    return std::sin(v) / v;
  }
  return 1;
}
double Lanczos3(double v) {
  v = std::fabs(v);
  return v < 3 ? Sinc(v) * Sinc(v / 3) : 0;
}
double BSpline(double v) {
  v = std::fabs(v);
  if (v < 1) return (4 + v * v * (-6 + 3 * v)) / 6;
  if (v < 2) {
    const double t = 2 - v;
    return t * t * t / 6;
  }
  return 0;
}

// `width` is the filter's support in source positions at scale 1; MakeResizeAxis stretches it when
// shrinking.
struct Filter {
  FREE_IMAGE_FILTER id;
  double width;
  double (*f)(double);
};

constexpr Filter kFilters[] = {
    {FILTER_BOX, 0.5, Box},          {FILTER_BILINEAR, 1, Bilinear},     {FILTER_BSPLINE, 2, BSpline},
    {FILTER_BICUBIC, 2, Bicubic},    {FILTER_CATMULLROM, 2, CatmullRom}, {FILTER_LANCZOS3, 3, Lanczos3},
};

// An id that is not in kFilters falls back to kFilters[3], the bicubic filter.
const Filter& FindFilter(FREE_IMAGE_FILTER id) {
  for (const Filter& f : kFilters)
    if (f.id == id) return f;
  return kFilters[3];
}

// Truncates v + 0.5, then clamps to 0..255. Filters with negative lobes can overshoot, so a sum of
// 261.3 gives 255 and one of -3.2 gives 0.
uint8_t Round(double v) { return static_cast<uint8_t>(std::clamp<int>(static_cast<int>(v + 0.5), 0, 0xFF)); }
// Scales a five-bit sum to eight bits: 31 gives 255, and 16 gives 4080 / 31 ≈ 131.6, which rounds
// to 132.
uint8_t RoundFiveBit(double v) { return Round((v * 0xFF) / 0x1F); }

// One target row across: each channel summed on its own, left to right.
// The row's values are widened to double once, not once a tap.
template <unsigned kChannels>
void FilterAcross(const ResizeAxis& axis, unsigned width, const double* in, uint8_t* out, bool fiveBit) {
  for (unsigned x = 0; x < width; ++x) {
    // Only right - left taps of the position's `window` weights are read, starting at source pixel
    // `left`.
    const unsigned left = axis.left[x], n = axis.right[x] - left;
    const double* w = &axis.weights[size_t{x} * axis.window];
    const double* p = in + size_t{left} * kChannels;
    double sum[kChannels] = {};
    for (unsigned i = 0; i < n; ++i, p += kChannels)
      for (unsigned c = 0; c < kChannels; ++c) sum[c] += w[i] * p[c];
    for (unsigned c = 0; c < kChannels; ++c) out[c] = fiveBit ? RoundFiveBit(sum[c]) : Round(sum[c]);
    out += kChannels;
  }
}

// Converts the whole row to doubles in r.wide, which is sized sourceWidth * channels, so `in` must
// be a full source-width row. Any channel count other than 1 or 3 is filtered as 4.
void Across(RowResizer& r, const uint8_t* in, uint8_t* out, bool fiveBit) {
  double* wide = r.wide.data();
  for (size_t i = 0, n = r.wide.size(); i < n; ++i) wide[i] = in[i];
  switch (r.channels) {
    case 1: FilterAcross<1>(r.across, r.width, wide, out, fiveBit); break;
    case 3: FilterAcross<3>(r.across, r.width, wide, out, fiveBit); break;
    default: FilterAcross<4>(r.across, r.width, wide, out, fiveBit); break;
  }
}

// Which source row came as arrival `a`, and the other way round: the library
// counts rows from the bottom.
unsigned Arrival(const RowResizer& r, unsigned bottomRow) {
  // With bottomUp false, bottom row 0 of a 4-row source is arrival 3.
  return r.bottomUp ? bottomRow : r.sourceHeight - 1 - bottomRow;
}

// Reads source rows until arrival `last` is in the ring, passing each across
// first when that pass runs first.
bool ReadThrough(RowResizer& r, unsigned last, bool acrossHere, bool fiveBit) {
  // Arrival r.read lands in slot read % ringRows, overwriting the row that arrived ringRows
  // earlier. ringRows is the widest down span and the spans only move upward, so the rows one
  // target row needs are all still held. A null row from `source` stops the loop and leaves `read`
  // at the arrival that failed.
  while (r.read <= last) {
    const uint8_t* row = r.source();
    if (!row) return false;
    uint8_t* slot = &r.ring[size_t{r.read % r.ringRows} * r.ringWidth];
    // When across runs here the slot gets width * channels filtered bytes. Otherwise the source
    // row is copied as it is: ringWidth is then the source width, or the widths are equal.
    if (acrossHere)
      Across(r, row, slot, fiveBit);
    else
      std::memcpy(slot, row, r.ringWidth);
    ++r.read;
  }
  return true;
}

// Target row `u` (from the bottom) down the ring, row by row upwards, as the
// library's column loops sum it.
void Down(RowResizer& r, unsigned u, uint8_t* out, bool fiveBit) {
  // Sums each source row in [left, right) of target u, fetching it from its ring slot by arrival.
  // An empty span leaves every value at zero.
  const unsigned left = r.down.left[u], right = r.down.right[u];
  const double* w = &r.down.weights[size_t{u} * r.down.window];
  const size_t n = r.ringWidth;
  double* sums = r.sums.data();
  std::fill(sums, sums + n, 0.0);
  for (unsigned b = left; b < right; ++b) {
    const uint8_t* row = &r.ring[size_t{Arrival(r, b) % r.ringRows} * n];
    const double weight = w[b - left];
    for (size_t e = 0; e < n; ++e) sums[e] += weight * static_cast<double>(row[e]);
  }
  for (size_t e = 0; e < n; ++e) out[e] = fiveBit ? RoundFiveBit(sums[e]) : Round(sums[e]);
}

}  // namespace

void MakeResizeAxis(ResizeAxis& axis, FREE_IMAGE_FILTER filterId, unsigned target, unsigned source) {
  const Filter& filter = FindFilter(filterId);
  const double scale = double(target) / double(source);
  const double width = scale < 1.0 ? filter.width / scale : filter.width;
  const double fscale = scale < 1.0 ? scale : 1.0;
  axis.window = 2 * static_cast<unsigned>(static_cast<int>(std::ceil(width))) + 1;
  axis.left.assign(target, 0);
  axis.right.assign(target, 0);
  axis.weights.assign(size_t{target} * axis.window, 0.0);
  const double offset = 0.5 / scale;
  for (unsigned u = 0; u < target; ++u) {
    const double centre = (double)u / scale + offset;
    // The casts truncate toward zero and the bounds are clamped to [0, source). Positions near an
    // edge therefore get shorter spans, and the division by the total below restores their sum to
    // 1.
    const int left = std::max(0, static_cast<int>(centre - width + 0.5));
    const int right = std::min(static_cast<int>(centre + width + 0.5), int(source));
    double* w = &axis.weights[size_t{u} * axis.window];
    double total = 0;
    for (int i = left; i < right; ++i) {
      const double weight = fscale * filter.f(fscale * ((double)i + 0.5 - centre));
      w[i - left] = weight;
      total += weight;
    }
    // A zero total, for example when there are no taps, leaves the weights as they are.
    if (total > 0 && total != 1)
      for (int i = left; i < right; ++i) w[i - left] /= total;
    // Zero weights at the right end are dropped.
    int end = right;
    while (end > left && w[end - left - 1] == 0) --end;
    axis.left[u] = static_cast<unsigned>(left);
    // `right` never falls below `left`, so an all-zero window becomes an empty span.
    axis.right[u] = static_cast<unsigned>(std::max(end, left));
  }
}

// Returns false without touching any buffer when a size is zero or no source is set. Otherwise it
// rebuilds both tables and resets both counters, so a used resizer can be opened again.
bool OpenRowResizer(RowResizer& r, FREE_IMAGE_FILTER filter) {
  if (!r.sourceWidth || !r.sourceHeight || !r.width || !r.height || !r.source) return false;
  r.filter = filter;
  // The library passes across first unless the picture widens.
  r.acrossFirst = r.width <= r.sourceWidth;
  MakeResizeAxis(r.across, filter, r.width, r.sourceWidth);
  MakeResizeAxis(r.down, filter, r.height, r.sourceHeight);
  // span is the widest down window after trimming and becomes the number of ring rows. When the
  // heights match, no down pass reads the ring, so one row is enough.
  unsigned span = 1;
  for (unsigned u = 0; u < r.height; ++u) span = std::max(span, r.down.right[u] - r.down.left[u]);
  r.ringRows = r.height == r.sourceHeight ? 1 : span;
  // Pass one writes target-width rows when across runs first, else source-width rows.
  r.ringWidth = (r.acrossFirst ? r.width : r.sourceWidth) * r.channels;
  r.ring.assign(size_t{r.ringRows} * r.ringWidth, 0);
  r.sums.assign(r.ringWidth, 0.0);
  // middle holds a source-width row from the down pass before a later across pass; wide holds the
  // doubles that Across filters.
  r.middle.assign(size_t{r.sourceWidth} * r.channels, 0);
  r.wide.assign(size_t{r.sourceWidth} * r.channels, 0.0);
  r.out.assign(size_t{r.width} * r.channels, 0);
  r.read = r.made = 0;
  return true;
}

// Makes one target row per call, in arrival order, and returns r.out, which the next call
// overwrites.
const uint8_t* NextResizedRow(RowResizer& r) {
  if (r.made >= r.height) return nullptr;
  const bool across = r.width != r.sourceWidth, down = r.height != r.sourceHeight;
  // Five-bit values are widened by whichever pass reads the source.
  const bool fiveAcross = r.fiveBit && (r.acrossFirst || !down);
  const bool fiveDown = r.fiveBit && (!r.acrossFirst || !across);
  const unsigned k = r.made;
  if (!down) {
    // Only across: each source row makes one target row.
    const uint8_t* row = r.source();
    if (!row) return nullptr;
    Across(r, row, r.out.data(), fiveAcross);
  } else {
    // u counts target rows from the bottom, and `last` is the latest arrival its window needs.
    // Bottom-up that is its highest row, right - 1; top first it is the arrival of its lowest row,
    // left.
    const unsigned u = r.bottomUp ? k : r.height - 1 - k;
    const unsigned last = r.bottomUp ? r.down.right[u] - 1 : r.sourceHeight - 1 - r.down.left[u];
    // An empty span reads nothing and makes an all-zero row.
    if (r.down.right[u] > r.down.left[u] && !ReadThrough(r, last, r.acrossFirst && across, fiveAcross))
      return nullptr;
    if (r.acrossFirst || !across) {
      Down(r, u, r.out.data(), fiveDown);
    } else {
      // The width grows here, so the down pass runs on source-width rows first; the across pass
      // then gets bytes already widened, hence false.
      Down(r, u, r.middle.data(), fiveDown);
      Across(r, r.middle.data(), r.out.data(), false);
    }
  }
  ++r.made;
  return r.out.data();
}

// Two, three and four bytes keep the pixels as three channels; any other count is read as one byte
// with a palette.
ResizeForm ChooseResizeForm(unsigned bytesPerPixel, const RGBQUAD* palette, bool transparent) {
  ResizeForm form;
  switch (bytesPerPixel) {
    case 2: form.source = ResizeSource::kFiveBit; return form;
    case 3: form.source = ResizeSource::kBgr; return form;
    case 4: form.source = ResizeSource::kBgra; return form;
    default: break;
  }
  // The library's own judgement of a palette, loop for loop: a colour entry
  // makes colour; else an ordered ramp is used as it is, and a ramp that runs
  // down once it has run up reads as reversed.
  enum { kBlack, kWhite, kOther } order = kBlack;
  bool grey = true;
  for (unsigned i = 0; i < 256; ++i) {
    const RGBQUAD& q = palette[i];
    if (q.rgbRed != q.rgbGreen || q.rgbRed != q.rgbBlue) {
      grey = false;
      break;
    }
    // Blues 255, 254, … give kWhite at entry 0 and keep it. Blues 0, 1, 2 followed by 252 at entry
    // 3 switch to kWhite there. After that, any entry whose blue is not 255 - i gives kOther.
    if (order != kOther && q.rgbBlue != i) order = 255 - i != q.rgbBlue ? kOther : kWhite;
  }
  grey = grey && !transparent;
  // A transparent palette is resized through its colours, as three channels, even when it is grey.
  // A grey palette keeps one channel: an identity ramp copies indices (kIndex), a reversed ramp
  // copies indices and reads them through a reversed ramp, and any other grey order takes each
  // entry's blue.
  form.channels = grey ? 1 : 3;
  form.source = !grey ? ResizeSource::kPaletteColour : order == kOther ? ResizeSource::kPaletteGrey : ResizeSource::kIndex;
  // Only a grey, reversed ramp gets a reversed palette here; every other form gets the identity
  // ramp.
  for (unsigned i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(grey && order == kWhite ? 255 - i : i);
    form.palette[i] = RGBQUAD{v, v, v, 0};
  }
  return form;
}

void ToResizeChannels(const ResizeForm& form, const RGBQUAD* palette, const uint8_t* row, unsigned width,
                      uint8_t* out) {
  switch (form.source) {
    case ResizeSource::kIndex:
      std::memcpy(out, row, width);
      break;
    case ResizeSource::kPaletteGrey:
      for (unsigned x = 0; x < width; ++x) out[x] = palette[row[x]].rgbBlue;
      break;
    case ResizeSource::kPaletteColour:
      for (unsigned x = 0; x < width; ++x, out += 3) {
        const RGBQUAD& q = palette[row[x]];
        out[0] = q.rgbBlue, out[1] = q.rgbGreen, out[2] = q.rgbRed;
      }
      break;
    case ResizeSource::kFiveBit:
      for (unsigned x = 0; x < width; ++x, out += 3) {
        // Little-endian 5-5-5: blue in bits 0–4, green in 5–9, red in 10–14, and the top bit
        // dropped. The values stay 0..31 for the resizer's five-bit rounding.
        const unsigned p = row[2 * x] | row[2 * x + 1] << 8;
        out[0] = static_cast<uint8_t>(p & 0x1F);
        out[1] = static_cast<uint8_t>(p >> 5 & 0x1F);
        out[2] = static_cast<uint8_t>(p >> 10 & 0x1F);
      }
      break;
    case ResizeSource::kBgr:
      std::memcpy(out, row, size_t{width} * 3);
      break;
    case ResizeSource::kBgra:
      for (unsigned x = 0; x < width; ++x, out += 3, row += 4) out[0] = row[0], out[1] = row[1], out[2] = row[2];
      break;
  }
}

// Adds up the buffers OpenRowResizer allocates for the same sizes. The ring is counted with the
// full down window as its rows. It also counts sums (8 bytes per ring byte), middle and wide (1 +
// 8 bytes per source channel), and out. The weight tables take 8 bytes a weight, and the left and
// right arrays 4 bytes each per position. Any zero size gives 0.
uint64_t RowResizerBytes(unsigned sourceWidth, unsigned sourceHeight, unsigned width, unsigned height,
                         unsigned channels, FREE_IMAGE_FILTER filter) {
  if (!sourceWidth || !sourceHeight || !width || !height) return 0;
  const Filter& f = FindFilter(filter);
  auto window = [&](unsigned target, unsigned source) {
    const double scale = double(target) / double(source);
    return uint64_t{2} * static_cast<uint64_t>(std::ceil(scale < 1.0 ? f.width / scale : f.width)) + 1;
  };
  const uint64_t ringWidth = uint64_t{width <= sourceWidth ? width : sourceWidth} * channels;
  const uint64_t tables = (window(width, sourceWidth) * width + window(height, sourceHeight) * height) * 8 +
                          (uint64_t{width} + height) * 8;
  return window(height, sourceHeight) * ringWidth + ringWidth * 8 + uint64_t{sourceWidth} * channels * 9 +
         uint64_t{width} * channels + tables;
}
