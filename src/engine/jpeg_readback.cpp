/*
 * Reads an encoded JPEG back from memory in two ways. One is a full-size decode whose rows are
 * compared with the encoder's rows to give a PSNR. The other decodes at a reduced scale and puts
 * its rows into a caller's sink. Each public function owns a Decompressor and passes it to a
 * worker that sets its setjmp landing place before touching libjpeg. A library error returns false
 * from that worker, and the Decompressor's destructor then frees libjpeg's state in the caller.
 */
#include "engine/jpeg_readback.h"

#include <jpeglib.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/jpeg_errors.h"

namespace {

// Sum of squared differences of one decoded row (blue, green, red, as the
// encoder took it; or grey) against the encoder's row of `step` bytes a pixel.
// Rows without a padding byte are one run of samples, which the compiler
// vectorises.
uint64_t SquaredDifference(const JSAMPLE* decoded, const uint8_t* reference, unsigned width, unsigned components,
                           unsigned step) {
  // Each difference lies in -255..255, so its square is at most 65025 and fits the uint32_t cast,
  // while the sum runs in 64 bits; a decoded 130 against 120 adds 100.
  uint64_t sum = 0;
  // Grey (1 of 1) and BGR (3 of 3) rows line up sample for sample. Only BGRX, with 4 bytes a pixel
  // for 3 components, takes the loop below, which steps past the ignored fourth byte.
  if (step == components) {
    const size_t samples = size_t{width} * components;
    for (size_t i = 0; i < samples; ++i) {
      const int d = int{decoded[i]} - int{reference[i]};
      sum += static_cast<uint32_t>(d * d);
    }
    return sum;
  }
  for (unsigned x = 0; x < width; ++x, decoded += components, reference += step)
    for (unsigned k = 0; k < components; ++k) {
      const int d = int{decoded[k]} - int{reference[k]};
      sum += static_cast<uint32_t>(d * d);
    }
  return sum;
}

// A decompressor over `data`, destroyed whichever way the decode ends.
struct Decompressor {
  jpeg_decompress_struct info{};
  JpegErrorManager errors{};
  Decompressor() { UseJpegErrorManager(info, errors); }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Everything that touches libjpeg sits in frames with nothing a jump out of
// the library would skip the destruction of.
bool Compare(Decompressor& d, const uint8_t* data, size_t size, JpegRowLayout layout, unsigned width,
             unsigned height, const std::function<const uint8_t*()>& reference, std::vector<JSAMPLE>& row,
             uint64_t& sum, std::string& failure) {
  jpeg_decompress_struct& cinfo = d.info;
  // Non-zero only when the library's error handler jumps back here; the comma expression stores
  // the library's message and yields false.
  if (setjmp(d.errors.jump)) return failure = std::string("the encoded picture cannot be read back: ") + d.errors.message, false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = layout == JpegRowLayout::kGrey;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height ||
      cinfo.output_components != static_cast<int>(grey ? 1 : 3))
    return failure = "the encoded picture does not match the picture encoded", false;
  const unsigned components = grey ? 1 : 3, step = layout == JpegRowLayout::kBgrx ? 4 : components;
  row.resize(size_t{width} * components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return failure = "the encoded picture ends early", false;
    // One reference row is taken for each decoded row, top first. A null one stops with an empty
    // failure so the source's own reason stands.
    const uint8_t* before = reference();
    if (!before) return failure.clear(), false;
    sum += SquaredDifference(row.data(), before, width, components, step);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool DecodeScaled(Decompressor& d, const uint8_t* data, size_t size, unsigned minWidth, unsigned minHeight,
                  const JpegScreenSink& sink, std::string& failure) {
  jpeg_decompress_struct& cinfo = d.info;
  if (setjmp(d.errors.jump)) return failure = std::string("the encoded picture cannot be read back: ") + d.errors.message, false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Here grey or colour comes from the file itself, not from the caller, and colour reaches the
  // sink as RGB.
  const bool grey = cinfo.num_components == 1;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.scale_denom = 8;
  // Tries 1/8 up to 7/8 and stops at the first scale that covers the least size; if none does,
  // scale_num ends at 8, full size. A 4000 x 3000 picture with least size 800 x 600 gives 500 x
  // 375 at 1/8 and 1000 x 750 at 2/8, where it stops.
  for (cinfo.scale_num = 1; cinfo.scale_num < 8; ++cinfo.scale_num) {
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width >= minWidth && cinfo.output_height >= minHeight) break;
  }
  jpeg_start_decompress(&cinfo);
  if (!sink.begin(cinfo.output_width, cinfo.output_height, grey))
    return failure = "not enough memory to show the picture", false;
  while (cinfo.output_scanline < cinfo.output_height) {
    // The sink is asked for each row's place just before that row is decoded; a null place ends
    // the decode with an empty failure.
    JSAMPROW rows[1] = {sink.row(cinfo.output_scanline)};
    if (!rows[0]) return failure.clear(), false;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return failure = "the encoded picture ends early", false;
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

bool JpegPsnr(const uint8_t* data, size_t size, JpegRowLayout layout, unsigned width, unsigned height,
              const std::function<const uint8_t*()>& reference, double& psnr, std::string& failure) {
  std::vector<JSAMPLE> row;
  uint64_t sum = 0;
  {
    Decompressor d;
    if (!Compare(d, data, size, layout, width, height, reference, row, sum, failure)) return false;
  }
  // Equal rows give infinity instead of a division by zero. Otherwise the result is 10 log10(255²
  // / mean squared error): a mean of 6.5025 gives 10 log10(10000) = 40 dB.
  if (sum == 0) {
    psnr = std::numeric_limits<double>::infinity();
  } else {
    const double samples = static_cast<double>(width) * height * (layout == JpegRowLayout::kGrey ? 1 : 3);
    psnr = 10.0 * std::log10(255.0 * 255.0 * samples / static_cast<double>(sum));
  }
  return true;
}

bool DecodeJpegCovering(const uint8_t* data, size_t size, unsigned minWidth, unsigned minHeight,
                        const JpegScreenSink& sink, std::string& failure) {
  Decompressor d;
  return DecodeScaled(d, data, size, minWidth, minHeight, sink, failure);
}
