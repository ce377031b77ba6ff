#include "engine/run/plain_stream.h"

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "engine/stages/depth.h"
#include "engine/stages/transforms.h"
#include "settings/byte_size.h"

namespace {

bool Coloured(const RGBQUAD& q) { return q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue; }

// Whether a coloured palette entry may be used: only then are the rows read for colour.
bool PaletteHoldsColour(const TgaRows& rows) {
  return rows.bytesPerPixel == 1 && std::any_of(rows.palette, rows.palette + 256, Coloured);
}

// Whether a pixel uses a coloured palette entry; reads the rows once and rewinds.
bool IndicesHoldColour(TgaRows& rows, bool& failed) {
  if (!PaletteHoldsColour(rows)) return false;
  bool colour = false;
  while (const uint8_t* row = NextTgaRow(rows)) {
    for (unsigned x = 0; x < rows.width && !colour; ++x) colour = Coloured(rows.palette[row[x]]);
    if (colour) break;
  }
  failed = !rows.failure.empty();
  RewindTgaRows(rows);
  return colour;
}

// A colour map of 32-bit entries carries alpha, which makes the library resize
// through its colours whatever they are.
bool TransparentMap(const TgaRows& rows) {
  const TgaHeader& h = rows.check.header;
  return rows.bytesPerPixel == 1 && IsColorMapped(h) && h.mapEntryBits == 32;
}

// A row of a colour palette or of 5-5-5 colour as 24-bit colour, as the library's
// depth conversion gives it.
const uint8_t* Widened(PlainStream& stream, const uint8_t* row) {
  BYTE* source = const_cast<BYTE*>(row);
  const int width = static_cast<int>(stream.rows.width);
  if (stream.rows.bytesPerPixel == 1)
    FreeImage_ConvertLine8To24(stream.widened.data(), source, width, stream.rows.palette);
  else
    FreeImage_ConvertLine16To24_555(stream.widened.data(), source, width);
  return stream.widened.data();
}

bool OpenResize(PlainStream& stream, const ResizeTarget& target, const ConversionSettings& s) {
  TgaRows& rows = stream.rows;
  stream.resizeForm = ChooseResizeForm(rows.bytesPerPixel, rows.palette, TransparentMap(rows));
  stream.channels.assign(size_t{rows.width} * 3, 0);
  RowResizer& r = stream.resize;
  r.sourceWidth = rows.width;
  r.sourceHeight = rows.height;
  r.width = static_cast<unsigned>(target.width);
  r.height = static_cast<unsigned>(target.height);
  r.channels = stream.resizeForm.channels;
  r.fiveBit = stream.resizeForm.source == ResizeSource::kFiveBit;
  r.bottomUp = s.doImageFlipVertical != 0;
  r.source = [&stream]() -> const uint8_t* {
    const uint8_t* row = NextTgaRow(stream.rows);
    if (!row) return nullptr;
    ToResizeChannels(stream.resizeForm, stream.rows.palette, row, stream.rows.width, stream.channels.data());
    return stream.channels.data();
  };
  if (!OpenRowResizer(r, ResizeFilter(s))) return false;
  stream.resizes = true;
  stream.bytesPerPixel = r.channels;
  stream.palette = stream.resizeForm.palette;
  if (s.doImageFlipHorizontal) stream.mirrored.assign(size_t{r.width} * r.channels, 0);
  return true;
}

const uint8_t* ResizedRow(PlainStream& stream) {
  const uint8_t* row = NextResizedRow(stream.resize);
  if (!row || stream.mirrored.empty()) return row;
  const unsigned n = stream.resize.channels, width = stream.resize.width;
  uint8_t* out = stream.mirrored.data();
  for (unsigned x = 0; x < width; ++x) std::memcpy(out + size_t{x} * n, row + size_t{width - 1 - x} * n, n);
  return out;
}

// The next row after the resize, flips and tone stages, in the form of
// stream.bytesPerPixel.
const uint8_t* NextStageRow(PlainStream& stream) {
  const uint8_t* row = stream.resizes ? ResizedRow(stream) : NextTgaRow(stream.rows);
  if (row && !stream.widened.empty()) row = Widened(stream, row);
  return row && stream.tones ? ToneRow(stream.tone, row) : row;
}

void RewindStage(PlainStream& stream) {
  RewindTgaRows(stream.rows);
  stream.nextRow = 0;
  if (stream.resizes) OpenRowResizer(stream.resize, stream.resize.filter);
}

// Whether the picture holds colour after the stages, as the full path judges its
// bitmap. Only a colour palette's entries make colour from a picture of eight
// bits or fewer: equal channels stay equal through every stage.
bool StagesHoldColour(PlainStream& stream, bool& failed) {
  if (stream.rows.bytesPerPixel != 1) return false;
  if (!IndicesHoldColour(stream.rows, failed) || failed) return false;
  if (!stream.resizes && !stream.tones) return true;
  const unsigned n = stream.bytesPerPixel, width = stream.form.width;
  if (n == 1 && std::none_of(stream.palette, stream.palette + 256, Coloured)) return false;
  bool colour = false;
  while (const uint8_t* row = NextStageRow(stream)) {
    for (unsigned x = 0; x < width && !colour; ++x, row += n)
      colour = n == 1 ? Coloured(stream.palette[*row]) : row[0] != row[1] || row[1] != row[2];
    if (colour) break;
  }
  failed = !stream.rows.failure.empty();
  RewindStage(stream);
  return colour;
}

// The row widened to 24 bits as the overlay stages widen the image, with the
// frame and watermark drawn on it.
const uint8_t* Composed(PlainStream& stream, const uint8_t* row) {
  BYTE* source = const_cast<BYTE*>(row);
  // A 24-bit row is drawn on where it lies: every stage hands out a row of its
  // own buffers, made afresh for each row and read no more once handed out.
  BYTE* out = stream.bytesPerPixel == 3 ? source : stream.composed.data();
  const int width = static_cast<int>(stream.form.width);
  switch (stream.bytesPerPixel) {
    case 1: FreeImage_ConvertLine8To24(out, source, width, const_cast<RGBQUAD*>(stream.palette)); break;
    case 2: FreeImage_ConvertLine16To24_555(out, source, width); break;
    case 3: break;
    default: FreeImage_ConvertLine32To24(out, source, width); break;
  }
  if (stream.bands)
    stream.bands.get_deleter().overlays->compositeBand(stream.bands.get(), out, size_t{stream.form.width} * 3,
                                                       static_cast<int>(stream.nextRow), 1);
  ++stream.nextRow;
  return out;
}

}  // namespace

StreamStart StartPlainStream(ConversionRun& run, const ConversionSettings& s, PlainStream& stream) {
  run.failure.clear();
  run.sourceDepth = 0;
  stream.bands.reset();
  stream.nextRow = 0;
  stream.composites = NeedsOverlays(s);
  // Never write an image without the overlay that was asked for.
  if (stream.composites && !run.overlays) return run.failure = "the overlay module is not loaded", StreamStart::kFailed;
  CheckedTarga& source = stream.source;
  if (!source.check.ok && !OpenCheckedTarga(run.inputPath, true, source, run.failure)) return StreamStart::kFailed;
  if (!FileStreams(run, s, source.check)) return StreamStart::kFullPath;
  const TgaHeader& header = source.check.header;
  const ResizeTarget target = s.doImageResize ? ComputeResizeTarget(header.width, header.height, s) : ResizeTarget{};

  // The resize runs after a half turn and before the flips: for a vertical flip
  // its rows come bottom first, as the library counts them, and a flip across
  // mirrors what it made. To its own size the library filters nothing: it only
  // converts the picture to the depth a resize would give.
  const bool filters = target.resize && (uint32_t(target.width) != header.width || uint32_t(target.height) != header.height);
  const bool turn = HalfTurn(s), across = s.doImageFlipHorizontal != 0, down = s.doImageFlipVertical != 0;
  TgaRows& rows = stream.rows;
  OpenTgaRows(rows, source.reader, source.check, filters ? turn : across != turn, down != turn);
  if (!rows.failure.empty()) {
    run.failure = rows.failure;
    return StreamStart::kFailed;
  }
  // A stream is read once, forwards; until the pixels are read, nothing of it
  // beyond the colour map was taken, and it may still be spooled to a file.
  const bool once = source.reader.forwardOnly;
  if (once && !ReadsInOnePass(rows)) return StreamStart::kFullPath;
  // A byte limit encodes the rows more than once: a pipe is spooled first.
  if (once && JpegByteLimit(s) > 0) return StreamStart::kFullPath;
  stream.bytesPerPixel = rows.bytesPerPixel;
  stream.palette = rows.palette;
  if (filters && !OpenResize(stream, target, s)) return StreamStart::kFullPath;
  if (target.resize && !filters) {
    const ResizeSource source = ChooseResizeForm(rows.bytesPerPixel, rows.palette, TransparentMap(rows)).source;
    if (source == ResizeSource::kPaletteColour || source == ResizeSource::kFiveBit) {
      stream.widened.assign(size_t{rows.width} * 3, 0);
      stream.bytesPerPixel = 3;
    }
  }
  run.sourceDepth = rows.sourceDepth;
  run.outputWidth = static_cast<int32_t>(stream.resizes ? stream.resize.width : rows.width);
  run.outputHeight = static_cast<int32_t>(stream.resizes ? stream.resize.height : rows.height);
  stream.form.width = static_cast<unsigned>(run.outputWidth);
  stream.tones = OpenToneRows(stream.tone, stream.form.width, stream.bytesPerPixel, stream.palette, s);
  if (stream.tones) {
    stream.bytesPerPixel = stream.tone.bytesPerPixel;
    stream.palette = stream.tone.palette;
  }
  if (run.autoDepth) {
    const bool judged = ChooseAutoDepth(run.outputExtension, run.sourceDepth) < 24;
    if (judged && once && PaletteHoldsColour(rows)) return StreamStart::kFullPath;
    // The full path judges colour with the frame drawn; PlanFile keeps such
    // files there.
    if (judged && stream.composites) return StreamStart::kFullPath;
    bool failed = false;
    const bool colour = judged && StagesHoldColour(stream, failed);
    if (failed) {
      run.failure = rows.failure;
      return StreamStart::kFailed;
    }
    run.targetDepth = ChooseAutoDepth(run.outputExtension, run.sourceDepth, colour);
  }
  if (run.targetDepth != 8 && run.targetDepth != 24) return StreamStart::kFullPath;

  // The row form the encoder takes, as FreeImage's depth conversion and JPEG
  // writer would leave it.
  JpegRowsSpec& form = stream.form;
  form.width = static_cast<unsigned>(run.outputWidth);
  form.height = static_cast<unsigned>(run.outputHeight);
  form.saveFlags = run.saveFlags;
  stream.outputBytesPerPixel = 0;
  const unsigned in = stream.composites ? 3 : stream.bytesPerPixel;
  if (run.targetDepth == 24) {
    form.layout = in == 4 ? JpegRowLayout::kBgrx : JpegRowLayout::kBgr;
    if (in < 3) stream.outputBytesPerPixel = 3;
  } else if (in == 1) {
    switch (PaletteColorType(stream.palette)) {
      case FIC_MINISBLACK:
      case FIC_MINISWHITE:
        // Either way the grey written is the palette's value.
        form.layout = JpegRowLayout::kGrey;
        stream.outputBytesPerPixel = 1;
        break;
      default:
        form.layout = JpegRowLayout::kBgr;
        stream.outputBytesPerPixel = 3;
        break;
    }
  } else {
    form.layout = JpegRowLayout::kGrey;
    stream.outputBytesPerPixel = 1;
  }
  if (stream.outputBytesPerPixel > 0)
    stream.converted = std::make_unique<uint8_t[]>(size_t{form.width} * stream.outputBytesPerPixel);
  if (stream.composites) {
    stream.composed.assign(size_t{form.width} * 3, 0);
    // The watermark is rendered as the full path renders it: once the image's
    // size and depth are known, after the caller's turn and under its lock.
    if (stream.beforeMark) stream.beforeMark();
    std::unique_lock<std::mutex> serial;
    if (stream.markLock) serial = std::unique_lock<std::mutex>(*stream.markLock);
    // Without other workers nothing else uses the font while the rows stream.
    stream.bands = {run.overlays->prepareBands(run.outputWidth, run.outputHeight, s, run, !stream.markLock, run.failure),
                    OverlayBandsDeleter{run.overlays}};
    if (!run.failure.empty()) return StreamStart::kFailed;
  }
  return StreamStart::kReady;
}

void RewindPlainStream(PlainStream& stream) { RewindStage(stream); }

const uint8_t* NextEncoderRow(PlainStream& stream) {
  if (stream.cancel && stream.cancel->load()) {
    stream.rows.failure = "cancelled";
    return nullptr;
  }
  const uint8_t* row = NextStageRow(stream);
  if (row && stream.composites) row = Composed(stream, row);
  BYTE* target = stream.converted.get();
  if (!row || !target) return row;
  const int width = static_cast<int>(stream.form.width);
  const unsigned in = stream.composites ? 3 : stream.bytesPerPixel;
  const RGBQUAD* palette = stream.palette;
  const bool grey = stream.form.layout == JpegRowLayout::kGrey;
  BYTE* source = const_cast<BYTE*>(row);
  // FreeImage's own line conversions, as its depth conversion applies them.
  if (in == 1 && grey) {
    for (int x = 0; x < width; ++x) target[x] = palette[source[x]].rgbRed;
  } else if (in == 1) {
    FreeImage_ConvertLine8To24(target, source, width, const_cast<RGBQUAD*>(palette));
  } else if (in == 2 && grey) {
    FreeImage_ConvertLine16To8_555(target, source, width);
  } else if (in == 2) {
    FreeImage_ConvertLine16To24_555(target, source, width);
  } else if (in == 3) {
    FreeImage_ConvertLine24To8(target, source, width);
  } else {
    FreeImage_ConvertLine32To8(target, source, width);
  }
  return target;
}

bool EncodePlainStream(PlainStream& stream, std::FILE* out, std::string& failure) {
  TgaRows& rows = stream.rows;
  if (WriteJpegRows(out, stream.form, [&stream] { return NextEncoderRow(stream); }, failure)) {
    if (!rows.reader->forwardOnly) return true;
    // A stream's rows are read to the last, wherever the stages stopped
    // asking: they are checked, and the trailer begins where they end.
    while (NextTgaRow(rows)) {
    }
    if (!rows.failure.empty()) return failure = rows.failure, false;
    return CheckTgaTrailer(*rows.reader, rows.check, failure);
  }
  if (failure.empty()) failure = rows.failure.empty() ? "read error" : rows.failure;
  return false;
}
