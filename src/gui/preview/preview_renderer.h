// Renders the preview off the GUI thread: the thread, its mailbox and what it
// keeps between renders. The encode and the PSNR are the engine's, the screen
// pictures screen_image's. A newer request cancels an older one between stages
// and between rows (its folder walk, decode, encode and comparison stop at
// once); an older result is dropped, never shown. The renderer never waits for its thread:
// destroyed, it lets the thread end on its own.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "settings/settings.h"

namespace gui {

// What a preview is made of: the window's fields, copied.
struct PreviewSubject {
  std::string input;            // the input field: a file, a folder whose first file is shown, or a list
  std::string outputFolder;     // as typed; may be empty
  std::string outputExtension;  // the output format key
  int32_t randomToken = 0;      // the run's tokens, so that names come out as the run gives them
  int32_t sequenceNumber = 1;
};

// The pictures of a preview are made at the size they are shown: fitted into
// the view, or at full size when the view shows them at 100 % (`actualSize`).
// A render delivers its pictures and byte count first, then its PSNR.
struct PreviewPicture {
  enum class Part {
    kNew,       // a new output, or a message; the PSNR follows (NaN until then)
    kRefit,     // the pictures of the one shown, made again for a new view
    kPsnr,      // the PSNR of the one shown
  };
  Part part = Part::kNew;
  uint64_t generation = 0;
  QString message;  // why there is no picture; empty when there is one
  QImage picture;   // the written file decoded: at full size, or at the decoder's smallest scale covering the view
  QImage fitted;    // the picture fitted into the view; null at 100 %
  QImage original;  // the input as it decodes: fitted into the view, or at full size
  QSize size, originalSize;  // the output's and the input's full size
  bool actualSize = false;
  QSize view;       // the view the pictures were made for
  int depth = 0;    // of the output
  QString outputPath;
  qint64 bytes = -1;  // the encoded size
  int quality = 0;    // the JPEG quality a byte limit chose; 0 without a limit
  double psnr = 0;    // dB of the decoded file against the picture before encoding; infinite when equal
};

struct PreviewRendererState;

class PreviewRenderer {
 public:
  // `deliver` runs on the renderer's thread, never after the destructor returned.
  explicit PreviewRenderer(std::function<void(PreviewPicture)> deliver);
  // Cancels what runs and returns at once.
  ~PreviewRenderer();
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Asks for the picture of `subject` with `settings`; returns its
  // generation, which the result carries. Never waits for a render.
  uint64_t Render(const PreviewSubject& subject, const ConversionSettings& settings, QSize view, bool actualSize);
  // Makes the last pictures again for a new view size or for 100 %, keeping
  // their generation.
  void Refit(QSize view, bool actualSize);
  // Lets the render thread free pictures the window no longer shows: freeing
  // a large one takes the GUI thread longer than a frame.
  void Retire(PreviewPicture picture);
  // True when no request waits or runs.
  bool Idle() const;
  // Renders this renderer began, and those that ran to their end (shown or
  // failed with a message) rather than giving way to a newer request.
  uint64_t RendersBegun() const;
  uint64_t RendersFinished() const;

  // Render threads of every renderer that have not yet ended.
  static int LiveThreads();
  // Waits up to `ms` for them to end, at the end of the session; true when none is left.
  static bool WaitForThreads(int ms);

 private:
  std::shared_ptr<PreviewRendererState> state_;
};

}  // namespace gui
