/*
 * Brings a decoded bitmap to the bit depth an output format can save and builds the FreeImage JPEG
 * save flags. ConvertOutputDepth picks the target depth, using ChooseAutoDepth when the run asks
 * for automatic depth. It reaches that depth through one or two FreeImage conversions, each result
 * replacing the bitmap it was made from.
 */
#include "engine/depth.h"

#include "core/formats.h"
#include "engine/stages.h"

// Takes the first listed depth not below the source's, else the format's largest. For jpg ("8,24")
// a 16-bit source gives 24, and so does a 32-bit one; an unknown format gives 0.
int ChooseAutoDepth(const std::string& key, int sourceDepth) {
  const std::vector<int> depths = FormatDepths(key);
  for (int d : depths)
    if (d >= sourceDepth) return d;
  return depths.empty() ? 0 : depths.back();
}

namespace {

// Each conversion unloads what it was given, whether or not it produced a result.
using Convert = FIBITMAP* (*)(FIBITMAP*);
// The parameter owns the given bitmap, so it is released when this returns; a null result gives an
// empty Bitmap, which later steps pass through.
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
  // The chosen depth is written back into the run.
  if (run.autoDepth) run.targetDepth = ChooseAutoDepth(run.outputExtension, run.sourceDepth);
  const int bpp = static_cast<int>(FreeImage_GetBPP(bitmap.get()));
  if (bpp == run.targetDepth) return bitmap;
  const std::string& key = run.outputExtension;
  switch (run.targetDepth) {
    case 96: return Apply(std::move(bitmap), FreeImage_ConvertToRGBF);
    case 48: return Apply(std::move(bitmap), FreeImage_ConvertToRGB16);
    case 32: return Apply(std::move(bitmap), FreeImage_ConvertTo32Bits);
    case 24: return Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
    case 16:
      // Pictures wider than 32 bits go to 24 bits first, then to 16 bits.
      if (bpp > 32) bitmap = Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
      return Apply(std::move(bitmap),
                   IsOneOf(key, {"ico", "tga"}) ? FreeImage_ConvertTo16Bits555 : FreeImage_ConvertTo16Bits565);
    case 8:
      if (IsOneOf(key, {"j2k", "jp2", "jpg", "jxr"})) return Apply(std::move(bitmap), FreeImage_ConvertTo8Bits);
      if (bpp != 24) bitmap = Apply(std::move(bitmap), FreeImage_ConvertTo24Bits);
      // The other formats get a 24-bit picture reduced to a 256-colour palette with Wu's
      // quantizer.
      return Apply(std::move(bitmap), QuantizeWu);
    case 4: return Apply(std::move(bitmap), FreeImage_ConvertTo4Bits);
    case 1: return Apply(std::move(bitmap), DitherFloydSteinberg);
    default: return nullptr;  // no conversion reaches this depth: the save fails
  }
}

int SaveFlagsFor(const std::string& key, const ConversionSettings& s) {
  if (key != "jpg") return 0;
  // The quality number forms the low part of the flags. A chroma or save-mode value outside the
  // cases below adds nothing.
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
