/*
 * Makes the pictures the preview draws, at the size they are drawn. The written JPEG is decoded at
 * the decoder's smallest scale that covers the needed size, either from bytes in memory or from a
 * feed whose size is only learnt from its header. The input TGA is read row by row and turned into
 * blue, green, red with FreeImage's line conversions; when it is shown smaller, its rows are
 * averaged down box by box. Fit then scales a decoded picture into the view. Each decode checks
 * the shared cancel flag as its rows come.
 */
#include "gui/preview/screen_image.h"

#include <FreeImage.h>

#include <cstring>

#include "engine/jpeg/jpeg_readback.h"
#include "engine/tga/tga_decode.h"
#include "engine/tga/tga_rows.h"

namespace gui {
namespace {

// A row of the forms TgaRows hands out, as blue, green, red: FreeImage's own
// line conversions, as its depth conversion shows the picture.
void ToBgr(const TgaRows& rows, const uint8_t* row, uint8_t* out) {
  BYTE* in = const_cast<BYTE*>(row);
  const int width = static_cast<int>(rows.width);
  // Palette indices go through the row's palette, 16-bit pixels are read as 5-5-5, and four-byte
  // pixels drop their fourth byte; three-byte rows are already in this order, so they are copied.
  switch (rows.bytesPerPixel) {
    case 1: FreeImage_ConvertLine8To24(out, in, width, const_cast<RGBQUAD*>(rows.palette)); break;
    case 2: FreeImage_ConvertLine16To24_555(out, in, width); break;
    case 3: std::memcpy(out, in, size_t{rows.width} * 3); break;
    default: FreeImage_ConvertLine32To24(out, in, width); break;
  }
}

// Sums of the source pixels that fall in each target pixel of one target row.
class RowReducer {
 public:
  // Source column x goes to target column x·width/sourceWidth, taken in 64 bits. For example, 1000
  // columns into 300 give target column 0 the source columns 0–3 and column 1 the columns 4–6;
  // count_ holds how many each target column gets.
  RowReducer(unsigned sourceWidth, unsigned sourceHeight, QImage& target)
      : sourceHeight_(sourceHeight), target_(target), column_(sourceWidth), count_(target.width()),
        sums_(size_t(target.width()) * 3) {
    const uint64_t width = static_cast<uint64_t>(target.width());
    for (unsigned x = 0; x < sourceWidth; ++x) ++count_[column_[x] = static_cast<unsigned>(x * width / sourceWidth)];
  }
  // Rows must come in increasing y. A row belonging to a new target row first writes out the one
  // summed so far, so each target row is written once.
  void Add(unsigned y, const uint8_t* bgr) {
    const unsigned row = TargetRow(y);
    if (rows_ > 0 && row != current_) Flush();
    current_ = row;
    ++rows_;
    for (size_t x = 0; x < column_.size(); ++x, bgr += 3) {
      uint64_t* sum = &sums_[size_t{column_[x]} * 3];
      sum[0] += bgr[0], sum[1] += bgr[1], sum[2] += bgr[2];
    }
  }
  // Writes the mean of each box, rounded to nearest by adding half of n, the box's pixel count,
  // before dividing. It does nothing when no row came since the last flush.
  void Flush() {
    if (rows_ == 0) return;
    uint8_t* out = target_.scanLine(static_cast<int>(current_));
    for (size_t x = 0; x < count_.size(); ++x) {
      const uint64_t n = uint64_t{count_[x]} * rows_;
      for (int k = 0; k < 3; ++k) out[x * 3 + k] = static_cast<uint8_t>((sums_[x * 3 + k] + n / 2) / n);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rows_ = 0;
  }

 private:
  unsigned TargetRow(unsigned y) const {
    return static_cast<unsigned>(uint64_t{y} * static_cast<uint64_t>(target_.height()) / sourceHeight_);
  }
  unsigned sourceHeight_;
  QImage& target_;
  std::vector<unsigned> column_, count_;
  std::vector<uint64_t> sums_;
  unsigned current_ = 0, rows_ = 0;
};

// A sink that decodes into a new image of the size the decoder chose.
JpegScreenSink ImageSink(QImage& image, const std::atomic<bool>& cancel) {
  JpegScreenSink sink;
  // Called with the size the decoder picked. A failed allocation leaves a null image and returns
  // false.
  sink.begin = [&image](unsigned width, unsigned height, bool grey) {
    image = QImage(static_cast<int>(width), static_cast<int>(height),
                   grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    return !image.isNull();
  };
  // Hands out no row once cancel is set.
  sink.row = [&](unsigned y) -> uint8_t* { return cancel.load() ? nullptr : image.scanLine(static_cast<int>(y)); };
  return sink;
}

}  // namespace

QSize FitSize(QSize image, QSize view) {
  // An empty picture, or an empty or invalid view, keeps the size; otherwise it may grow: 200×100
  // into 800×500 gives 800×400.
  if (image.isEmpty() || !view.isValid() || view.isEmpty()) return image;
  return image.scaled(view, Qt::KeepAspectRatio);
}

// Never larger than the picture: 200×100 stays 200×100, while 4000×3000 in an 800×500 view reads
// at 666×500.
QSize ReadSize(QSize image, QSize view) { return FitSize(image, view).boundedTo(image); }

QImage Fit(const QImage& image, QSize view) {
  const QSize size = FitSize(image.size(), view);
  if (image.isNull() || size == image.size()) return image;
  // Enlarged, each pixel stays a sharp block: smoothing would invent detail.
  const bool enlarges = size.width() > image.width();
  return image.scaled(size, Qt::IgnoreAspectRatio, enlarges ? Qt::FastTransformation : Qt::SmoothTransformation);
}

QImage DecodeForScreen(const uint8_t* bytes, size_t length, QSize size, QSize view, bool actual,
                       const std::atomic<bool>& cancel, std::string& failure) {
  // At 100 % the decode must cover full size; otherwise the fitted size, capped at full size.
  const QSize least = actual ? size : ReadSize(size, view);
  QImage image;
  if (!DecodeJpegCovering(bytes, length, static_cast<unsigned>(least.width()),
                          static_cast<unsigned>(least.height()), ImageSink(image, cancel), failure))
    return {};
  return image;
}

QImage DecodeFedForScreen(JpegFeed& feed, QSize view, bool actual, const std::atomic<bool>& cancel,
                          std::string& failure) {
  // The feed's size is known only once its header is read, so the size to cover is worked out when
  // the decoder reports it.
  const CoverSize least = [&](unsigned width, unsigned height, unsigned& minWidth, unsigned& minHeight) {
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    const QSize cover = actual ? size : ReadSize(size, view);
    minWidth = static_cast<unsigned>(cover.width());
    minHeight = static_cast<unsigned>(cover.height());
  };
  QImage image;
  if (!DecodeFedJpegCovering(feed, least, ImageSink(image, cancel), failure)) return {};
  return image;
}

QImage InputForScreen(const std::string& path, QSize view, bool actual, const std::atomic<bool>& cancel,
                      QSize& fullSize, std::string& failure) {
  CheckedTarga source;
  if (!OpenCheckedTarga(path, true, source, failure)) return {};
  TgaRows rows;
  OpenTgaRows(rows, source.reader, source.check, false, false);
  fullSize = QSize(static_cast<int>(rows.width), static_cast<int>(rows.height));
  const QSize size = actual ? fullSize : ReadSize(fullSize, view);
  QImage image(size, QImage::Format_BGR888);
  if (image.isNull()) return failure = "not enough memory to show the input", QImage();
  std::vector<uint8_t> bgr(size_t{rows.width} * 3);
  // At full size, rows convert straight into the image; smaller, each passes through bgr into the
  // reducer.
  const bool reduces = size != fullSize;
  // Built in both cases; with no Add, its final Flush writes nothing.
  RowReducer reducer(rows.width, rows.height, image);
  for (unsigned y = 0; y < rows.height; ++y) {
    // A cancel returns a null image with failure cleared, which tells it apart from a read error.
    if (cancel.load()) return failure.clear(), QImage();
    const uint8_t* row = NextTgaRow(rows);
    if (!row) return failure = path + ": " + (rows.failure.empty() ? "read error" : rows.failure), QImage();
    ToBgr(rows, row, reduces ? bgr.data() : image.scanLine(static_cast<int>(y)));
    if (reduces) reducer.Add(y, bgr.data());
  }
  reducer.Flush();
  return image;
}

}  // namespace gui
