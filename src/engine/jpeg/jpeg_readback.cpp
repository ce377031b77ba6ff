/*
 * Reads encoded JPEG data back with libjpeg, either to measure its distance from the rows the
 * encoder was given, as PSNR, or to decode it at a reduced scale into a screen sink. The bytes
 * come from memory or from a JpegFeed, a queue of chunks that one thread appends to and libjpeg
 * draws from through FeedSource. Compare and DecodeScaled each arm setjmp while their callers own
 * the Decompressor. A libjpeg error therefore jumps back with its message, and the decompressor is
 * still destroyed.
 */
#include "engine/jpeg/jpeg_readback.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/jpeg/jpeg_errors.h"

namespace {

// Sum of squared differences of one decoded row (blue, green, red, as the
// encoder took it; or grey) against the encoder's row of `step` bytes a pixel.
// Rows without a padding byte are one run of samples, which the compiler
// vectorises.
uint64_t SquaredDifference(const JSAMPLE* decoded, const uint8_t* reference, unsigned width, unsigned components,
                           unsigned step) {
  // Each squared difference is at most 255 squared, so the 32-bit cast holds it; the sum is 64-bit
  // so it can hold a whole picture.
  uint64_t sum = 0;
  if (step == components) {
    const size_t samples = size_t{width} * components;
    for (size_t i = 0; i < samples; ++i) {
      const int d = int{decoded[i]} - int{reference[i]};
      sum += static_cast<uint32_t>(d * d);
    }
    return sum;
  }
  // With a step of 4, the fourth reference byte of each pixel is skipped.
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
  // Armed before libjpeg is first called, so any fatal error, including one while reading the
  // header, returns here with libjpeg's message.
  if (setjmp(d.errors.jump)) return failure = std::string("the encoded picture cannot be read back: ") + d.errors.message, false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = layout == JpegRowLayout::kGrey;
  // The accurate integer transform, with output in the encoder's BGR or grey order, lets rows be
  // compared byte for byte.
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // A size or component mismatch ends the comparison before any row is read.
  if (cinfo.output_width != width || cinfo.output_height != height ||
      cinfo.output_components != static_cast<int>(grey ? 1 : 3))
    return failure = "the encoded picture does not match the picture encoded", false;
  const unsigned components = grey ? 1 : 3, step = layout == JpegRowLayout::kBgrx ? 4 : components;
  row.resize(size_t{width} * components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return failure = "the encoded picture ends early", false;
    // One reference row is asked for per decoded row, top to bottom; a null row stops the
    // comparison with an empty failure text.
    const uint8_t* before = reference();
    if (!before) return failure.clear(), false;
    sum += SquaredDifference(row.data(), before, width, components, step);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The bytes of a feed as libjpeg's source, a buffer at a time.
struct FeedSource {
  jpeg_source_mgr pub{};
  JpegFeed* feed = nullptr;
  JOCTET buffer[64 * 1024];
};

boolean FillFromFeed(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FeedSource*>(cinfo->src);
  // Take blocks until bytes arrive or the feed is ended, and it returns 0 only when the feed is
  // ended and drained.
  size_t n = src->feed->Take(src->buffer, sizeof src->buffer);
  if (n == 0) {
    // Ended early: an end-of-image marker, as libjpeg's own memory source gives.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // The warning is counted but not printed, because output_message does nothing.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SkipInFeed(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& pub = *cinfo->src;
  // Refills while the skip exceeds what is buffered. Past the end, each refill gives the two-byte
  // marker, so the count still runs down.
  for (; count > static_cast<long>(pub.bytes_in_buffer); FillFromFeed(cinfo)) count -= static_cast<long>(pub.bytes_in_buffer);
  if (count > 0) {
    pub.next_input_byte += count;
    pub.bytes_in_buffer -= static_cast<size_t>(count);
  }
}

void UseFeed(jpeg_decompress_struct& cinfo, FeedSource& source, JpegFeed& feed) {
  source.feed = &feed;
  source.pub.init_source = [](j_decompress_ptr) {};
  source.pub.fill_input_buffer = FillFromFeed;
  source.pub.skip_input_data = SkipInFeed;
  // Init and term do nothing; libjpeg's own resync handles restart markers.
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = [](j_decompress_ptr) {};
  cinfo.src = &source.pub;
}

// `source` sets the decompressor's source once it is created.
bool DecodeScaled(Decompressor& d, const std::function<void(jpeg_decompress_struct&)>& source, const CoverSize& least,
                  const JpegScreenSink& sink, std::string& failure) {
  jpeg_decompress_struct& cinfo = d.info;
  if (setjmp(d.errors.jump)) return failure = std::string("the encoded picture cannot be read back: ") + d.errors.message, false;
  jpeg_create_decompress(&cinfo);
  source(cinfo);
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = cinfo.num_components == 1;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  unsigned minWidth = 0, minHeight = 0;
  least(cinfo.image_width, cinfo.image_height, minWidth, minHeight);
  cinfo.scale_denom = 8;
  // Tries 1/8 up to 7/8 and keeps the first scale that covers the minimum. A 4000x3000 picture
  // with a minimum of 1000x700 gives 500x375 at 1/8, then 1000x750 at 2/8, which is kept. If no
  // scale covers it, the loop leaves scale_num at 8, the full size.
  for (cinfo.scale_num = 1; cinfo.scale_num < 8; ++cinfo.scale_num) {
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width >= minWidth && cinfo.output_height >= minHeight) break;
  }
  jpeg_start_decompress(&cinfo);
  // The sink is sized before any row is decoded.
  if (!sink.begin(cinfo.output_width, cinfo.output_height, grey))
    return failure = "not enough memory to show the picture", false;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {sink.row(cinfo.output_scanline)};
    // A null row from the sink stops the decode with an empty failure text.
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
    // The inner scope destroys the decompressor before the arithmetic below.
    if (!Compare(d, data, size, layout, width, height, reference, row, sum, failure)) return false;
  }
  if (sum == 0) {
    psnr = std::numeric_limits<double>::infinity();
  } else {
    const double samples = static_cast<double>(width) * height * (layout == JpegRowLayout::kGrey ? 1 : 3);
    // PSNR from the mean squared error. A 100x100 colour picture has 30000 samples; a sum of 30000
    // gives a mean of 1 and 10·log10(65025), about 48.1 dB.
    psnr = 10.0 * std::log10(255.0 * 255.0 * samples / static_cast<double>(sum));
  }
  return true;
}

bool DecodeJpegCovering(const uint8_t* data, size_t size, unsigned minWidth, unsigned minHeight,
                        const JpegScreenSink& sink, std::string& failure) {
  Decompressor d;
  // The minimum here ignores the picture's own size.
  return DecodeScaled(
      d, [&](jpeg_decompress_struct& cinfo) { jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size)); },
      [&](unsigned, unsigned, unsigned& w, unsigned& h) { w = minWidth, h = minHeight; }, sink, failure);
}

void JpegFeed::Append(const uint8_t* bytes, size_t count) {
  // Empty appends are dropped; other bytes are copied into a new chunk.
  if (count == 0) return;
  {
    std::lock_guard lock(mutex_);
    chunks_.emplace_back(bytes, bytes + count);
  }
  // The waiting Take is notified after the lock is released, so it can lock at once.
  more_.notify_one();
}

void JpegFeed::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  more_.notify_one();
}

size_t JpegFeed::Take(uint8_t* out, size_t count) {
  std::unique_lock lock(mutex_);
  // Waits until a chunk is queued or End has been called.
  more_.wait(lock, [this] { return !chunks_.empty() || ended_; });
  size_t done = 0;
  // Copies across chunks until `count` bytes are taken or the queue is drained, returning short
  // rather than waiting for more; offset_ counts the bytes of the front chunk already taken.
  while (done < count && !chunks_.empty()) {
    const std::vector<uint8_t>& chunk = chunks_.front();
    const size_t n = std::min(count - done, chunk.size() - offset_);
    std::copy_n(chunk.data() + offset_, n, out + done);
    done += n;
    offset_ += n;
    if (offset_ == chunk.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
  return done;
}

bool DecodeFedJpegCovering(JpegFeed& feed, const CoverSize& least, const JpegScreenSink& sink, std::string& failure) {
  Decompressor d;
  // The feed source and its 64 KiB buffer live in this frame for the whole decode.
  FeedSource source;
  return DecodeScaled(d, [&](jpeg_decompress_struct& cinfo) { UseFeed(cinfo, source, feed); }, least, sink, failure);
}
