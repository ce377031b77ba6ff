// Renders the preview off the GUI thread: one thread makes the picture, a
// second encodes it in memory for its byte size and PSNR. A newer request
// supersedes an older one; an older result is dropped, never shown.
#pragma once

#include <FreeImage.h>

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings.h"

namespace gui {

// What a preview is made of: the window's fields, copied.
struct PreviewSubject {
  std::string input;            // the input field: a file, or a folder whose first file is shown
  std::string outputFolder;     // as typed; may be empty
  std::string outputExtension;  // the output format key
  int32_t randomToken = 0;      // the run's tokens, so that names come out as the run gives them
  int32_t sequenceNumber = 1;
};

struct PreviewPicture {
  uint64_t generation = 0;
  QString message;  // why there is no picture; empty when there is one
  QImage picture;   // the output at full size
  QImage fitted;    // the output fitted into the view size of the request
  QImage original, originalFitted;  // the input as decoded
  int width = 0, height = 0, depth = 0;
  QString outputPath;
};

struct PreviewMeasure {
  uint64_t generation = 0;
  qint64 bytes = -1;  // the encoded size; -1 when the encoder failed
  double psnr = 0;    // dB against the picture before encoding; infinite when equal
  QString failure;
};

class PreviewRenderer {
 public:
  // Both callbacks run on the renderer's threads.
  PreviewRenderer(std::function<void(PreviewPicture)> onPicture, std::function<void(PreviewMeasure)> onMeasure);
  // Waits for the render in progress to end; nothing is delivered afterwards.
  ~PreviewRenderer();
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Asks for the picture of `subject` with `settings`; returns its
  // generation, which the results carry. Never waits for a render.
  uint64_t Render(const PreviewSubject& subject, const ConversionSettings& settings, QSize view);
  // Fits the last picture into a new view size, keeping its generation.
  void Refit(QSize view);
  // True when no request waits or runs on either thread.
  bool Idle() const;
  // Render and encoder threads of every renderer that have not yet ended.
  static int LiveThreads();

 private:
  struct RenderJob;
  struct MeasureJob;
  struct Cache;
  void RenderLoop();
  void MeasureLoop();
  void RenderOne(const RenderJob& job);
  void RefitOne(uint64_t generation, QSize view);
  bool Stale(uint64_t generation) const { return latest_.load() != generation; }

  std::function<void(PreviewPicture)> onPicture_;
  std::function<void(PreviewMeasure)> onMeasure_;
  std::atomic<uint64_t> latest_{0};

  mutable std::mutex mutex_;  // guards the mailboxes below, held only to hand jobs over
  std::condition_variable renderWake_, measureWake_;
  std::unique_ptr<RenderJob> renderJob_;
  std::optional<QSize> refit_;
  std::unique_ptr<MeasureJob> measureJob_;
  bool rendering_ = false, measuring_ = false, stop_ = false;

  std::unique_ptr<Cache> cache_;  // the render thread's own
  std::thread renderThread_, measureThread_;
};

// The bitmap as 32-bit RGB for the screen, top row first.
QImage ScreenImage(FIBITMAP* bitmap);

// PSNR in dB of `encoded` (the decoded encoder output) against `reference`;
// infinite when they are equal, negative when their sizes differ.
double PeakSignalToNoise(FIBITMAP* reference, FIBITMAP* encoded);

}  // namespace gui
