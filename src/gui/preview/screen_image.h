// Pictures for the screen, made no larger than they are shown: the encoded
// JPEG decoded at the decoder's smallest scale that covers the view, and the
// input's rows reduced to the view as they are read. Full size only when the
// picture is shown at 100 %.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JpegFeed;

namespace gui {

// The size an image is shown at in a view: scaled, up or down, to the largest
// that fits. The view paints the same rule.
QSize FitSize(QSize image, QSize view);

// The size a picture is read at for a view: FitSize, never above its own size
// (a small picture is enlarged on screen, not in the decoder).
QSize ReadSize(QSize image, QSize view);

// The image scaled to FitSize (smoothly when reduced); itself when it fits exactly.
QImage Fit(const QImage& image, QSize view);

// The JPEG of `length` bytes at `bytes`, of `size`, decoded with the accurate integer DCT: at
// full size when `actual`, else at the smallest scale still at least its
// ReadSize in `view`. Null, with `failure` (empty when cancelled), when it
// cannot be.
QImage DecodeForScreen(const uint8_t* bytes, size_t length, QSize size, QSize view, bool actual,
                       const std::atomic<bool>& cancel, std::string& failure);
// The same for a JPEG that arrives through `feed` while it is encoded, its
// size read from its header.
QImage DecodeFedForScreen(JpegFeed& feed, QSize view, bool actual, const std::atomic<bool>& cancel,
                          std::string& failure);

// The Targa file at `path` as it decodes, top row first: at full size when
// `actual`, else reduced (each pixel the mean of those it covers) to its
// ReadSize in `view`, read a band of rows at a time. `fullSize` is set to the
// file's own size. Null, with `failure` (empty when cancelled), when the file
// does not read.
QImage InputForScreen(const std::string& path, QSize view, bool actual, const std::atomic<bool>& cancel,
                      QSize& fullSize, std::string& failure);

}  // namespace gui
