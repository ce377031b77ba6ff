// The tiles the solid frame is painted on, shared by the overlay module, which
// paints them, and the planner, which counts what they hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "settings/settings.h"

// Each tile is painted with a margin that is not composited: cairo's coverage
// of pixels right at a canvas edge can differ from an uncut canvas.
inline constexpr int kFrameApron = 4;
// Corners up to this size get one canvas; larger ones (rare, huge frames) are
// cut, which may shift the antialiasing of their seam by a level or two. No
// tile is larger.
inline constexpr int64_t kFrameCornerTile = 4096;
// The side of the edge tiles, whether the frame is drawn on a whole image or on
// streamed bands: the tiling decides the antialiased pixels.
inline constexpr int kFrameEdgeTile = 2048;

struct FrameTile {
  int64_t x, y, w, h;  // the part of the image the tile covers, apron excluded
};

// Bytes of the painted ARGB canvas of a tile, apron included.
inline uint64_t FrameTileBytes(const FrameTile& t) {
  return static_cast<uint64_t>(t.w + 2 * kFrameApron) * static_cast<uint64_t>(t.h + 2 * kFrameApron) * 4;
}

// The tiles that cover the frame's margins on a width × height image, cut from
// the margins as corners and edges: only the corners hold diagonals, which a
// canvas edge must not cut, while the edges may be tiled freely.
inline std::vector<FrameTile> LayOutFrameTiles(int width, int height, const ConversionSettings& s, int tile) {
  std::vector<FrameTile> tiles;
  if (width <= 0 || height <= 0 || tile <= 0) return tiles;
  const int64_t W = width, H = height;
  const int64_t T = std::clamp<int64_t>(s.solidTop, 0, H);
  const int64_t B = std::clamp<int64_t>(s.solidBottom, 0, H - T);
  const int64_t L = std::clamp<int64_t>(s.solidLeft, 0, W);
  const int64_t R = std::clamp<int64_t>(s.solidRight, 0, W - L);
  const int64_t midW = W - L - R, midH = H - T - B;
  struct Region {
    int64_t x, y, w, h;
    bool corner;
  };
  const Region regions[] = {
      {0, 0, L, T, true},     {W - R, 0, R, T, true},    {0, H - B, L, B, true}, {W - R, H - B, R, B, true},
      {L, 0, midW, T, false}, {L, H - B, midW, B, false}, {0, T, L, midH, false}, {W - R, T, R, midH, false}};
  for (const Region& r : regions) {
    const int64_t step = r.corner ? kFrameCornerTile : std::min<int64_t>(tile, kFrameCornerTile);
    for (int64_t ty = r.y; ty < r.y + r.h; ty += step)
      for (int64_t tx = r.x; tx < r.x + r.w; tx += step)
        tiles.push_back({tx, ty, std::min<int64_t>(step, r.x + r.w - tx), std::min<int64_t>(step, r.y + r.h - ty)});
  }
  return tiles;
}
