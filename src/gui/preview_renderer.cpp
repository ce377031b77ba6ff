#include "gui/preview_renderer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/messages.h"
#include "core/bitmap.h"
#include "core/formats.h"
#include "engine/overlay_module.h"
#include "engine/render.h"
#include "engine/run.h"
#include "engine/tga_decode.h"
#include "gui/input_list.h"
#include "gui/run_request.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace gui {

struct PreviewRenderer::RenderJob {
  uint64_t generation = 0;
  PreviewSubject subject;
  ConversionSettings settings;
  QSize view;
};

struct PreviewRenderer::MeasureJob {
  uint64_t generation = 0;
  std::shared_ptr<FIBITMAP> bitmap;
  int formatId = 0;
  int flags = 0;
};

// What the render thread keeps between renders: the decoded input of the file
// last shown, the watermark font, and the last picture for refitting.
struct PreviewRenderer::Cache {
  std::string path;
  int64_t size = -1;
  int64_t modifiedNs = 0;
  DecodedImage decoded;
  QImage original;
  QImage originalFitted;

  const OverlayEntryPoints* overlays = nullptr;
  WatermarkFont* font = nullptr;
  std::string fontKey;

  uint64_t generation = 0;
  QImage picture;

  ~Cache() {
    if (font && overlays) overlays->releaseWatermarkFont(font);
  }
};

namespace {

std::atomic<int> liveThreads{0};

// Counts a thread from before it starts until its function returns.
template <typename F>
std::thread CountedThread(F body) {
  ++liveThreads;
  return std::thread([body] {
    body();
    --liveThreads;
  });
}

std::string Msg(const char* key) { return GetLanguageText("Msg", key); }

// The size an image is shown at in a view: its own when it fits, else scaled
// down to fit. The view paints the same rule.
QSize FitSize(QSize image, QSize view) {
  if (image.isEmpty() || !view.isValid() || view.isEmpty()) return image;
  if (image.width() <= view.width() && image.height() <= view.height()) return image;
  return image.scaled(view, Qt::KeepAspectRatio);
}

QImage Fit(const QImage& image, QSize view) {
  const QSize size = FitSize(image.size(), view);
  if (image.isNull() || size == image.size()) return image;
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

bool Stat(const std::string& path, int64_t& size, int64_t& modifiedNs) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  size = st.st_size;
  modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

DecodedImage DecodeFile(const std::string& path) {
  DecodedImage result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ByteReader reader;
  if (!file || !OpenByteReader(reader, file)) {
    if (file) std::fclose(file);
    result.failure = "cannot open the file";
    return result;
  }
  result = DecodeTargaFrom(reader);
  std::fclose(file);
  return result;
}

// The file a run of `input` converts first, with its subfolder below the
// input folder; empty with `refusal` set when the run would find none.
std::string FirstInputFile(const std::string& input, ConversionRun& run, std::string& refusal) {
  ConversionRun set;
  std::vector<std::string> unreadable;
  if (FillInputSetFromText(set, input, unreadable) == 0) return refusal = Msg("Empty input files"), std::string();
  const std::string path = set.inputOrder.empty() ? set.inputFiles.begin()->first : set.inputOrder.front();
  run.inputRoot = set.inputRoot;
  run.relativeSubfolder = set.inputFiles.at(path).relativeSubfolder;
  return path;
}

}  // namespace

QImage ScreenImage(FIBITMAP* bitmap) {
  if (!bitmap) return {};
  Bitmap converted;
  unsigned depth = FreeImage_GetBPP(bitmap);
  if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || (depth != 8 && depth != 24 && depth != 32)) {
    converted.reset(FreeImage_ConvertTo24Bits(bitmap));
    if (!converted) return {};
    bitmap = converted.get();
    depth = 24;
  }
  // Rows are copied as they are, in a format whose bytes match FreeImage's:
  // a per-pixel conversion of a large picture costs more than the pipeline.
  static_assert(FI_RGBA_RED == 2 && FI_RGBA_BLUE == 0, "FreeImage keeps blue first on this platform");
  const QImage::Format format = depth == 24 ? QImage::Format_BGR888
                                : depth == 32 ? QImage::Format_RGB32
                                              : QImage::Format_Indexed8;
  const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
  QImage image(width, height, format);
  if (image.isNull()) return {};
  if (depth == 8) {
    QList<QRgb> table(256);
    const RGBQUAD* colours = FreeImage_GetPalette(bitmap);
    const unsigned count = std::min(256u, FreeImage_GetColorsUsed(bitmap));
    for (unsigned i = 0; i < 256; ++i)
      table[i] = colours && i < count ? qRgb(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue) : qRgb(i, i, i);
    image.setColorTable(table);
  }
  const size_t bytes = static_cast<size_t>(width) * (depth / 8);
  for (int y = 0; y < height; ++y)  // FreeImage keeps the bottom row first
    std::memcpy(image.scanLine(y), FreeImage_GetScanLine(bitmap, height - 1 - y), bytes);
  return image;
}

double PeakSignalToNoise(FIBITMAP* reference, FIBITMAP* encoded) {
  if (!reference || !encoded) return -1;
  const unsigned width = FreeImage_GetWidth(reference), height = FreeImage_GetHeight(reference);
  if (width != FreeImage_GetWidth(encoded) || height != FreeImage_GetHeight(encoded)) return -1;
  // Grey against grey byte for byte; anything else as 24-bit colour.
  Bitmap a, b;
  FIBITMAP* left = reference;
  FIBITMAP* right = encoded;
  const bool grey = FreeImage_GetBPP(reference) == 8 && FreeImage_GetBPP(encoded) == 8 &&
                    FreeImage_GetColorType(reference) == FIC_MINISBLACK &&
                    FreeImage_GetColorType(encoded) == FIC_MINISBLACK;
  if (!grey) {
    if (FreeImage_GetBPP(left) != 24) a.reset(FreeImage_ConvertTo24Bits(left)), left = a.get();
    if (FreeImage_GetBPP(right) != 24) b.reset(FreeImage_ConvertTo24Bits(right)), right = b.get();
    if (!left || !right) return -1;
  }
  const unsigned bytes = width * (grey ? 1 : 3);
  uint64_t sum = 0;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* p = FreeImage_GetScanLine(left, y);
    const BYTE* q = FreeImage_GetScanLine(right, y);
    for (unsigned x = 0; x < bytes; ++x) {
      const int d = static_cast<int>(p[x]) - static_cast<int>(q[x]);
      sum += static_cast<uint64_t>(d * d);
    }
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  const double mse = static_cast<double>(sum) / (static_cast<double>(bytes) * height);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

PreviewRenderer::PreviewRenderer(std::function<void(PreviewPicture)> onPicture,
                                 std::function<void(PreviewMeasure)> onMeasure)
    : onPicture_(std::move(onPicture)), onMeasure_(std::move(onMeasure)), cache_(std::make_unique<Cache>()) {
  renderThread_ = CountedThread([this] { RenderLoop(); });
  measureThread_ = CountedThread([this] { MeasureLoop(); });
}

int PreviewRenderer::LiveThreads() { return liveThreads.load(); }

PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    latest_ = 0;  // whatever is running is stale now: it delivers nothing
  }
  renderWake_.notify_all();
  measureWake_.notify_all();
  renderThread_.join();
  measureThread_.join();
}

uint64_t PreviewRenderer::Render(const PreviewSubject& subject, const ConversionSettings& settings, QSize view) {
  auto job = std::make_unique<RenderJob>();
  job->subject = subject;
  job->settings = settings;
  job->view = view;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = ++latest_;
    job->generation = generation;
    renderJob_ = std::move(job);  // an older job not yet started is dropped here
    refit_.reset();
  }
  renderWake_.notify_one();
  return generation;
}

void PreviewRenderer::Refit(QSize view) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (renderJob_)
      renderJob_->view = view;
    else
      refit_ = view;
  }
  renderWake_.notify_one();
}

void PreviewRenderer::Retire(PreviewPicture picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retired_.push_back(std::move(picture));
  }
  renderWake_.notify_one();
}

bool PreviewRenderer::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !renderJob_ && !refit_ && !measureJob_ && !rendering_ && !measuring_;
}

void PreviewRenderer::RenderLoop() {
  for (;;) {
    std::unique_ptr<RenderJob> job;
    std::optional<QSize> refit;
    uint64_t generation;
    std::vector<PreviewPicture> retired;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      renderWake_.wait(lock, [this] { return stop_ || renderJob_ || refit_ || !retired_.empty(); });
      rendering_ = false;
      retired.swap(retired_);
      if (stop_) break;
      job = std::move(renderJob_);
      refit.swap(refit_);
      generation = latest_;
      rendering_ = true;
    }
    retired.clear();
    if (job)
      RenderOne(*job);
    else if (refit)
      RefitOne(generation, *refit);
    std::lock_guard<std::mutex> lock(mutex_);
    rendering_ = false;
  }
  cache_.reset();  // the font is released on the thread that used it
}

void PreviewRenderer::RefitOne(uint64_t generation, QSize view) {
  Cache& c = *cache_;
  if (c.generation != generation || c.picture.isNull()) return;
  PreviewPicture out;
  out.generation = generation;
  out.picture = c.picture;
  out.fitted = Fit(c.picture, view);
  out.original = c.original;
  if (c.originalFitted.size() != FitSize(c.original.size(), view)) c.originalFitted = Fit(c.original, view);
  out.originalFitted = c.originalFitted;
  out.width = c.picture.width();
  out.height = c.picture.height();
  out.depth = -1;  // unchanged
  if (!Stale(generation)) onPicture_(std::move(out));
}

void PreviewRenderer::RenderOne(const RenderJob& job) {
  Cache& c = *cache_;
  const ConversionSettings& s = job.settings;
  PreviewPicture out;
  out.generation = job.generation;
  auto fail = [&](const std::string& message) {
    out.message = QString::fromStdString(message);
    c.generation = 0;
    c.picture = QImage();
    if (!Stale(job.generation)) onPicture_(std::move(out));
  };

  ConversionRun run;
  run.outputExtension = job.subject.outputExtension;
  run.randomToken = job.subject.randomToken;
  run.sequenceNumber = job.subject.sequenceNumber;
  std::string refusal;
  run.inputPath = FirstInputFile(job.subject.input, run, refusal);
  if (run.inputPath.empty()) return fail(refusal);
  std::string folder = job.subject.outputFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  run.outputFolder = folder;
  if (const std::optional<RunRefusal> refused = SettingsRefusal(s, run.outputExtension)) return fail(refused->message);

  // Overlays as the run's preparation takes them; the font is kept while its
  // settings stay the same.
  if (NeedsOverlays(s)) {
    std::string detail;
    run.overlays = LoadOverlayModule(detail);
    if (!run.overlays) return fail("Frames and watermarks need the overlay module, which cannot be loaded:\n" + detail);
    c.overlays = run.overlays;
  }
  if (s.doWatermark == 1) {
    const std::string key = s.font + '\n' + std::to_string(s.fontStyle) + '\n' + std::to_string(s.fontSize) + '\n' +
                            std::to_string(s.fontEffect);
    if (!c.font || c.fontKey != key) {
      if (c.font) c.overlays->releaseWatermarkFont(c.font);
      c.font = c.overlays->loadWatermarkFont(s);
      c.fontKey = c.font ? key : std::string();
    }
    if (!c.font) return fail(FormatMessageText(Msg("Invalid watermark font"), s.font));
    run.watermarkFont = c.font;
  }

  // The decoded input serves every render of the same, unchanged file.
  int64_t size = -1, modified = 0;
  Stat(run.inputPath, size, modified);
  if (run.inputPath != c.path || size != c.size || modified != c.modifiedNs || !c.decoded.bitmap) {
    c.path.clear();
    c.original = c.originalFitted = QImage();
    c.decoded = DecodeFile(run.inputPath);
    if (!c.decoded.bitmap) {
      const std::string why = c.decoded.failure.empty() ? "not a readable Targa image" : c.decoded.failure;
      return fail(run.inputPath + ": " + why);
    }
    c.path = run.inputPath;
    c.size = size;
    c.modifiedNs = modified;
    c.original = ScreenImage(c.decoded.bitmap.get());
  }
  if (Stale(job.generation)) return;

  Bitmap result;
  if (!RunWithoutSaving(run, s, c.decoded, result)) return fail(run.inputPath + ": " + run.failure);
  if (Stale(job.generation)) return;

  // The encoder works on its own thread while the picture goes to the screen.
  auto measure = std::make_unique<MeasureJob>();
  measure->generation = job.generation;
  measure->bitmap = std::shared_ptr<FIBITMAP>(result.release(), BitmapDeleter());
  measure->formatId = run.outputFormatId;
  measure->flags = run.saveFlags;
  FIBITMAP* bitmap = measure->bitmap.get();
  out.depth = static_cast<int>(FreeImage_GetBPP(bitmap));
  out.width = static_cast<int>(FreeImage_GetWidth(bitmap));
  out.height = static_cast<int>(FreeImage_GetHeight(bitmap));
  out.outputPath = QString::fromStdString(run.outputPath);
  out.picture = ScreenImage(bitmap);
  if (out.picture.isNull()) return fail("not enough memory to show the picture");
  out.fitted = Fit(out.picture, job.view);
  if (c.originalFitted.isNull() || c.originalFitted.size() != FitSize(c.original.size(), job.view))
    c.originalFitted = Fit(c.original, job.view);
  out.original = c.original;
  out.originalFitted = c.originalFitted;
  c.generation = job.generation;
  c.picture = out.picture;
  if (Stale(job.generation)) return;
  onPicture_(std::move(out));
  // The encoder starts once the picture is on its way, so that the two do not
  // share the processor while the user waits for the picture.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latest_ == job.generation) measureJob_ = std::move(measure);
  }
  measureWake_.notify_one();
}

void PreviewRenderer::MeasureLoop() {
  for (;;) {
    std::unique_ptr<MeasureJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      measureWake_.wait(lock, [this] { return stop_ || measureJob_; });
      measuring_ = false;
      if (stop_) break;
      job = std::move(measureJob_);
      measuring_ = true;
    }
    PreviewMeasure out;
    out.generation = job->generation;
    std::vector<uint8_t> bytes;
    std::string failure;
    if (!Stale(job->generation)) {
      if (EncodeToMemory(job->bitmap.get(), job->formatId, job->flags, bytes, failure)) {
        out.bytes = static_cast<qint64>(bytes.size());
        FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
        Bitmap decoded(memory ? FreeImage_LoadFromMemory(static_cast<FREE_IMAGE_FORMAT>(job->formatId), memory, 0)
                              : nullptr);
        if (memory) FreeImage_CloseMemory(memory);
        out.psnr = PeakSignalToNoise(job->bitmap.get(), decoded.get());
      } else {
        out.failure = QString::fromStdString(failure);
      }
      if (!Stale(job->generation)) onMeasure_(std::move(out));
    }
    job.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    measuring_ = false;
  }
}

}  // namespace gui
