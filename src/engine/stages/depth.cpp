#include "engine/stages/depth.h"

#include <algorithm>

#include "core/formats.h"
#include "engine/stages/stages.h"
#include "settings/color.h"

int ChooseAutoDepth(const std::string& key, int sourceDepth, bool colour) {
  const std::vector<int> depths = FormatDepths(key);
  const int least = colour && sourceDepth < 24 ? 24 : sourceDepth;
  for (int d : depths)
    if (d >= least) return d;
  return depths.empty() ? 0 : depths.back();
}

namespace {
bool Grey(BYTE r, BYTE g, BYTE b) { return r == g && g == b; }
}  // namespace

bool HoldsColour(FIBITMAP* bitmap) {
  if (!bitmap || FreeImage_GetImageType(bitmap) != FIT_BITMAP) return false;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  if (bpp <= 8) {
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    const unsigned entries = std::min(FreeImage_GetColorsUsed(bitmap), 256u);
    bool coloured[256] = {};
    bool any = false;
    for (unsigned i = 0; palette && i < entries; ++i)
      any |= coloured[i] = !Grey(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
    if (!any) return false;
    // Only the entries the pixels use count; an unused coloured entry is no colour.
    for (unsigned y = 0; y < height; ++y) {
      const BYTE* line = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < width; ++x) {
        BYTE index = 0;
        if (bpp == 8)
          index = line[x];
        else if (!FreeImage_GetPixelIndex(bitmap, x, y, &index))
          continue;
        if (coloured[index]) return true;
      }
    }
    return false;
  }
  if (bpp == 24 || bpp == 32) {
    const unsigned step = bpp / 8;
    for (unsigned y = 0; y < height; ++y) {
      const BYTE* p = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < width; ++x, p += step)
        if (!Grey(p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE])) return true;
    }
    return false;
  }
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      RGBQUAD c{};
      if (FreeImage_GetPixelColor(bitmap, x, y, &c) && !Grey(c.rgbRed, c.rgbGreen, c.rgbBlue)) return true;
    }
  return false;
}

bool WatermarkDrawsColour(const ConversionSettings& s) {
  if (s.doWatermark != 1) return false;
  auto coloured = [](const std::string& hex, int opacity) {
    const uint32_t c = ParseHexColor(hex, 255);
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return opacity > 0 && (r != g || g != b);
  };
  return coloured(s.fontColor, s.textOpacity) || coloured(s.backColor, s.backOpacity);
}

namespace {

// Each conversion unloads what it was given, whether or not it produced a result.
using Convert = FIBITMAP* (*)(FIBITMAP*);
Bitmap Apply(Bitmap bitmap, Convert convert) {
  if (!bitmap) return nullptr;
  return Bitmap(convert(bitmap.get()));
}

FIBITMAP* QuantizeWu(FIBITMAP* b) { return FreeImage_ColorQuantizeEx(b, FIQ_WUQUANT, 256, 0, nullptr); }
FIBITMAP* DitherFloydSteinberg(FIBITMAP* b) { return FreeImage_Dither(b, FID_FS); }

bool IsOneOf(const std::string& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

}  // namespace

Bitmap ConvertOutputDepth(Bitmap bitmap, ConversionRun& run) {
  if (!bitmap) return nullptr;
  // Never below the depth already chosen for this image (which a watermark may
  // have shown); colour the image gained since then raises it.
  if (run.autoDepth) {
    const bool colour = ChooseAutoDepth(run.outputExtension, run.sourceDepth) < 24 && HoldsColour(bitmap.get());
    run.targetDepth = std::max(run.targetDepth, ChooseAutoDepth(run.outputExtension, run.sourceDepth, colour));
  }
  const int bpp = static_cast<int>(FreeImage_GetBPP(bitmap.get()));
  const std::string& key = run.outputExtension;
  // The JPEG writer takes an 8-bit picture that the library judges a reversed
  // grey ramp as 255 minus each index, whatever its palette holds. A palette
  // only near that ramp (a short colour map over the library's default ramp,
  // or indices a colour adjustment moved there) would come out inverted: its
  // own greys are written instead, which for a true reversed ramp are the same.
  if (bpp == 8 && run.targetDepth == 8 && key == "jpg" && FreeImage_GetColorType(bitmap.get()) == FIC_MINISWHITE)
    return Apply(std::move(bitmap), FreeImage_ConvertToGreyscale);
  if (bpp == run.targetDepth) return bitmap;
  switch (run.targetDepth) {
    case 96: return Apply(std::move(bitmap), FreeImage_ConvertToRGBF);
    case 48: return Apply(std::move(bitmap), FreeImage_ConvertToRGB16);
    case 32: return Apply(std::move(bitmap), FreeImage_ConvertTo32Bits);
    case 24: return Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
    case 16:
      if (bpp > 32) bitmap = Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
      return Apply(std::move(bitmap),
                   IsOneOf(key, {"ico", "tga"}) ? FreeImage_ConvertTo16Bits555 : FreeImage_ConvertTo16Bits565);
    case 8:
      if (IsOneOf(key, {"j2k", "jp2", "jpg", "jxr"})) return Apply(std::move(bitmap), FreeImage_ConvertTo8Bits);
      if (bpp != 24) bitmap = Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
      return Apply(std::move(bitmap), QuantizeWu);
    case 4: return Apply(std::move(bitmap), FreeImage_ConvertTo4Bits);
    case 1: return Apply(std::move(bitmap), DitherFloydSteinberg);
    default: return nullptr;  // no conversion reaches this depth: the save fails
  }
}

int SaveFlagsFor(const std::string& key, const ConversionSettings& s) {
  if (key != "jpg") return 0;
  int flags = s.jpgQuality;
  switch (s.jpgChroma) {
    case 0: flags |= JPEG_SUBSAMPLING_444; break;
    case 1: flags |= JPEG_SUBSAMPLING_422; break;
    case 2: flags |= JPEG_SUBSAMPLING_420; break;
    case 3: flags |= JPEG_SUBSAMPLING_411; break;
    default: break;
  }
  switch (s.jpgSaveAs) {
    case 1: flags |= JPEG_BASELINE; break;
    case 2: flags |= JPEG_OPTIMIZE; break;
    case 3: flags |= JPEG_PROGRESSIVE; break;
    default: break;
  }
  return flags;
}
