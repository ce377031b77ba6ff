// libFuzzer entry for the row decoder of the streamed plain path, against the
// full decode: every input either gives the same pixels (and palette) both ways,
// row by row in picture order, with bands small enough that every band edge and
// a backwards read are exercised, or is refused by both.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/tga_decode.h"
#include "engine/tga_rows.h"

namespace {

[[noreturn]] void Differ() { std::abort(); }

void Compare(const uint8_t* data, size_t size, bool flipHorizontal, bool flipVertical) {
  ByteReader full = MemoryByteReader(data, size);
  const DecodedImage image = DecodeTargaFrom(full);

  ByteReader reader = MemoryByteReader(data, size);
  TgaCheck check = ValidateTarga(reader, true);
  if (!check.ok) {
    if (image.bitmap) Differ();
    return;
  }
  TgaRows rows;
  OpenTgaRows(rows, reader, std::move(check), flipHorizontal, flipVertical);
  // Bands of three rows (or fewer) instead of a megabyte.
  rows.bandRows = std::min(rows.bandRows, 3u);
  if (!image.bitmap) {
    // The full path refuses a file the check passed only when FreeImage does.
    while (NextTgaRow(rows)) {
    }
    if (rows.failure.empty()) Differ();
    return;
  }
  FIBITMAP* b = image.bitmap.get();
  if (FreeImage_GetWidth(b) != rows.width || FreeImage_GetHeight(b) != rows.height ||
      FreeImage_GetBPP(b) != rows.bytesPerPixel * 8 || image.sourceDepth != rows.sourceDepth)
    Differ();
  if (rows.bytesPerPixel == 1) {
    const RGBQUAD* palette = FreeImage_GetPalette(b);
    for (unsigned i = 0; i < 256; ++i)
      if (palette[i].rgbRed != rows.palette[i].rgbRed || palette[i].rgbGreen != rows.palette[i].rgbGreen ||
          palette[i].rgbBlue != rows.palette[i].rgbBlue)
        Differ();
  }
  const unsigned step = rows.bytesPerPixel;
  for (unsigned p = 0; p < rows.height; ++p) {
    const uint8_t* row = NextTgaRow(rows);
    if (!row) Differ();
    const unsigned y = flipVertical ? p : rows.height - 1 - p;
    const uint8_t* line = FreeImage_GetScanLine(b, y);
    for (unsigned x = 0; x < rows.width; ++x) {
      const unsigned from = flipHorizontal ? rows.width - 1 - x : x;
      if (std::memcmp(row + x * step, line + from * step, step) != 0) Differ();
    }
  }
  if (NextTgaRow(rows)) Differ();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Compare(data, size, false, false);
  // The flips of the pipeline join the row order; the last byte picks them.
  if (size > 0 && (data[size - 1] & 3) != 0) Compare(data, size, data[size - 1] & 1, data[size - 1] & 2);
  return 0;
}
