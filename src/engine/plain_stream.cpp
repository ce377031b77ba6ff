/*
 * Streams a checked Targa source into the JPEG encoder row by row, without a whole bitmap.
 * StartPlainStream opens the rows, records size and depth, settles an automatic depth, and picks
 * the encoder's row layout plus a one-row conversion buffer when needed. It answers kFullPath when
 * the plan or the depth rules streaming out. EncodePlainStream, called after kReady, converts each
 * row into that buffer and feeds WriteJpegRows.
 */
#include "engine/plain_stream.h"

#include "core/bitmap.h"
#include "engine/depth.h"

namespace {

// FreeImage's JPEG writer judges an 8-bit image by its palette: a grey ramp (or a
// reversed one) is written as grey, anything else as colour.
FREE_IMAGE_COLOR_TYPE PaletteColorType(const RGBQUAD* palette) {
  // A 1x1 8-bit bitmap lets FreeImage classify the palette by its own rules. A failed allocation
  // answers FIC_PALETTE, which the caller writes as colour.
  Bitmap probe(FreeImage_Allocate(1, 1, 8));
  if (!probe) return FIC_PALETTE;
  std::copy(palette, palette + 256, FreeImage_GetPalette(probe.get()));
  return FreeImage_GetColorType(probe.get());
}

bool Coloured(const RGBQUAD& q) { return q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue; }

// Whether a pixel uses a coloured palette entry; reads the rows once and rewinds.
bool IndicesHoldColour(TgaRows& rows, bool& failed) {
  bool any = false;
  // An all-grey palette answers without reading a pixel; otherwise rows are read until the first
  // pixel using a coloured entry, and a read failure is reported through `failed`.
  for (const RGBQUAD& q : rows.palette) any |= Coloured(q);
  if (!any) return false;
  bool colour = false;
  while (const uint8_t* row = NextTgaRow(rows)) {
    for (unsigned x = 0; x < rows.width && !colour; ++x) colour = Coloured(rows.palette[row[x]]);
    if (colour) break;
  }
  failed = !rows.failure.empty();
  RewindTgaRows(rows);
  return colour;
}

}  // namespace

StreamStart StartPlainStream(ConversionRun& run, const ConversionSettings& s, PlainStream& stream) {
  run.failure.clear();
  run.sourceDepth = 0;
  CheckedTarga& source = stream.source;
  if (!source.file && !OpenCheckedTarga(run.inputPath, true, source, run.failure)) return StreamStart::kFailed;
  if (!PlanFile(run, s, source.check).streams) return StreamStart::kFullPath;

  TgaRows& rows = stream.rows;
  OpenTgaRows(rows, source.reader, source.check, s.doImageFlipHorizontal != 0, s.doImageFlipVertical != 0);
  if (!rows.failure.empty()) {
    run.failure = rows.failure;
    return StreamStart::kFailed;
  }
  run.sourceDepth = rows.sourceDepth;
  run.outputWidth = static_cast<int32_t>(rows.width);
  run.outputHeight = static_cast<int32_t>(rows.height);
  if (run.autoDepth) {
    bool failed = false;
    // The pass over the pixels runs only when the first choice is below 24 bits and the source is
    // one byte a pixel. The depth is then chosen again, knowing whether colour is used.
    const bool colour = ChooseAutoDepth(run.outputExtension, run.sourceDepth) < 24 && rows.bytesPerPixel == 1 &&
                        IndicesHoldColour(rows, failed);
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
  form.width = rows.width;
  form.height = rows.height;
  form.saveFlags = run.saveFlags;
  // Zero means the rows go to the encoder exactly as read; otherwise each row is converted into a
  // buffer of width times this many bytes.
  stream.outputBytesPerPixel = 0;
  const unsigned in = rows.bytesPerPixel;
  if (run.targetDepth == 24) {
    // A 24-bit target takes 3- and 4-byte rows directly; 1- and 2-byte rows are widened to BGR.
    form.layout = in == 4 ? JpegRowLayout::kBgrx : JpegRowLayout::kBgr;
    if (in < 3) stream.outputBytesPerPixel = 3;
  } else if (in == 1) {
    switch (PaletteColorType(rows.palette)) {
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
    stream.converted = std::make_unique<uint8_t[]>(size_t{rows.width} * stream.outputBytesPerPixel);
  return StreamStart::kReady;
}

bool EncodePlainStream(PlainStream& stream, std::FILE* out, std::string& failure) {
  TgaRows& rows = stream.rows;
  const int width = static_cast<int>(rows.width);
  const unsigned in = rows.bytesPerPixel;
  const bool grey = stream.form.layout == JpegRowLayout::kGrey;
  BYTE* target = stream.converted.get();
  // A null row (end or read error) goes to the encoder, which then fails with an empty failure.
  // Without a buffer, the row passes unchanged.
  const auto next = [&]() -> const uint8_t* {
    const uint8_t* row = NextTgaRow(rows);
    if (!row || !target) return row;
    BYTE* source = const_cast<BYTE*>(row);
    // FreeImage's own line conversions, as its depth conversion applies them.
    if (in == 1 && grey) {
      for (int x = 0; x < width; ++x) target[x] = rows.palette[source[x]].rgbRed;
    } else if (in == 1) {
      FreeImage_ConvertLine8To24(target, source, width, rows.palette);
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
  };
  if (WriteJpegRows(out, stream.form, next, failure)) return true;
  // An empty failure means the row source stopped, so its own reason is given, or "read error"
  // when it recorded none.
  if (failure.empty()) failure = rows.failure.empty() ? "read error" : rows.failure;
  return false;
}
