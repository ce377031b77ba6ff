/*
 * Makes preview pictures on one detached thread per renderer, which waits on a mailbox guarded by
 * `mutex` holding a render job, a refit size or retired pictures to free. Render raises `latest`
 * and sets `cancel`, so the render in progress gives way; RenderOne checks Stale after each costly
 * step and returns without delivering when superseded. The decoded input is kept across renders
 * while its path, size and modification time stay the same. The destructor stops the loop and
 * clears `deliver` under `deliveryMutex`, while the thread keeps its own reference to the state
 * until it ends.
 */
#include "gui/preview_renderer.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/bitmap.h"
#include "engine/jpeg_readback.h"
#include "engine/render.h"
#include "engine/run.h"
#include "engine/tga_decode.h"
#include "gui/preview_input.h"
#include "gui/preview_overlays.h"
#include "gui/run_request.h"
#include "gui/screen_image.h"

namespace gui {
namespace {

// Threads of all renderers not yet ended: raised before each thread starts, lowered only after the
// thread has dropped its reference to the state.
std::atomic<int> liveThreads{0};

// One request as copied by Render; `view` may still be changed by Refit while the job waits.
struct RenderJob {
  uint64_t generation = 0;
  PreviewSubject subject;
  ConversionSettings settings;
  QSize view;
};

// The input file last decoded, kept for the renders that follow while it is
// unchanged; shared with the screen image that shows it.
struct DecodedInput {
  std::string path;
  int64_t size = -1;
  int64_t modifiedNs = 0;
  std::shared_ptr<DecodedImage> decoded;
  QImage original;  // bottom row first, over decoded's memory
};

// Returns false and leaves both outputs untouched when stat fails; the time is in nanoseconds,
// e.g. 2 s and 5 ns give 2000000005.
bool Stat(const std::string& path, int64_t& size, int64_t& modifiedNs) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  size = st.st_size;
  modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// The decode sees `cancel`; the file is closed on every path.
DecodedImage DecodeFile(const std::string& path, const std::atomic<bool>& cancel) {
  DecodedImage result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ByteReader reader;
  if (!file || !OpenByteReader(reader, file)) {
    if (file) std::fclose(file);
    result.failure = "cannot open the file";
    return result;
  }
  result = DecodeTargaFrom(reader, &cancel);
  std::fclose(file);
  return result;
}

}  // namespace

// Shared by the renderer object and its thread, so either may be the last to release it.
struct PreviewRendererState {
  std::mutex mutex;  // guards the mailbox below, held only to hand work over
  std::condition_variable wake;
  std::unique_ptr<RenderJob> job;
  std::optional<QSize> refit;
  // Pictures handed back by the GUI, freed on this thread.
  std::vector<PreviewPicture> retired;
  // `busy` is true while the thread works outside the lock; Idle reads it.
  bool busy = false, stop = false;

  std::atomic<uint64_t> latest{0};
  std::atomic<bool> cancel{false};  // set by a newer request or the renderer's end
  std::atomic<uint64_t> begun{0}, finished{0};

  std::mutex deliveryMutex;  // the renderer's end waits only for a delivery in flight
  std::function<void(PreviewPicture)> deliver;

  // The thread's own.
  DecodedInput input;
  PreviewOverlays overlays;
  uint64_t shownGeneration = 0;
  QImage shown;

  bool Stale(uint64_t generation) const { return cancel.load() || latest.load() != generation; }
  // The lock makes the destructor wait for a callback in flight, and Stale is checked again here
  // because a newer Render may arrive at any step before.
  void Deliver(PreviewPicture picture) {
    std::lock_guard<std::mutex> lock(deliveryMutex);
    if (deliver && !Stale(picture.generation)) deliver(std::move(picture));
  }
  void Loop();
  void RenderOne(const RenderJob& job);
  bool Decode(const std::string& path, std::string& failure);
  void RefitOne(uint64_t generation, QSize view);
};

void PreviewRendererState::Loop() {
  for (;;) {
    std::unique_ptr<RenderJob> next;
    std::optional<QSize> size;
    std::vector<PreviewPicture> old;
    uint64_t generation;
    {
      std::unique_lock<std::mutex> lock(mutex);
      busy = false;
      // Retired pictures are swapped out before the stop check, so those handed in up to the end
      // are still freed here when `old` leaves scope.
      wake.wait(lock, [this] { return stop || job || refit || !retired.empty(); });
      old.swap(retired);
      if (stop) break;
      next = std::move(job);
      size.swap(refit);
      // Read under the lock, so a refit is matched against the generation current when it was
      // taken.
      generation = latest;
      // Cleared only when a job is taken, under the same lock Render sets it in, so a later Render
      // still cancels this job.
      if (next) cancel = false;
      busy = true;
    }
    old.clear();
    // A waiting job wins over a refit; Render also drops a pending refit.
    if (next) {
      ++begun;
      RenderOne(*next);
    } else if (size) {
      RefitOne(generation, *size);
    }
  }
  // Large pictures are freed here, never on the thread that ended the renderer.
  input = DecodedInput();
  shown = QImage();
}

// Reuses the cached decode when path, size and modification time match; a failed Stat leaves size
// -1 and time 0 for the comparison.
bool PreviewRendererState::Decode(const std::string& path, std::string& failure) {
  int64_t size = -1, modified = 0;
  Stat(path, size, modified);
  if (path == input.path && size == input.size && modified == input.modifiedNs && input.decoded) return true;
  // The previous picture is freed before the next decode, so two are not held at once.
  input = DecodedInput();
  auto decoded = std::make_shared<DecodedImage>(DecodeFile(path, cancel));
  if (!decoded->bitmap) {
    failure = path + ": " + (decoded->failure.empty() ? "not a readable Targa image" : decoded->failure);
    return false;
  }
  input.path = path;
  input.size = size;
  input.modifiedNs = modified;
  input.original = UpsideDownView(decoded->bitmap.get(), decoded);
  input.decoded = std::move(decoded);
  return true;
}

// Resolves the input, builds the run, checks settings, prepares overlays, decodes, converts,
// encodes to memory, reads the encoding back and makes the screen images.
void PreviewRendererState::RenderOne(const RenderJob& job) {
  const ConversionSettings& s = job.settings;
  PreviewPicture out;
  out.generation = job.generation;
  // A stale failure is dropped; otherwise `shown` is cleared so a later refit has nothing to show.
  auto fail = [&](const std::string& message) {
    if (Stale(job.generation)) return;
    ++finished;
    out.message = QString::fromStdString(message);
    shownGeneration = 0;
    shown = QImage();
    Deliver(std::move(out));
  };

  const PreviewInput first = ResolvePreviewInput(job.subject.input, cancel);
  if (Stale(job.generation)) return;
  if (first.path.empty()) return fail(first.refusal);
  ConversionRun run;
  run.outputExtension = job.subject.outputExtension;
  run.randomToken = job.subject.randomToken;
  run.sequenceNumber = job.subject.sequenceNumber;
  run.inputPath = first.path;
  run.inputRoot = first.inputRoot;
  run.relativeSubfolder = first.relativeSubfolder;
  run.outputFolder = job.subject.outputFolder;
  // E.g. "out" becomes "out/"; an empty folder stays empty.
  if (!run.outputFolder.empty() && run.outputFolder.back() != '/') run.outputFolder += '/';
  if (const std::optional<RunRefusal> refused = SettingsRefusal(s, run.outputExtension)) return fail(refused->message);
  std::string failure;
  if (!overlays.Prepare(run, s, failure)) return fail(failure);
  if (!Decode(run.inputPath, failure)) return fail(failure);
  if (Stale(job.generation)) return;

  Bitmap result;
  if (!RunWithoutSaving(run, s, *input.decoded, result)) return fail(run.inputPath + ": " + run.failure);
  if (Stale(job.generation)) return;
  std::vector<uint8_t> bytes;
  if (!EncodeToMemory(result.get(), run.outputFormatId, run.saveFlags, bytes, failure))
    return fail(run.inputPath + ": " + failure);
  if (Stale(job.generation)) return;
  // The picture becomes the file's decode in place, so its artefacts show.
  if (!ReadBackJpeg(bytes.data(), bytes.size(), result.get(), out.psnr, failure))
    return fail(run.inputPath + ": " + failure);
  out.bytes = static_cast<qint64>(bytes.size());
  // Swapping with an empty vector releases the encoded bytes' memory before the screen image is
  // made.
  std::vector<uint8_t>().swap(bytes);
  // Read before TakeScreenImage takes `result`.
  out.depth = static_cast<int>(FreeImage_GetBPP(result.get()));
  out.width = static_cast<int>(FreeImage_GetWidth(result.get()));
  out.height = static_cast<int>(FreeImage_GetHeight(result.get()));
  out.outputPath = QString::fromStdString(run.outputPath);
  out.picture = TakeScreenImage(std::move(result));
  if (out.picture.isNull()) return fail("not enough memory to show the picture");
  if (Stale(job.generation)) return;
  out.fitted = Fit(out.picture, job.view);
  out.original = input.original;
  // The original lies bottom row first, so only its fitted copy is mirrored to top row first.
  out.originalFitted = Fit(input.original, job.view).mirrored(false, true);
  // Kept for RefitOne, which uses it only while this generation is still the latest.
  shownGeneration = job.generation;
  shown = out.picture;
  if (Stale(job.generation)) return;
  ++finished;
  Deliver(std::move(out));
}

// Refits only the picture of the latest generation, without rerunning any render step; depth -1
// tells the receiver the depth is unchanged.
void PreviewRendererState::RefitOne(uint64_t generation, QSize view) {
  if (shownGeneration != generation || shown.isNull()) return;
  PreviewPicture out;
  out.generation = generation;
  out.picture = shown;
  out.fitted = Fit(shown, view);
  out.original = input.original;
  out.originalFitted = Fit(input.original, view).mirrored(false, true);
  out.width = shown.width();
  out.height = shown.height();
  out.depth = -1;  // unchanged
  Deliver(std::move(out));
}

// `deliver` is set before the thread starts; the thread's copy of `state_` keeps the state alive
// after the renderer is gone.
PreviewRenderer::PreviewRenderer(std::function<void(PreviewPicture)> deliver)
    : state_(std::make_shared<PreviewRendererState>()) {
  state_->deliver = std::move(deliver);
  ++liveThreads;
  // The thread holds the state, so nothing it touches goes before it ends.
  std::thread([state = state_]() mutable {
    state->Loop();
    // Released before the count drops, so a count of zero means this state is no longer held by
    // the thread.
    state.reset();
    --liveThreads;
  }).detach();
}

// Does not join: it sets stop and cancel, wakes the thread, then waits on `deliveryMutex` for any
// delivery in flight and clears `deliver`, so later Deliver calls do nothing.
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

// The copies are made outside the lock; under it the generation rises, the running render is
// cancelled and a pending refit is dropped, since the new job fits to its own view.
uint64_t PreviewRenderer::Render(const PreviewSubject& subject, const ConversionSettings& settings, QSize view) {
  auto job = std::make_unique<RenderJob>();
  job->subject = subject;
  job->settings = settings;
  job->view = view;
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

// A waiting job takes the new view itself; otherwise a refit is queued and runs after any render
// in progress.
void PreviewRenderer::Refit(QSize view) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->job)
      state_->job->view = view;
    else
      state_->refit = view;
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

// `finished` counts renders that reached their result or failure without being superseded at that
// check.
uint64_t PreviewRenderer::RendersBegun() const { return state_->begun.load(); }
uint64_t PreviewRenderer::RendersFinished() const { return state_->finished.load(); }

int PreviewRenderer::LiveThreads() { return liveThreads.load(); }

// Polls every 5 ms until no thread remains or `ms` has passed; returns whether all ended.
bool PreviewRenderer::WaitForThreads(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (liveThreads.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return liveThreads.load() == 0;
}

}  // namespace gui
