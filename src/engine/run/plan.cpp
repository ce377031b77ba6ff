#include "engine/run/plan.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/run/budget.h"
#include "engine/stages/depth.h"
#include "engine/stages/frame_tiles.h"
#include "engine/jpeg/jpeg_rows.h"
#include "engine/stages/overlay_module.h"
#include "engine/stages/resize_rows.h"
#include "engine/tga/tga_rows.h"
#include "engine/stages/transforms.h"
#include "settings/byte_size.h"

bool RunStreams(const ConversionRun& run, const ConversionSettings& s) {
  if (std::getenv("VELMORA_FULL_PIPELINE")) return false;
  if (run.outputExtension != "jpg" || run.outputFormatId != FIF_JPEG) return false;
  if (!run.autoDepth && run.targetDepth != 8 && run.targetDepth != 24) return false;
  const bool rotates = s.doImageRotation && s.imageRotation > 0 && s.imageRotation < 360;
  return !rotates || HalfTurn(s);
}

bool HalfTurn(const ConversionSettings& s) {
  // About the centre the library interpolates even a half turn.
  return s.doImageRotation && s.imageRotation == 180 && s.imageRotationType == 0;
}

namespace {

// The largest side a JPEG holds. A resize beyond it, or to nothing, is left to
// the full path, which fails the file as it always has.
constexpr int32_t kJpegLargestSide = 65500;

bool StreamableSize(const ResizeTarget& target) {
  return !target.resize || (target.width > 0 && target.height > 0 && target.width <= kJpegLargestSide &&
                            target.height <= kJpegLargestSide);
}

// An image as FreeImage holds it.
struct Image {
  uint64_t width = 0, height = 0;
  unsigned bpp = 0;
};

// FreeImage pads every row to 4 bytes.
uint64_t Bytes(const Image& i) { return (i.width * i.bpp + 31) / 32 * 4 * i.height; }

Image As(Image i, unsigned bpp) {
  i.bpp = bpp;
  return i;
}

// The bytes held from stage to stage, and the most at any moment.
struct Footprint {
  uint64_t held = 0, peak = 0;
  // A stage that makes a new image of `next` bytes from the one held, using
  // `scratch` besides, and then lets the old one go.
  void Replace(uint64_t next, uint64_t scratch = 0) {
    peak = std::max(peak, held + next + scratch);
    held = next;
  }
  // A stage that works on the image held, with `scratch` besides.
  void Beside(uint64_t scratch) { peak = std::max(peak, held + scratch); }
};

// The frame is painted in tiles of at most this many pixels a side.
constexpr uint64_t kFrameTile = 4096;

// A free rotation onto a canvas that holds the whole turned picture: FreeImage
// first turns the picture by the multiple of 90 degrees nearest the angle (a
// copy), then shears it three times through two intermediates by what is left.
// The picture it was given stays alive throughout.
void Rotate(Footprint& f, Image& image, const ConversionSettings& s) {
  const int angle = s.imageRotation;
  if (s.imageRotationType == 1) {
    f.Replace(Bytes(image));  // about the centre, on a canvas of the same size
    return;
  }
  const int turns = (angle + 45) / 90, quarter = turns % 4;
  Image turned = image;
  if (quarter % 2 == 1) std::swap(turned.width, turned.height);
  if (angle % 90 == 0) {
    f.Replace(Bytes(image = turned));
    return;
  }
  const double radians = (angle - 90 * turns) * 3.14159265358979323846 / 180.0;
  const double c = std::fabs(std::cos(radians)), sn = std::fabs(std::sin(radians));
  const double w = static_cast<double>(turned.width), h = static_cast<double>(turned.height);
  const uint64_t sheared = static_cast<uint64_t>(std::ceil(w + h * std::fabs(std::tan(radians / 2))));
  const Image first{sheared, turned.height, image.bpp};
  const Image second{sheared, static_cast<uint64_t>(std::ceil(w * sn + h * c)), image.bpp};
  const Image canvas{static_cast<uint64_t>(std::ceil(w * c + h * sn)), second.height, image.bpp};
  const uint64_t copy = quarter != 0 ? Bytes(turned) : 0;
  f.Beside(copy + Bytes(first) + Bytes(second));
  f.Replace(Bytes(canvas), copy + Bytes(second));
  image = canvas;
}

// FreeImage resizes in two passes, through the smaller of the two intermediates.
void Resize(Footprint& f, Image& image, const ResizeTarget& target) {
  if (image.bpp == 16) {
    image.bpp = 24;
    f.Replace(Bytes(image));
  }
  const Image out{static_cast<uint64_t>(std::max(target.width, 0)), static_cast<uint64_t>(std::max(target.height, 0)),
                  image.bpp};
  const uint64_t between =
      std::min(Bytes({out.width, image.height, image.bpp}), Bytes({image.width, out.height, image.bpp}));
  f.Replace(Bytes(out), between);
  image = out;
}

// The most the frame's painted tiles hold at once while bands go down the
// image: those a row crosses.
uint64_t FrameBandBytes(int width, int height, const ConversionSettings& s) {
  if (s.doFrame != 1 || s.solidOpacity <= 0) return 0;
  std::vector<std::pair<int64_t, int64_t>> changes;  // (row, bytes gained or let go)
  for (const FrameTile& t : LayOutFrameTiles(width, height, s, kFrameEdgeTile)) {
    const auto bytes = static_cast<int64_t>(FrameTileBytes(t));
    changes.emplace_back(t.y, bytes);
    changes.emplace_back(t.y + t.h, -bytes);
  }
  // At one row, tiles that end are let go before those that begin are painted.
  std::sort(changes.begin(), changes.end());
  int64_t held = 0, peak = 0;
  for (const auto& [row, bytes] : changes) peak = std::max(peak, held += bytes);
  return static_cast<uint64_t>(peak);
}

}  // namespace

bool FileStreams(const ConversionRun& run, const ConversionSettings& s, const TgaCheck& check) {
  const TgaHeader& h = check.header;
  const ResizeTarget target = s.doImageResize ? ComputeResizeTarget(h.width, h.height, s) : ResizeTarget{};
  // FreeImage carries a postage stamp into the JPEG as a thumbnail.
  if (!RunStreams(run, s) || check.postageStamp || !StreamableSize(target)) return false;
  // The library turns anything but 24- and 32-bit colour at 24 bits.
  if (HalfTurn(s) && (h.colorMapType != 0 || IsGrey(h) || h.pixelDepth < 24)) return false;
  // Automatic depth judges a grey or palette picture's colour with the frame
  // drawn on the whole image, and a picture watermark's after it: such files
  // keep the full path.
  return !(NeedsOverlays(s) && run.autoDepth && (IsGrey(h) || h.pixelDepth <= 8));
}

FilePlan PlanFile(const ConversionRun& run, const ConversionSettings& s, const TgaCheck& check) {
  const TgaHeader& h = check.header;
  FilePlan plan;
  const ResizeTarget target = s.doImageResize ? ComputeResizeTarget(h.width, h.height, s) : ResizeTarget{};
  plan.streams = FileStreams(run, s, check);
  const bool greyOut = run.autoDepth ? IsGrey(h) : run.targetDepth == 8;
  const bool overlays = NeedsOverlays(s);

  if (plan.streams) {
    JpegRowsSpec form;
    form.width = target.resize ? static_cast<unsigned>(target.width) : h.width;
    form.height = target.resize ? static_cast<unsigned>(target.height) : h.height;
    form.saveFlags = run.saveFlags;
    // The overlays widen the picture to colour; only the output depth makes it grey again.
    const bool greyRows = overlays ? greyOut : greyOut || s.doImageGreyscale || s.doImageThreshold;
    form.layout = greyRows ? JpegRowLayout::kGrey : JpegRowLayout::kBgr;
    // The band of decoded rows, the encoder, and a few rows: the source's in the
    // resize's channels and widened, the resized, mirrored, toned and converted.
    plan.peakBytes = TgaRowsBytes(h) + JpegRowsBytes(form) + uint64_t{h.width} * 6 + uint64_t{form.width} * 12;
    if (target.resize)
      plan.peakBytes += RowResizerBytes(h.width, h.height, form.width, form.height, 3, ResizeFilter(s));
    if (overlays) {
      // The composed row, the frame's tiles the bands cross, and the watermark
      // as it is made; the module measures the latter with the file's tokens.
      const int w = static_cast<int>(form.width), ht = static_cast<int>(form.height);
      plan.peakBytes += uint64_t{form.width} * 3 + FrameBandBytes(w, ht, s);
      if (s.doWatermark && run.overlays) {
        ConversionRun probe = run;
        probe.outputWidth = w;
        probe.outputHeight = ht;
        if (run.autoDepth) probe.targetDepth = greyOut ? 8 : 24;
        plan.peakBytes += run.overlays->markBytes(w, ht, s, probe);
      } else if (s.doWatermark) {
        plan.peakBytes += Bytes({form.width, form.height, 32});  // at most the image it is drawn on
      }
    }
    if (JpegByteLimit(s) > 0) plan.peakBytes += ByteLimitSearchBytes(form, true);
    return plan;
  }

  Footprint f;
  unsigned bpp = h.pixelDepth == 15 ? 16 : h.pixelDepth;
  if (IsGrey(h) && bpp == 16) bpp = 32;
  Image image{h.width, h.height, bpp};
  // A variant FreeImage decodes wrongly is rewritten in memory first.
  f.Replace(Bytes(image), check.rewrite != TgaRewrite::kNone ? std::max(check.fileSize, Bytes(image)) : 0);

  if (s.doImageRotation && s.imageRotation > 0 && s.imageRotation < 360) {
    if (image.bpp <= 16 || image.bpp > 32) f.Replace(Bytes(image = As(image, 24)));
    Rotate(f, image, s);
  }
  if (s.doImageResize) {
    const ResizeTarget resized = ComputeResizeTarget(static_cast<unsigned>(image.width),
                                                     static_cast<unsigned>(image.height), s);
    if (resized.resize) Resize(f, image, resized);
  }
  if (s.doImageColorCorrection && (image.bpp < 8 || image.bpp == 16)) f.Replace(Bytes(image = As(image, 24)));
  if (s.doImageGreyscale) f.Replace(Bytes(image = As(image, 8)));
  if (s.doImageThreshold) f.Replace(Bytes(image = As(image, 1)));
  if (NeedsOverlays(s)) {
    if (image.bpp != 24 && image.bpp != 32) f.Replace(Bytes(image = As(image, 24)));
    if (s.doFrame) f.Beside(Bytes({std::min(image.width, kFrameTile), std::min(image.height, kFrameTile), 32}));
    // The watermark's own picture is at most the image it is drawn on.
    if (s.doWatermark) f.Beside(Bytes(As(image, 32)));
  }
  // Automatic depth keeps 8 and 24 bits for JPEG; anything else becomes 24.
  const unsigned depth = run.autoDepth ? (image.bpp == 8 && greyOut ? 8 : 24) : static_cast<unsigned>(run.targetDepth);
  if (depth != image.bpp && depth != 0) f.Replace(Bytes(image = As(image, depth)));

  if (run.outputFormatId == FIF_JPEG) {
    JpegRowsSpec form;
    form.width = static_cast<unsigned>(image.width);
    form.height = static_cast<unsigned>(image.height);
    form.saveFlags = run.saveFlags;
    form.layout = image.bpp == 8 ? JpegRowLayout::kGrey : JpegRowLayout::kBgr;
    f.Beside(JpegRowsBytes(form) + (JpegByteLimit(s) > 0 ? ByteLimitSearchBytes(form, false) : 0));
  } else {
    f.Beside(Bytes(image));  // other encoders may copy the image once
  }
  plan.peakBytes = f.peak;
  return plan;
}
