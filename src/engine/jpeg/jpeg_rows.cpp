#include "engine/jpeg/jpeg_rows.h"

#include <FreeImage.h>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <memory>
#include <cstring>

#include "engine/jpeg/jpeg_errors.h"

namespace {

constexpr size_t kOutputBuffer = 64 * 1024;

// Without a file the bytes are only counted: a trial encode learns its size.
struct Destination {
  jpeg_destination_mgr pub;
  std::FILE* file;
  bool failed;
  int error;
  uint64_t written;
  JOCTET buffer[kOutputBuffer];
};

void WriteOut(Destination& d, size_t n) {
  d.written += n;
  if (n > 0 && d.file && !d.failed && std::fwrite(d.buffer, 1, n, d.file) != n) {
    d.failed = true;
    d.error = errno;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutputBuffer;
}

// A failed write is remembered and the encoder runs on: the file is thrown away.
boolean EmptyBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  WriteOut(*d, kOutputBuffer);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutputBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  WriteOut(*d, kOutputBuffer - d->pub.free_in_buffer);
}

}  // namespace

// The flags' quality as FreeImage reads it.
int JpegQualityOf(int flags) {
  if ((flags & JPEG_QUALITYBAD) == JPEG_QUALITYBAD) return 10;
  if ((flags & JPEG_QUALITYAVERAGE) == JPEG_QUALITYAVERAGE) return 25;
  if ((flags & JPEG_QUALITYNORMAL) == JPEG_QUALITYNORMAL) return 50;
  if ((flags & JPEG_QUALITYGOOD) == JPEG_QUALITYGOOD) return 75;
  if ((flags & JPEG_QUALITYSUPERB) == JPEG_QUALITYSUPERB) return 100;
  return (flags & 0x7F) == 0 ? 75 : flags & 0x7F;
}

int WithJpegQuality(int flags, int quality) {
  // The low bits hold a quality, and the next five name one; both go.
  return (flags & ~0xFFF) | quality;
}

namespace {

void SetSampling(jpeg_compress_struct& c, int h0, int v0) {
  c.comp_info[0].h_samp_factor = h0;
  c.comp_info[0].v_samp_factor = v0;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
}

// FreeImage keeps 72 dpi as 2835 dots per metre and writes it back in dots per inch.
constexpr double kDotsPerMetre = 2835;

// The parameters and markers FreeImage's writer sets; libjpeg may jump out.
void Configure(jpeg_compress_struct& c, const JpegRowsSpec& form) {
  c.image_width = form.width;
  c.image_height = form.height;
  switch (form.layout) {
    case JpegRowLayout::kGrey:
      c.in_color_space = JCS_GRAYSCALE;
      c.input_components = 1;
      break;
    case JpegRowLayout::kBgr:
      c.in_color_space = JCS_EXT_BGR;
      c.input_components = 3;
      break;
    case JpegRowLayout::kBgrx:
      c.in_color_space = JCS_EXT_BGRX;
      c.input_components = 4;
      break;
  }
  jpeg_set_defaults(&c);
  const int flags = form.saveFlags;
  if ((flags & JPEG_PROGRESSIVE) == JPEG_PROGRESSIVE) jpeg_simple_progression(&c);
  if ((flags & JPEG_OPTIMIZE) == JPEG_OPTIMIZE) c.optimize_coding = TRUE;
  c.X_density = static_cast<UINT16>(0.5 + 0.0254 * kDotsPerMetre);
  c.Y_density = static_cast<UINT16>(0.5 + 0.0254 * kDotsPerMetre);
  c.density_unit = 1;
  if ((flags & JPEG_BASELINE) == JPEG_BASELINE) {
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
  }
  if (form.layout != JpegRowLayout::kGrey) {
    if ((flags & JPEG_SUBSAMPLING_411) == JPEG_SUBSAMPLING_411) SetSampling(c, 4, 1);
    else if ((flags & JPEG_SUBSAMPLING_420) == JPEG_SUBSAMPLING_420) SetSampling(c, 2, 2);
    else if ((flags & JPEG_SUBSAMPLING_422) == JPEG_SUBSAMPLING_422) SetSampling(c, 2, 1);
    else if ((flags & JPEG_SUBSAMPLING_444) == JPEG_SUBSAMPLING_444) SetSampling(c, 1, 1);
  }
  jpeg_set_quality(&c, JpegQualityOf(flags), TRUE);
}

// Everything that touches libjpeg sits here, with nothing in this frame that a
// jump out of the library would skip the destruction of.
bool Encode(jpeg_compress_struct& c, JpegErrorManager& err, Destination& dest, const JpegRowsSpec& form,
            const std::function<const uint8_t*()>& nextRow, bool& rowsFailed) {
  if (setjmp(err.jump)) return false;
  Configure(c, form);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint8_t* row = nextRow();
    if (!row) {
      rowsFailed = true;
      return false;
    }
    JSAMPROW rowPointer = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&c, &rowPointer, 1);
  }
  jpeg_finish_compress(&c);
  (void)dest;
  return true;
}

void UseDestination(jpeg_compress_struct& c, Destination& dest, std::FILE* out) {
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyBuffer;
  dest.pub.term_destination = TermDestination;
  dest.file = out;
  dest.failed = false;
  dest.error = 0;
  dest.written = 0;
  c.dest = &dest.pub;
}

}  // namespace

bool WriteJpegRows(std::FILE* out, const JpegRowsSpec& form, const std::function<const uint8_t*()>& nextRow,
                   std::string& failure) {
  uint64_t written = 0;
  return WriteJpegRows(out, form, nextRow, written, failure);
}

bool WriteJpegRows(std::FILE* out, const JpegRowsSpec& form, const std::function<const uint8_t*()>& nextRow,
                   uint64_t& written, std::string& failure) {
  jpeg_compress_struct c;
  JpegErrorManager err;
  UseJpegErrorManager(c, err);
  err.message[0] = '\0';
  jpeg_create_compress(&c);
  auto dest = std::make_unique<Destination>();
  UseDestination(c, *dest, out);
  bool rowsFailed = false;
  const bool ok = Encode(c, err, *dest, form, nextRow, rowsFailed);
  jpeg_destroy_compress(&c);
  written = dest->written;
  if (!ok) {
    if (rowsFailed) failure.clear();
    else failure = std::string("the encoder could not write the image: ") + err.message;
    return false;
  }
  if (dest->failed) {
    // Under -o - the file lies in the run's own folder: that folder, not the
    // output, is what filled up.
    const std::string to = form.outputName.empty() ? std::string() : " to " + form.outputName;
    failure = "cannot write the image" + to + ": " + std::strerror(dest->error);
    return false;
  }
  return true;
}

uint64_t JpegRowsBytes(const JpegRowsSpec& form) {
  const uint64_t w = form.width, h = form.height;
  const uint64_t components = form.layout == JpegRowLayout::kGrey ? 1 : 3;
  const int flags = form.saveFlags;
  if ((flags & JPEG_PROGRESSIVE) == JPEG_PROGRESSIVE || (flags & JPEG_OPTIMIZE) == JPEG_OPTIMIZE) {
    // Two bytes a coefficient, for every sample the subsampling keeps: the two
    // colour planes shrink by its factor (the encoder's default is 4:2:0).
    const auto has = [flags](int flag) { return (flags & flag) == flag; };
    uint64_t chromaDivisor = 4;
    if (!has(JPEG_SUBSAMPLING_411) && !has(JPEG_SUBSAMPLING_420))
      chromaDivisor = has(JPEG_SUBSAMPLING_422) ? 2 : has(JPEG_SUBSAMPLING_444) ? 1 : 4;
    const uint64_t plane = (w + 31) * (h + 31);
    return 2 * (plane + (components - 1) * plane / chromaDivisor) + kOutputBuffer;
  }
  // Colour conversion, subsampling and DCT buffers: a band of up to 32 rows.
  return 32 * components * (w + 31) * 2 + kOutputBuffer;
}

struct JpegCounter {
  jpeg_compress_struct c;
  JpegErrorManager err;
  Destination dest;
  bool failed = false;
};

void JpegCounterDeleter::operator()(JpegCounter* counter) const {
  jpeg_destroy_compress(&counter->c);
  delete counter;
}

namespace {

// Each call that enters libjpeg keeps its own landing place for an error.
bool StartCounting(JpegCounter& k, const JpegRowsSpec& form) {
  if (setjmp(k.err.jump)) return false;
  Configure(k.c, form);
  jpeg_start_compress(&k.c, TRUE);
  return true;
}

bool CountRow(JpegCounter& k, const uint8_t* row) {
  if (setjmp(k.err.jump)) return false;
  JSAMPROW rowPointer = const_cast<JSAMPROW>(row);
  jpeg_write_scanlines(&k.c, &rowPointer, 1);
  return true;
}

bool FinishCounting(JpegCounter& k) {
  if (setjmp(k.err.jump)) return false;
  jpeg_finish_compress(&k.c);
  return true;
}

}  // namespace

JpegCounterHolder StartJpegCounter(const JpegRowsSpec& form) {
  JpegCounterHolder counter(new JpegCounter);
  JpegCounter& k = *counter;
  UseJpegErrorManager(k.c, k.err);
  k.err.message[0] = '\0';
  jpeg_create_compress(&k.c);
  UseDestination(k.c, k.dest, nullptr);
  k.failed = !StartCounting(k, form);
  return counter;
}

void CountJpegRow(JpegCounter& counter, const uint8_t* row) {
  if (!counter.failed) counter.failed = !CountRow(counter, row);
}

bool FinishJpegCounter(JpegCounter& counter, uint64_t& bytes) {
  if (!counter.failed) counter.failed = !FinishCounting(counter);
  bytes = counter.dest.written;
  return !counter.failed;
}
