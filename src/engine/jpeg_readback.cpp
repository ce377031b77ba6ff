#include "engine/jpeg_readback.h"

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/jpeg_errors.h"

namespace {

// Sum of squared differences of one row; the decoded row then takes its place.
// FreeImage keeps blue first, the decoder gives red first.
uint64_t CompareAndStore(BYTE* stored, const JSAMPLE* decoded, unsigned width, bool grey) {
  uint64_t sum = 0;
  auto add = [&sum](int a, int b) { sum += static_cast<uint64_t>((a - b) * (a - b)); };
  if (grey) {
    for (unsigned x = 0; x < width; ++x) add(stored[x], decoded[x]);
    std::memcpy(stored, decoded, width);
    return sum;
  }
  for (unsigned x = 0; x < width; ++x, stored += 3, decoded += 3) {
    add(stored[FI_RGBA_RED], decoded[0]);
    add(stored[FI_RGBA_GREEN], decoded[1]);
    add(stored[FI_RGBA_BLUE], decoded[2]);
    stored[FI_RGBA_RED] = decoded[0];
    stored[FI_RGBA_GREEN] = decoded[1];
    stored[FI_RGBA_BLUE] = decoded[2];
  }
  return sum;
}

}  // namespace

bool ReadBackJpeg(const uint8_t* data, size_t size, FIBITMAP* bitmap, double& psnr, std::string& failure) {
  if (!bitmap || FreeImage_GetImageType(bitmap) != FIT_BITMAP) return failure = "no picture to compare with", false;
  const unsigned depth = FreeImage_GetBPP(bitmap);
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  if (depth != 8 && depth != 24) return failure = "the picture is neither grey nor 24-bit colour", false;
  const bool grey = depth == 8;

  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
  UseJpegErrorManager(cinfo, errors);
  std::vector<JSAMPLE> row;
  uint64_t sum = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    failure = std::string("the encoded picture cannot be read back: ") + errors.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height ||
      cinfo.output_components != static_cast<int>(grey ? 1 : 3)) {
    jpeg_destroy_decompress(&cinfo);
    return failure = "the encoded picture does not match the picture encoded", false;
  }
  row.resize(static_cast<size_t>(width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const unsigned y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    sum += CompareAndStore(FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)), row.data(), width, grey);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (sum == 0) {
    psnr = std::numeric_limits<double>::infinity();
  } else {
    const double samples = static_cast<double>(width) * height * (grey ? 1 : 3);
    psnr = 10.0 * std::log10(255.0 * 255.0 * samples / static_cast<double>(sum));
  }
  return true;
}
