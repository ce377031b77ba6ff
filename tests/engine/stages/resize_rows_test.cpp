// The streamed resize against FreeImage_Rescale itself: random pictures of every
// pixel form the pipeline resizes, every filter, shrinking and enlarging each
// way, odd and one-pixel sizes, rows fed top first and bottom first.
#include "engine/stages/resize_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/bitmap.h"

namespace {

// Palette-based kinds differ only in how RandomPicture fills the 256 palette entries: an identity
// grey ramp, a ramp running from 255 down, a shuffled grey ramp, or random colours.
enum class Kind { kGreyRamp, kReversedRamp, kGreyShuffled, kColourPalette, kFiveBit, kBgr, kBgra };

// One pixel form under test. bpp picks how RandomPicture allocates the picture, and transparent
// adds a random 256-entry transparency table.
struct KindInfo {
  Kind kind;
  const char* name;
  unsigned bpp;
  bool transparent = false;  // a palette with alpha, as a 32-bit colour map gives
};

// Nine forms. The last two reuse 8-bit kinds with transparent set, so palettes with alpha are
// tested too.
constexpr KindInfo kKinds[] = {
    {Kind::kGreyRamp, "grey ramp", 8},     {Kind::kReversedRamp, "reversed ramp", 8},
    {Kind::kGreyShuffled, "shuffled grey", 8}, {Kind::kColourPalette, "colour palette", 8},
    {Kind::kFiveBit, "5-5-5", 16},          {Kind::kBgr, "24 bits", 24},
    {Kind::kBgra, "32 bits", 32},
    {Kind::kGreyRamp, "grey ramp with alpha", 8, true}, {Kind::kColourPalette, "colour palette with alpha", 8, true},
};

// Builds a width x height picture of the given form from the seeded generator, so every run draws
// the same pixels. The 16-bit form is allocated with 5-5-5 masks, and the others with the plain
// depth.
Bitmap RandomPicture(const KindInfo& k, unsigned width, unsigned height, std::mt19937& random) {
  Bitmap b(k.bpp == 16 ? FreeImage_Allocate(width, height, 16, FI16_555_RED_MASK, FI16_555_GREEN_MASK,
                                            FI16_555_BLUE_MASK)
                       : FreeImage_Allocate(width, height, k.bpp));
  if (k.bpp == 8) {
    RGBQUAD* pal = FreeImage_GetPalette(b.get());
    std::vector<BYTE> order(256);
    for (unsigned i = 0; i < 256; ++i) order[i] = static_cast<BYTE>(i);
    // Only the shuffled kind permutes the grey levels, so that palette index order no longer
    // matches brightness.
    if (k.kind == Kind::kGreyShuffled) std::shuffle(order.begin(), order.end(), random);
    for (unsigned i = 0; i < 256; ++i) {
      // For the colour palette this grey entry is overwritten just below.
      const BYTE v = k.kind == Kind::kReversedRamp ? static_cast<BYTE>(255 - i) : order[i];
      pal[i] = RGBQUAD{v, v, v, 0};
      if (k.kind == Kind::kColourPalette)
        pal[i] = RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()), 0};
    }
  }
  // Every kind with transparent set is 8-bit, so each table covers all 256 palette entries.
  if (k.transparent) {
    BYTE alpha[256];
    for (BYTE& a : alpha) a = static_cast<BYTE>(random());
    FreeImage_SetTransparencyTable(b.get(), alpha, 256);
  }
  const unsigned bytes = FreeImage_GetLine(b.get());
  for (unsigned y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(b.get(), y);
    // Smooth stretches and hard edges both: ringing filters overshoot at edges.
    for (unsigned i = 0; i < bytes; ++i) line[i] = random() % 4 ? static_cast<BYTE>(random()) : (i % 7 < 3 ? 0 : 255);
    // Clears bit 7 of each odd byte, the high byte of each 16-bit pixel, so the bit above the
    // three 5-bit fields stays zero.
    if (k.bpp == 16)
      for (unsigned i = 1; i < bytes; i += 2) line[i] &= 0x7F;
  }
  return b;
}

// Streams `picture` through the resize; the rows come back in picture order.
std::vector<std::vector<uint8_t>> Streamed(FIBITMAP* picture, unsigned width, unsigned height,
                                           FREE_IMAGE_FILTER filter, bool bottomUp, ResizeForm& form) {
  const unsigned sw = FreeImage_GetWidth(picture), sh = FreeImage_GetHeight(picture);
  const unsigned bpp = FreeImage_GetBPP(picture);
  const RGBQUAD* pal = FreeImage_GetPalette(picture);
  // The form depends on bytes per pixel, the palette and transparency, so the same picture always
  // yields the same form for Library to check against.
  form = ChooseResizeForm(bpp / 8, pal, FreeImage_IsTransparent(picture));
  RowResizer r;
  r.sourceWidth = sw, r.sourceHeight = sh, r.width = width, r.height = height;
  r.channels = form.channels;
  r.fiveBit = form.source == ResizeSource::kFiveBit;
  r.bottomUp = bottomUp;
  // Three bytes per source pixel, the most channels any form here has (Library expects 1 or 3).
  std::vector<uint8_t> channels(size_t{sw} * 3);
  unsigned next = 0;
  r.source = [&]() -> const uint8_t* {
    // FreeImage's scan line 0 is the bottom row.
    const unsigned line = bottomUp ? next : sh - 1 - next;
    ++next;
    ToResizeChannels(form, pal, FreeImage_GetScanLine(picture, line), sw, channels.data());
    return channels.data();
  };
  std::vector<std::vector<uint8_t>> rows(height);
  // A failed open or a missing row yields no rows, which then fails the size check in the test.
  if (!OpenRowResizer(r, filter)) return {};
  for (unsigned k = 0; k < height; ++k) {
    const uint8_t* row = NextResizedRow(r);
    if (!row) return {};
    // Rows arriving bottom first are stored from the end. With height 11, the first one goes to
    // index 10.
    rows[bottomUp ? height - 1 - k : k].assign(row, row + size_t{width} * form.channels);
  }
  // After height rows the resizer must report the end with a null row.
  EXPECT_EQ(NextResizedRow(r), nullptr);
  return rows;
}

// The library's result in the same form: palette values for one channel, blue,
// green and red for colour.
std::vector<std::vector<uint8_t>> Library(FIBITMAP* picture, unsigned width, unsigned height,
                                          FREE_IMAGE_FILTER filter, const ResizeForm& form) {
  // The reference result from FreeImage_Rescale on the untouched picture with the same filter.
  Bitmap out(FreeImage_Rescale(picture, static_cast<int>(width), static_cast<int>(height), filter));
  std::vector<std::vector<uint8_t>> rows(height);
  if (!out) return {};
  const unsigned bpp = FreeImage_GetBPP(out.get());
  // The library's output depth must agree with the form: 8-bit output for one channel, 24 or 32
  // bits for three.
  EXPECT_EQ(bpp == 8 ? 1u : 3u, form.channels);
  for (unsigned y = 0; y < height; ++y) {
    // Reads scan line height - 1 - y so that rows come out top first, like Streamed.
    const BYTE* line = FreeImage_GetScanLine(out.get(), height - 1 - y);
    for (unsigned x = 0; x < width; ++x) {
      if (bpp == 8) {
        // Only blue is taken from the 8-bit output's palette. The test maps streamed indices
        // through form.palette's blue to match.
        rows[y].push_back(FreeImage_GetPalette(out.get())[line[x]].rgbBlue);
      } else {
        const BYTE* p = line + x * (bpp / 8);
        // Takes blue, green and red in that order, using FreeImage's byte offsets. Alpha is
        // dropped at 32 bits.
        rows[y].insert(rows[y].end(), {p[FI_RGBA_BLUE], p[FI_RGBA_GREEN], p[FI_RGBA_RED]});
      }
    }
  }
  return rows;
}

constexpr FREE_IMAGE_FILTER kFilters[] = {FILTER_BOX,     FILTER_BILINEAR,   FILTER_BSPLINE,
                                          FILTER_BICUBIC, FILTER_CATMULLROM, FILTER_LANCZOS3};

// Source size sw x sh, resized to w x h.
struct Shape {
  unsigned sw, sh, w, h;
};

// Shrinking and enlarging on each axis, each axis alone, primes, one-pixel
// lines, and the extremes of a ratio.
constexpr Shape kShapes[] = {
    {37, 23, 19, 11},  {37, 23, 61, 47}, {37, 23, 61, 11}, {37, 23, 19, 47}, {37, 23, 37, 11},
    {37, 23, 37, 47},  {37, 23, 19, 23}, {37, 23, 61, 23}, {1, 29, 1, 13},   {1, 29, 3, 41},
    {29, 1, 13, 1},    {29, 1, 41, 2},   {97, 89, 1, 1},   {2, 3, 97, 89},   {101, 7, 13, 53},
};

TEST(RowResize, EveryFormFilterAndShapeGivesTheLibrarysBytes) {
  // A fixed seed makes every picture, and any failure, reproducible.
  std::mt19937 random(33);
  for (const KindInfo& kind : kKinds)
    for (const Shape& shape : kShapes) {
      // One picture per form and shape is shared by all six filters and both row orders.
      const Bitmap picture = RandomPicture(kind, shape.sw, shape.sh, random);
      for (FREE_IMAGE_FILTER filter : kFilters)
        for (bool bottomUp : {false, true}) {
          SCOPED_TRACE(testing::Message() << kind.name << " " << shape.sw << "x" << shape.sh << " to " << shape.w
                                          << "x" << shape.h << " filter " << filter << (bottomUp ? " bottom up" : ""));
          ResizeForm form;
          const auto streamed = Streamed(picture.get(), shape.w, shape.h, filter, bottomUp, form);
          // One-channel rows are indices into the form's palette.
          auto seen = streamed;
          if (form.channels == 1)
            for (auto& row : seen)
              for (uint8_t& v : row) v = form.palette[v].rgbBlue;
          const auto expected = Library(picture.get(), shape.w, shape.h, filter, form);
          ASSERT_EQ(seen.size(), expected.size());
          // Stops at the first differing row, and reports its index along with the trace.
          for (size_t y = 0; y < expected.size(); ++y) ASSERT_EQ(seen[y], expected[y]) << "row " << y;
        }
    }
}

}  // namespace
