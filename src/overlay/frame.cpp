// Solid frame: four coloured bands with mitred corners painted over the outer
// margins of the image.
#include <algorithm>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/pixels.h"
#include "settings/color.h"

namespace {

struct Point {
  double x, y;
};
using Polygon = std::vector<Point>;

// Clips against one half-plane; points inside keep their winding number, so the
// visible part of any band, however inverted, is filled as before.
template <typename Inside, typename Cross>
Polygon ClipEdge(const Polygon& in, Inside inside, Cross cross) {
  Polygon out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Point& a = in[i];
    const Point& b = in[(i + 1) % in.size()];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) out.push_back(cross(a, b));
  }
  return out;
}

// Bands with widths far outside the image would overflow cairo's fixed-point
// coordinates; keeping only what lies within a pixel of the image draws the
// same pixels.
Polygon ClipToBox(Polygon p, double x0, double y0, double x1, double y1) {
  auto atX = [](double x) {
    return [x](const Point& a, const Point& b) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double y) {
    return [y](const Point& a, const Point& b) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  p = ClipEdge(p, [&](const Point& q) { return q.x >= x0; }, atX(x0));
  p = ClipEdge(p, [&](const Point& q) { return q.x <= x1; }, atX(x1));
  p = ClipEdge(p, [&](const Point& q) { return q.y >= y0; }, atY(y0));
  p = ClipEdge(p, [&](const Point& q) { return q.y <= y1; }, atY(y1));
  return p;
}

void FillPolygon(cairo_t* cr, const Polygon& shape, uint32_t colour, int width, int height) {
  const Polygon p = ClipToBox(shape, -1.0, -1.0, width + 1.0, height + 1.0);
  if (p.size() < 3) return;
  cairo_set_source_rgb(cr, (colour & 0xff) / 255.0, (colour >> 8 & 0xff) / 255.0, (colour >> 16 & 0xff) / 255.0);
  cairo_move_to(cr, p[0].x, p[0].y);
  for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
  cairo_close_path(cr);
  cairo_fill(cr);
}

Polygon Rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

}  // namespace

void PaintFrameBands(cairo_t* cr, int width, int height, const ConversionSettings& s) {
  const double W = width, H = height;
  const double L = s.solidLeft, R = s.solidRight, T = s.solidTop, B = s.solidBottom;
  const uint32_t cl = ParseHexColor(s.solidLeftColor, 255);
  const uint32_t cr_ = ParseHexColor(s.solidRightColor, 255);
  const uint32_t ct = ParseHexColor(s.solidTopColor, 255);
  const uint32_t cb = ParseHexColor(s.solidBottomColor, 255);
  // Corner squares first: the bands' diagonals then meet over an opaque
  // ground instead of letting the image show through their antialiased seam.
  FillPolygon(cr, Rect(0, 0, L, T), ct, width, height);
  FillPolygon(cr, Rect(W - R, 0, R, T), cr_, width, height);
  FillPolygon(cr, Rect(W - R, H - B, R, B), cb, width, height);
  FillPolygon(cr, Rect(0, H - B, L, B), cl, width, height);
  FillPolygon(cr, {{0, 0}, {W, 0}, {W - R, T}, {L, T}}, ct, width, height);
  FillPolygon(cr, {{W, 0}, {W, H}, {W - R, H - B}, {W - R, T}}, cr_, width, height);
  FillPolygon(cr, {{W, H}, {0, H}, {L, H - B}, {W - R, H - B}}, cb, width, height);
  FillPolygon(cr, {{0, H}, {0, 0}, {L, T}, {L, H - B}}, cl, width, height);
}

Canvas PaintFrameTile(const FrameTile& t, int width, int height, const ConversionSettings& s) {
  Canvas canvas = CreateCanvas(t.w + 2 * kFrameApron, t.h + 2 * kFrameApron);
  if (!canvas) return nullptr;
  CairoContext cr(cairo_create(canvas.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_translate(cr.get(), static_cast<double>(kFrameApron - t.x), static_cast<double>(kFrameApron - t.y));
  PaintFrameBands(cr.get(), width, height, s);
  cr.reset();
  cairo_surface_flush(canvas.get());
  return canvas;
}

void CompositeFrameTileRow(cairo_surface_t* tile, int row, int tw, BYTE* dst, uint32_t opacity) {
  const int stride = cairo_image_surface_get_stride(tile);
  const unsigned char* data = cairo_image_surface_get_data(tile) + (kFrameApron + row) * static_cast<size_t>(stride);
  const auto* src = reinterpret_cast<const uint32_t*>(data) + kFrameApron;
  // A frame row is a few long runs of one colour: each run's pixel is worked
  // out once, and the blend over the run has no branch left in it.
  for (int col = 0; col < tw;) {
    const uint32_t v = src[col];
    int end = col + 1;
    while (end < tw && src[end] == v) ++end;
    const StraightPixel p = Unpremultiply(v);
    const uint32_t a = p.a * opacity / 255;
    BYTE* d = dst + static_cast<size_t>(col) * 3;
    const int n = end - col;
    col = end;
    if (a == 0) continue;
    if (a == 255) {
      for (int i = 0; i < n; ++i, d += 3) d[FI_RGBA_RED] = p.r, d[FI_RGBA_GREEN] = p.g, d[FI_RGBA_BLUE] = p.b;
      continue;
    }
    // CompositeChannel with a between 1 and 254.
    const uint32_t r = a * p.r, g = a * p.g, b = a * p.b, k = 255 - a;
    for (int i = 0; i < n; ++i, d += 3) {
      d[FI_RGBA_RED] = static_cast<BYTE>((r + k * d[FI_RGBA_RED]) >> 8);
      d[FI_RGBA_GREEN] = static_cast<BYTE>((g + k * d[FI_RGBA_GREEN]) >> 8);
      d[FI_RGBA_BLUE] = static_cast<BYTE>((b + k * d[FI_RGBA_BLUE]) >> 8);
    }
  }
}

Bitmap ApplyFrameTiled(Bitmap bitmap, int width, int height, const ConversionSettings& s, int tile) {
  if (s.doFrame == 0 || !bitmap) return bitmap;
  if (FreeImage_GetBPP(bitmap.get()) != 24) {
    // Drops any alpha channel of the image.
    bitmap = Bitmap(FreeImage_ConvertTo24Bits(bitmap.get()));
    if (!bitmap) return bitmap;
  }
  if (s.doFrame != 1) return bitmap;
  if (width <= 0 || height <= 0 || FreeImage_GetWidth(bitmap.get()) != static_cast<unsigned>(width) ||
      FreeImage_GetHeight(bitmap.get()) != static_cast<unsigned>(height))
    return bitmap;
  const uint32_t opacity = ClampOpacity(s.solidOpacity);
  if (opacity == 0 || tile <= 0) return bitmap;

  // Every band lies within the margins, so the rest of the image, which an
  // image-size canvas would leave transparent, is never touched.
  for (const FrameTile& t : LayOutFrameTiles(width, height, s, tile)) {
    Canvas canvas = PaintFrameTile(t, width, height, s);
    if (!canvas) continue;
    for (int row = 0; row < t.h; ++row) {
      BYTE* dst = FreeImage_GetScanLine(bitmap.get(), height - 1 - static_cast<int>(t.y + row)) + t.x * 3;
      CompositeFrameTileRow(canvas.get(), row, static_cast<int>(t.w), dst, opacity);
    }
  }
  return bitmap;
}

Bitmap ApplyFrame(Bitmap bitmap, int width, int height, const ConversionSettings& s) {
  return ApplyFrameTiled(std::move(bitmap), width, height, s, kFrameEdgeTile);
}
