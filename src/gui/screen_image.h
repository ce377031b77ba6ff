// Pictures for the screen: FreeImage bitmaps as QImages, and their fitted size.
#pragma once

#include <FreeImage.h>

#include <QImage>
#include <QSize>

#include <memory>

#include "core/bitmap.h"

namespace gui {

// The bitmap as a QImage, top row first. A grey, 24- or 32-bit bitmap is
// turned over in place and handed to the image, which frees it: no second
// copy of a large picture is made. Other depths are converted.
QImage TakeScreenImage(Bitmap bitmap);

// The bitmap's rows as they lie in memory, bottom row first, shared with the
// bitmap where the depth allows (the image then holds `owner`, which keeps
// the bitmap alive); else a converted copy, also bottom row first. For a
// picture that must stay a bitmap, shown turned over by the view.
QImage UpsideDownView(FIBITMAP* bitmap, std::shared_ptr<const void> owner);

// The size an image is shown at in a view: its own when it fits, else scaled
// down to fit. The view paints the same rule.
QSize FitSize(QSize image, QSize view);

// The image smoothly scaled to FitSize; itself when it fits.
QImage Fit(const QImage& image, QSize view);

}  // namespace gui
