/*
 * Turns FreeImage bitmaps into QImages over the bitmap's own pixel memory where the depth allows,
 * and sizes pictures for a view. Wrap builds the image over FreeImage's rows with a cleanup
 * callback: Unload frees a bitmap the image owns, Release drops a heap shared_ptr that keeps a
 * shared bitmap alive. TakeScreenImage turns the rows over so the top row is first; UpsideDownView
 * leaves them as stored.
 */
#include "gui/screen_image.h"

#include <algorithm>

namespace gui {
namespace {

// A bitmap the screen formats can hold as it is: grey or palette, 24 or 32 bits.
bool ScreenReady(FIBITMAP* bitmap) {
  const unsigned depth = FreeImage_GetBPP(bitmap);
  return FreeImage_GetImageType(bitmap) == FIT_BITMAP && (depth == 8 || depth == 24 || depth == 32);
}

// Rows are used as they are, in a format whose bytes match FreeImage's: a
// per-pixel conversion of a large picture costs more than the pipeline.
QImage Wrap(FIBITMAP* bitmap, QImageCleanupFunction cleanup, void* owner) {
  static_assert(FI_RGBA_RED == 2 && FI_RGBA_BLUE == 0, "FreeImage keeps blue first on this platform");
  const unsigned depth = FreeImage_GetBPP(bitmap);
  // 24 bits use BGR888 to match the blue-first bytes; 8 bits are indexed through the colour table
  // below.
  const QImage::Format format = depth == 24 ? QImage::Format_BGR888
                                : depth == 32 ? QImage::Format_RGB32
                                              : QImage::Format_Indexed8;
  QImage image(static_cast<const uchar*>(FreeImage_GetBits(bitmap)), static_cast<int>(FreeImage_GetWidth(bitmap)),
               static_cast<int>(FreeImage_GetHeight(bitmap)), FreeImage_GetPitch(bitmap), format, cleanup, owner);
  if (depth == 8) {
    // Entries past the used count, or with no palette at all, become the grey i, i, i.
    QList<QRgb> table(256);
    const RGBQUAD* colours = FreeImage_GetPalette(bitmap);
    const unsigned count = std::min(256u, FreeImage_GetColorsUsed(bitmap));
    for (unsigned i = 0; i < 256; ++i)
      table[i] = colours && i < count ? qRgb(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue) : qRgb(i, i, i);
    image.setColorTable(table);
  }
  return image;
}

void Unload(void* bitmap) { FreeImage_Unload(static_cast<FIBITMAP*>(bitmap)); }
void Release(void* owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

}  // namespace

QImage TakeScreenImage(Bitmap bitmap) {
  if (!bitmap) return {};
  if (!ScreenReady(bitmap.get())) {
    // A failed conversion gives a null image.
    bitmap.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
    if (!bitmap) return {};
  }
  if (!FreeImage_FlipVertical(bitmap.get())) return {};  // FreeImage keeps the bottom row first
  // The image now owns the bitmap and unloads it when its last copy goes.
  FIBITMAP* owned = bitmap.release();
  return Wrap(owned, Unload, owned);
}

QImage UpsideDownView(FIBITMAP* bitmap, std::shared_ptr<const void> owner) {
  if (!bitmap) return {};
  // The heap shared_ptr holds `owner` until Release deletes it.
  if (ScreenReady(bitmap)) return Wrap(bitmap, Release, new std::shared_ptr<const void>(std::move(owner)));
  FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
  return converted ? Wrap(converted, Unload, converted) : QImage();
}

QSize FitSize(QSize image, QSize view) {
  // An empty image, or an invalid or empty view, keeps its own size; e.g. 4000 by 3000 in 800 by
  // 800 becomes 800 by 600, while 400 by 300 stays.
  if (image.isEmpty() || !view.isValid() || view.isEmpty()) return image;
  if (image.width() <= view.width() && image.height() <= view.height()) return image;
  return image.scaled(view, Qt::KeepAspectRatio);
}

QImage Fit(const QImage& image, QSize view) {
  const QSize size = FitSize(image.size(), view);
  if (image.isNull() || size == image.size()) return image;
  // Any reduced result, indexed ones included, comes out as RGB32.
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

}  // namespace gui
