// libFuzzer entry for the streamed plain path, against the full path. The row
// decoder first: every input either gives the same pixels (and palette) both
// ways, row by row in picture order, with bands small enough that every band edge
// and a backwards read are exercised, or is refused by both. Then the whole
// streamed conversion of the input as a file, into a JPEG in memory: it must
// write the bytes the full pipeline writes, or fail where that fails; and the
// same for the input read once, forwards, as a pipe brings it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/stages/depth.h"
#include "engine/run/plain_stream.h"
#include "engine/tga/read_ahead.h"
#include "engine/tga/tga_decode.h"
#include "engine/tga/tga_rows.h"
#include "engine/run/worker.h"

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

struct Prepared {
  ConversionSettings s{};
  ConversionRun run;
  // `knobs` picks the flips, the output depth, chroma and encoding.
  Prepared(const std::string& path, uint8_t knobs) {
    static constexpr int kDepths[] = {0, 8, 24, 0};
    ResetSettings(s, true);
    ResetEngine(run);
    s.doImageFlipHorizontal = knobs & 1;
    s.doImageFlipVertical = (knobs >> 1) & 1;
    s.jpgBpp = kDepths[(knobs >> 2) & 3];
    s.jpgChroma = (knobs >> 4) & 3;
    s.jpgSaveAs = (knobs >> 6) & 3;
    s.jpgQuality = 1 + knobs % 100;
    run.inputPath = path;
    run.outputExtension = "jpg";
    run.outputFormatId = FIF_JPEG;
    run.targetDepth = s.jpgBpp;
    run.autoDepth = s.jpgBpp == 0;
    run.saveFlags = SaveFlagsFor("jpg", s);
  }
};

// The full pipeline's JPEG, encoded by FreeImage; empty when the file fails.
std::string FullJpeg(const std::string& path, uint8_t knobs) {
  Prepared full(path, knobs);
  Bitmap bitmap;
  std::string bytes;
  if (!ProcessImage(full.run, full.s, bitmap, {}, nullptr) || !bitmap) return bytes;
  FIMEMORY* memory = FreeImage_OpenMemory();
  if (FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, full.run.saveFlags)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  FreeImage_CloseMemory(memory);
  return bytes;
}

struct Encoded {
  bool ok = false;
  std::string jpeg, failure;
  std::string full;  // the full pipeline's JPEG; empty when it fails
};

// What a stream that was started encodes, beside the full pipeline's JPEG of
// `path`. False when there is nothing to compare: the stream left the file to
// the full path, or failed to start where the full path fails too.
bool EncodeBesideFull(PlainStream& stream, StreamStart start, const std::string& path, uint8_t knobs, Encoded& e) {
  if (start == StreamStart::kFullPath) return false;
  e.full = FullJpeg(path, knobs);
  if (start == StreamStart::kFailed) {
    if (!e.full.empty()) Differ();
    return false;
  }
  char* bytes = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  if (!out) return false;
  e.ok = EncodePlainStream(stream, out, e.failure);
  std::fclose(out);
  e.jpeg.assign(bytes, length);
  std::free(bytes);
  return true;
}

void CompareStreamed(const uint8_t* data, size_t size, uint8_t knobs) {
  static const int fd = memfd_create("fuzz.tga", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return;
  if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return;

  Prepared streamed(path, knobs);
  PlainStream stream;
  Encoded e;
  if (!EncodeBesideFull(stream, StartPlainStream(streamed.run, streamed.s, stream), path, knobs, e)) return;
  if (e.ok != !e.full.empty() || (e.ok && e.jpeg != e.full)) Differ();
}

// The same input arriving on a pipe, read once, forwards, in bands of three
// rows: it writes the file's bytes, or fails where the file fails, or where
// only the file keeps what follows the pixels (a postage stamp).
void ComparePiped(const uint8_t* data, size_t size, uint8_t knobs) {
  if (size < kTgaHeaderSize) return;
  TgaHeader h;
  ParseTgaHeader(data, h);
  const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(size, TgaDataOffset(h)));
  const uint64_t limit = TgaStreamLimit(h);
  if (limit == 0) return;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> in(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
  if (!in || std::fseek(in.get(), static_cast<long>(headBytes), SEEK_SET) != 0) return;
  static const int fd = memfd_create("piped.tga", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return;

  Prepared piped(path, knobs);
  PlainStream stream;
  stream.source.check = CheckTargaHead(data, headBytes);
  ReadAhead ahead(in.get(), 4096);
  stream.source.reader = StreamByteReader(ahead, std::vector<uint8_t>(data, data + headBytes), limit);
  const bool headOk = stream.source.check.ok;
  const StreamStart start = headOk ? StartPlainStream(piped.run, piped.s, stream) : StreamStart::kFailed;
  stream.rows.bandRows = std::min(stream.rows.bandRows, 3u);
  Encoded e;
  if (!EncodeBesideFull(stream, start, path, knobs, e)) return;
  if (e.ok && e.jpeg != e.full) Differ();
  const bool keptByTheFileOnly =
      e.failure.find("postage stamp") != std::string::npos || e.failure.find("further back") != std::string::npos;
  if (!e.ok && !e.full.empty() && !keptByTheFileOnly) Differ();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Compare(data, size, false, false);
  // The flips of the pipeline join the row order; the last byte picks them.
  if (size > 0 && (data[size - 1] & 3) != 0) Compare(data, size, data[size - 1] & 1, data[size - 1] & 2);
  CompareStreamed(data, size, size > 0 ? data[size - 1] : 0);
  ComparePiped(data, size, size > 0 ? data[size - 1] : 0);
  return 0;
}
