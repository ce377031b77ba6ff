#include "gui/preview/preview_renderer.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/run/render.h"
#include "engine/run/run.h"
#include "gui/preview/preview_input.h"
#include "gui/preview/preview_overlays.h"
#include "gui/window/run_request.h"
#include "gui/preview/screen_image.h"
#include "platform/platform.h"
#include "settings/byte_size.h"

namespace gui {
namespace {

std::atomic<int> liveThreads{0};

struct Screen {
  QSize view;
  bool actualSize = false;
  bool operator==(const Screen& o) const { return view == o.view && actualSize == o.actualSize; }
};

struct RenderJob {
  uint64_t generation = 0;
  PreviewSubject subject;
  ConversionSettings settings;
  Screen screen;
};

// A file as it stands on disk: a change of size or time means a new picture.
struct FileStamp {
  std::string path;
  int64_t size = -1, modifiedNs = 0;
  bool operator==(const FileStamp& o) const {
    return path == o.path && size == o.size && modifiedNs == o.modifiedNs;
  }
};

FileStamp Stamp(const std::string& path) {
  FileStamp stamp{path};
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return stamp;
  stamp.size = st.st_size;
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// The input shown by Original, kept while its file and the screen stay the
// same: edits of the settings leave it as it is.
struct OriginalPicture {
  FileStamp file;
  Screen screen;
  QImage image;
  QSize size;
};

// What the picture shown was made from, for making it again at another size.
struct ShownOutput {
  uint64_t generation = 0;
  platform::PageBytes bytes;
  QSize size;
  std::string input;
};

// The run a conversion of the subject's first file is.
ConversionRun RunFor(const PreviewSubject& subject, const PreviewInput& first) {
  ConversionRun run;
  run.outputExtension = subject.outputExtension;
  run.randomToken = subject.randomToken;
  run.sequenceNumber = subject.sequenceNumber;
  run.inputPath = first.path;
  run.inputRoot = first.inputRoot;
  run.relativeSubfolder = first.relativeSubfolder;
  run.outputFolder = subject.outputFolder;
  if (!run.outputFolder.empty() && run.outputFolder.back() != '/') run.outputFolder += '/';
  return run;
}

}  // namespace

struct PreviewRendererState {
  std::mutex mutex;  // guards the mailbox below, held only to hand work over
  std::condition_variable wake;
  std::unique_ptr<RenderJob> job;
  std::optional<Screen> refit;
  std::vector<PreviewPicture> retired;
  bool busy = false, stop = false;

  std::atomic<uint64_t> latest{0};
  std::atomic<bool> cancel{false};  // set by a newer request or the renderer's end
  std::atomic<uint64_t> begun{0}, finished{0};

  std::mutex deliveryMutex;  // the renderer's end waits only for a delivery in flight
  std::function<void(PreviewPicture)> deliver;

  // The thread's own.
  PreviewOverlays overlays;
  ShownOutput shown;
  OriginalPicture original;

  bool Stale(uint64_t generation) const { return cancel.load() || latest.load() != generation; }
  void Deliver(PreviewPicture picture) {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    if (deliver && !Stale(picture.generation)) deliver(std::move(picture));
  }
  void Loop();
  void RenderOne(const RenderJob& job);
  void RefitOne(uint64_t generation, const Screen& screen);
  bool MakePictures(PreviewPicture& out, QImage picture, QSize size, const std::string& input,
                    const Screen& screen, std::string& failure);
};

void PreviewRendererState::Loop() {
  for (;;) {
    std::unique_ptr<RenderJob> next;
    std::optional<Screen> screen;
    std::vector<PreviewPicture> old;
    uint64_t generation;
    {
      std::unique_lock<std::mutex> lock(mutex);
      busy = false;
      wake.wait(lock, [this] { return stop || job || refit || !retired.empty(); });
      old.swap(retired);
      if (stop) break;
      next = std::move(job);
      screen.swap(refit);
      generation = latest;
      if (next) cancel = false;
      busy = true;
    }
    old.clear();
    if (next) {
      ++begun;
      RenderOne(*next);
    } else if (screen) {
      RefitOne(generation, *screen);
    }
  }
  // Large pictures are freed here, never on the thread that ended the renderer.
  shown = ShownOutput();
  original = OriginalPicture();
}

// The screen's pictures: the encoded output's `picture` (null when its decode
// failed, with `failure`), of `size`, and the input file's.
bool PreviewRendererState::MakePictures(PreviewPicture& out, QImage picture, QSize size, const std::string& input,
                                        const Screen& screen, std::string& failure) {
  out.picture = std::move(picture);
  if (out.picture.isNull()) return false;
  if (!screen.actualSize) out.fitted = Fit(out.picture, screen.view);
  const FileStamp file = Stamp(input);
  if (!(original.file == file && original.screen == screen) || original.image.isNull()) {
    original = OriginalPicture();
    original.image = InputForScreen(input, screen.view, screen.actualSize, cancel, original.size, failure);
    if (original.image.isNull()) return false;
    original.file = file;
    original.screen = screen;
  }
  out.original = original.image;
  out.originalSize = original.size;
  out.size = size;
  out.actualSize = screen.actualSize;
  out.view = screen.view;
  return true;
}

void PreviewRendererState::RenderOne(const RenderJob& job) {
  const ConversionSettings& s = job.settings;
  PreviewPicture out;
  out.generation = job.generation;
  auto fail = [&](const std::string& message) {
    if (Stale(job.generation)) return;
    ++finished;
    out = PreviewPicture();
    out.generation = job.generation;
    out.message = QString::fromStdString(message);
    shown = ShownOutput();
    Deliver(std::move(out));
  };

  const PreviewInput first = ResolvePreviewInput(job.subject.input, cancel);
  if (Stale(job.generation)) return;
  if (first.path.empty()) return fail(first.refusal);
  ConversionRun run = RunFor(job.subject, first);
  if (const std::optional<RunRefusal> refused = SettingsRefusal(s, run.outputExtension)) return fail(refused->message);
  std::string failure;
  if (!overlays.Prepare(run, s, failure)) return fail(failure);

  // The memory of the picture shown before goes first: it is made anew.
  shown = ShownOutput();
  EncodedOutput encoded;
  // The picture is decoded on a second thread from the bytes as the encoder
  // writes them, so that it is ready about when the file is.
  JpegFeed feed;
  QImage picture;
  std::thread decoder([&] {
    picture = DecodeFedForScreen(feed, job.screen.view, job.screen.actualSize, cancel, failure);
  });
  const bool encodedWell = EncodeWithoutSaving(run, s, encoded, &cancel, &feed);
  decoder.join();
  if (!encodedWell) return fail(run.inputPath + ": " + run.failure);
  if (Stale(job.generation)) return;
  // The picture shows before the PSNR, which decodes the file at full size.
  const QSize size(static_cast<int>(encoded.width), static_cast<int>(encoded.height));
  if (!MakePictures(out, std::move(picture), size, run.inputPath, job.screen, failure)) return fail(failure);
  out.bytes = static_cast<qint64>(encoded.bytes.size());
  out.psnr = std::numeric_limits<double>::quiet_NaN();
  out.depth = encoded.depth;
  out.quality = JpegByteLimit(s) > 0 ? encoded.quality : 0;
  out.outputPath = QString::fromStdString(run.outputPath);
  if (Stale(job.generation)) return;
  Deliver(std::move(out));

  PreviewPicture measured;
  measured.part = PreviewPicture::Part::kPsnr;
  measured.generation = job.generation;
  if (!MeasurePsnr(encoded, measured.psnr, failure, &cancel)) return fail(run.inputPath + ": " + failure);
  shown.bytes = std::move(encoded.bytes);
  shown.size = size;
  shown.input = run.inputPath;
  shown.generation = job.generation;
  if (Stale(job.generation)) return;
  ++finished;
  Deliver(std::move(measured));
}

void PreviewRendererState::RefitOne(uint64_t generation, const Screen& screen) {
  if (shown.generation != generation || shown.bytes.empty()) return;
  PreviewPicture out;
  out.generation = generation;
  std::string failure;
  QImage picture = DecodeForScreen(shown.bytes.data(), shown.bytes.size(), shown.size, screen.view,
                                   screen.actualSize, cancel, failure);
  if (!MakePictures(out, std::move(picture), shown.size, shown.input, screen, failure)) {
    if (Stale(generation)) return;
    out = PreviewPicture();
    out.generation = generation;
    out.message = QString::fromStdString(failure);
    shown = ShownOutput();
    return Deliver(std::move(out));
  }
  out.part = PreviewPicture::Part::kRefit;
  Deliver(std::move(out));
}

PreviewRenderer::PreviewRenderer(std::function<void(PreviewPicture)> deliver)
    : state_(std::make_shared<PreviewRendererState>()) {
  state_->deliver = std::move(deliver);
  ++liveThreads;
  // The thread holds the state, so nothing it touches goes before it ends.
  std::thread([state = state_]() mutable {
    state->Loop();
    state.reset();
    --liveThreads;
  }).detach();
}

PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->cancel = true;
  }
  state_->wake.notify_all();
  std::lock_guard<std::mutex> lock(state_->deliveryMutex);
  state_->deliver = nullptr;
}

uint64_t PreviewRenderer::Render(const PreviewSubject& subject, const ConversionSettings& settings, QSize view,
                                 bool actualSize) {
  auto job = std::make_unique<RenderJob>();
  job->subject = subject;
  job->settings = settings;
  job->screen = Screen{view, actualSize};
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    generation = ++state_->latest;
    job->generation = generation;
    state_->cancel = true;  // the render in progress gives way
    state_->job = std::move(job);  // an older job not yet started is dropped here
    state_->refit.reset();
  }
  state_->wake.notify_one();
  return generation;
}

void PreviewRenderer::Refit(QSize view, bool actualSize) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->job)
      state_->job->screen = Screen{view, actualSize};
    else
      state_->refit = Screen{view, actualSize};
  }
  state_->wake.notify_one();
}

void PreviewRenderer::Retire(PreviewPicture picture) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->retired.push_back(std::move(picture));
  }
  state_->wake.notify_one();
}

bool PreviewRenderer::Idle() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !state_->job && !state_->refit && !state_->busy;
}

uint64_t PreviewRenderer::RendersBegun() const { return state_->begun.load(); }
uint64_t PreviewRenderer::RendersFinished() const { return state_->finished.load(); }

int PreviewRenderer::LiveThreads() { return liveThreads.load(); }

bool PreviewRenderer::WaitForThreads(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (liveThreads.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return liveThreads.load() == 0;
}

}  // namespace gui
