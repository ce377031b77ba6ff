// The frame and the watermark drawn onto streamed bands of rows: the same
// pixels as the whole-image stages, from the frame's tiles painted as the bands
// reach them and the watermark rendered once.
#include <cmath>
#include <thread>

#include "engine/run/naming.h"
#include "overlay/overlay.h"
#include "overlay/pixels.h"

struct OverlayBands {
  int width = 0, height = 0;
  ConversionSettings s;  // the frame's tiles are painted from it as bands come
  uint32_t frameOpacity = 0;
  std::vector<FrameTile> tiles;
  std::vector<Canvas> painted;  // by tile; held while bands cross the tile
  Bitmap mark;                  // the watermark as it is pasted, at spot
  OverlaySpot spot;
  // Draws the text mark while the rows above it stream; joined before a band
  // reaches firstMarkRow, or when the bands are released.
  std::thread marking;
  int64_t firstMarkRow = 0;
};

namespace {

// An unturned text block is placed from its size alone: where it goes is
// known once it is laid out, and it is drawn on a thread of its own while the
// rows above it stream. False when the block must be made here.
bool DrawTextMarkAside(OverlayBands& bands, const ConversionSettings& s, const ConversionRun& run) {
  const Placement placement = TextPlacement(s);
  if (!run.watermarkFont || (placement.angle > 0 && placement.angle < 360)) return false;
  const WatermarkFont& font = *run.watermarkFont;
  TextBlock block = LayOutTextBlock(font, ExpandWatermarkText(run, s), s);
  // A block that cannot be drawn is refused here, where its reason is heard.
  if (block.width <= 0 || block.height <= 0 || !TextBlockTooLarge(block).empty()) return false;
  const OverlaySpot spot = LocateOverlay(static_cast<int>(block.width), static_cast<int>(block.height), bands.width,
                                         bands.height, placement, s);
  if (!spot.ok) return true;
  bands.firstMarkRow = spot.y;
  bands.marking = std::thread([&bands, &font, block = std::move(block), placement] {
    // The same spot as above: the overlay is the block's size.
    bands.mark = PrepareOverlay(RenderTextBlock(font, block, bands.s), bands.width, bands.height, placement, bands.s,
                                bands.spot);
  });
  return true;
}

}  // namespace

OverlayBands* PrepareOverlayBands(int width, int height, const ConversionSettings& s, const ConversionRun& run,
                                  bool drawAside, std::string& failure) {
  if (width <= 0 || height <= 0) return nullptr;
  auto bands = std::make_unique<OverlayBands>();
  bands->width = width;
  bands->height = height;
  bands->s = s;
  if (s.doFrame == 1) {
    bands->frameOpacity = ClampOpacity(s.solidOpacity);
    if (bands->frameOpacity > 0) bands->tiles = LayOutFrameTiles(width, height, s, kFrameEdgeTile);
    bands->painted.resize(bands->tiles.size());
  }
  if (s.doWatermark == 1 && !(drawAside && DrawTextMarkAside(*bands, bands->s, run))) {
    Bitmap text = RenderTextOverlay(s, run, &failure);
    if (!failure.empty()) return nullptr;  // never the picture without the mark asked for
    bands->mark = PrepareOverlay(std::move(text), width, height, TextPlacement(s), s, bands->spot, &failure);
  } else if (s.doWatermark == 2) {
    bands->mark = PrepareOverlay(RenderImageOverlay(s), width, height, ImagePlacement(s), s, bands->spot, &failure);
  }
  if (!failure.empty()) return nullptr;
  // The mark is the drawing thread's until it is joined.
  if (!bands->marking.joinable() && bands->tiles.empty() && !bands->mark) return nullptr;
  return bands.release();
}

void CompositeOverlayBand(OverlayBands* bands, uint8_t* rows, size_t stride, int first, int count) {
  if (!bands || count <= 0) return;
  const int64_t end = int64_t{first} + count;
  for (size_t i = 0; i < bands->tiles.size(); ++i) {
    const FrameTile& t = bands->tiles[i];
    Canvas& canvas = bands->painted[i];
    // A tile the bands have passed is let go; one they reach is painted.
    if (t.y + t.h <= first || t.y >= end) {
      if (t.y + t.h <= first) canvas.reset();
      continue;
    }
    if (!canvas) canvas = PaintFrameTile(t, bands->width, bands->height, bands->s);
    if (!canvas) continue;
    for (int64_t y = std::max<int64_t>(first, t.y); y < std::min(end, t.y + t.h); ++y)
      CompositeFrameTileRow(canvas.get(), static_cast<int>(y - t.y), static_cast<int>(t.w),
                            rows + static_cast<size_t>(y - first) * stride + t.x * 3, bands->frameOpacity);
  }
  if (bands->marking.joinable()) {
    if (end <= bands->firstMarkRow) return;
    bands->marking.join();
  }
  if (!bands->mark) return;
  const OverlaySpot& spot = bands->spot;
  FIBITMAP* mark = bands->mark.get();
  for (int64_t y = std::max<int64_t>(first, spot.y); y < std::min<int64_t>(end, int64_t{spot.y} + spot.h); ++y) {
    // The mark keeps its rows bottom first.
    CompositeOverlayRow(FreeImage_GetScanLine(mark, spot.h - 1 - static_cast<int>(y - spot.y)),
                        rows + static_cast<size_t>(y - first) * stride + static_cast<size_t>(spot.x) * 3, spot.w);
  }
}

void ReleaseOverlayBands(OverlayBands* bands) {
  if (bands && bands->marking.joinable()) bands->marking.join();
  delete bands;
}

namespace {

// Bytes of a 32-bit bitmap or canvas.
uint64_t Bytes32(double w, double h) { return static_cast<uint64_t>(std::ceil(w)) * static_cast<uint64_t>(std::ceil(h)) * 4; }

// What the overlay, made of `made` bytes of `w` × `h` pixels, holds at most on
// its way to the pasted mark: the rotation keeps the overlay, two shears and
// the turned result, the cut the turned and the kept part.
uint64_t PlacedBytes(uint64_t made, double w, double h, int angle) {
  if (w <= 0 || h <= 0) return made;
  uint64_t turned = Bytes32(w, h);
  if (angle > 0 && angle < 360) {
    const double r = angle * 3.14159265358979323846 / 180.0;
    const double c = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
    turned = Bytes32(w * c + h * sn + 2, w * sn + h * c + 2);
    return std::max(made, Bytes32(w, h) + 3 * turned);
  }
  return std::max(made, 2 * turned);
}

}  // namespace

uint64_t OverlayMarkBytes(int, int, const ConversionSettings& s, const ConversionRun& run) {
  if (s.doWatermark == 1) {
    if (!run.watermarkFont) return 0;
    const TextBlock block = LayOutTextBlock(*run.watermarkFont, ExpandWatermarkText(run, s), s);
    const double w = static_cast<double>(block.width), h = static_cast<double>(block.height);
    // Antialiased text is drawn on its own canvas and then over the ground.
    const uint64_t made = Bytes32(w, h) * (s.textAntialiasing == 0 ? 2 : 3);
    return PlacedBytes(made, w, h, s.textRotation);
  }
  if (s.doWatermark == 2 && !s.image.empty()) {
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(s.image.c_str(), 0);
    if (fif == FIF_UNKNOWN) return 0;
    Bitmap head(FreeImage_Load(fif, s.image.c_str(), FIF_LOAD_NOPIXELS));
    if (!head) return 0;
    const double w = FreeImage_GetWidth(head.get()), h = FreeImage_GetHeight(head.get());
    // The decoded picture, its normalised form and the 32-bit overlay.
    return PlacedBytes(3 * Bytes32(w, h), w, h, s.watermarkImageRotation);
  }
  return 0;
}
