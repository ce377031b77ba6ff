#include "engine/plain_stream.h"

#include <cstdlib>

#include "core/bitmap.h"
#include "engine/depth.h"
#include "engine/overlay_module.h"
#include "engine/transforms.h"

bool RunStreams(const ConversionRun& run, const ConversionSettings& s) {
  if (std::getenv("VELMORA_FULL_PIPELINE")) return false;
  if (run.outputExtension != "jpg" || run.outputFormatId != FIF_JPEG) return false;
  if (!run.autoDepth && run.targetDepth != 8 && run.targetDepth != 24) return false;
  const bool rotates = s.doImageRotation && s.imageRotation > 0 && s.imageRotation < 360;
  return !rotates && !NeedsOverlays(s) && !s.doImageColorCorrection && !s.doImageGreyscale && !s.doImageThreshold;
}

namespace {

// FreeImage's JPEG writer judges an 8-bit image by its palette: a grey ramp (or a
// reversed one) is written as grey, anything else as colour.
FREE_IMAGE_COLOR_TYPE PaletteColorType(const RGBQUAD* palette) {
  Bitmap probe(FreeImage_Allocate(1, 1, 8));
  if (!probe) return FIC_PALETTE;
  std::copy(palette, palette + 256, FreeImage_GetPalette(probe.get()));
  return FreeImage_GetColorType(probe.get());
}

bool Coloured(const RGBQUAD& q) { return q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue; }

// Whether a pixel uses a coloured palette entry; reads the rows once and rewinds.
bool IndicesHoldColour(TgaRows& rows, bool& failed) {
  bool any = false;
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
  stream.file.reset(std::fopen(run.inputPath.c_str(), "rb"));
  if (!stream.file || !OpenByteReader(stream.reader, stream.file.get())) {
    run.failure = "cannot open the file";
    return StreamStart::kFailed;
  }
  TgaCheck check = ValidateTarga(stream.reader, true);
  if (!check.ok) {
    run.failure = check.reason;
    return StreamStart::kFailed;
  }
  // FreeImage carries a postage stamp into the JPEG as a thumbnail.
  if (check.postageStamp) return StreamStart::kFullPath;
  const TgaHeader header = check.header;
  if (s.doImageResize && ComputeResizeTarget(header.width, header.height, s).resize) return StreamStart::kFullPath;

  TgaRows& rows = stream.rows;
  OpenTgaRows(rows, stream.reader, std::move(check), s.doImageFlipHorizontal != 0, s.doImageFlipVertical != 0);
  if (!rows.failure.empty()) {
    run.failure = rows.failure;
    return StreamStart::kFailed;
  }
  run.sourceDepth = rows.sourceDepth;
  run.outputWidth = static_cast<int32_t>(rows.width);
  run.outputHeight = static_cast<int32_t>(rows.height);
  if (run.autoDepth) {
    bool failed = false;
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
  JpegRowsSpec& spec = stream.spec;
  spec.width = rows.width;
  spec.height = rows.height;
  spec.saveFlags = run.saveFlags;
  stream.outputBytesPerPixel = 0;
  const unsigned in = rows.bytesPerPixel;
  if (run.targetDepth == 24) {
    spec.layout = in == 4 ? JpegRowLayout::kBgrx : JpegRowLayout::kBgr;
    if (in < 3) stream.outputBytesPerPixel = 3;
  } else if (in == 1) {
    switch (PaletteColorType(rows.palette)) {
      case FIC_MINISBLACK:
      case FIC_MINISWHITE:
        // Either way the grey written is the palette's value.
        spec.layout = JpegRowLayout::kGrey;
        stream.outputBytesPerPixel = 1;
        break;
      default:
        spec.layout = JpegRowLayout::kBgr;
        stream.outputBytesPerPixel = 3;
        break;
    }
  } else {
    spec.layout = JpegRowLayout::kGrey;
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
  const bool grey = stream.spec.layout == JpegRowLayout::kGrey;
  BYTE* target = stream.converted.get();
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
  if (WriteJpegRows(out, stream.spec, next, failure)) return true;
  if (failure.empty()) failure = rows.failure.empty() ? "read error" : rows.failure;
  return false;
}

uint64_t PlainStreamBytes(const std::string& path, int saveFlags) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  uint8_t bytes[kTgaHeaderSize];
  const size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  if (got != sizeof bytes) return 0;
  TgaHeader header;
  ParseTgaHeader(bytes, header);
  if (TgaFileDecodedBytes(path) == 0) return 0;
  JpegRowsSpec spec;
  spec.width = header.width;
  spec.height = header.height;
  spec.saveFlags = saveFlags;
  return TgaRowsBytes(header) + JpegRowsBytes(spec) + uint64_t{header.width} * 3;
}
