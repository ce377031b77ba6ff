// The streamed plain path: when no stage of a run needs the whole image, rows go
// from the checked TGA file straight into the JPEG encoder. The result is byte for
// byte what the full FreeImage pipeline writes for the same file and settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/stages/overlay_module.h"
#include "engine/run/plan.h"
#include "engine/jpeg/jpeg_rows.h"
#include "engine/stages/resize_rows.h"
#include "engine/stages/tone_rows.h"
#include "engine/run/run.h"
#include "engine/tga/tga_decode.h"
#include "engine/tga/tga_rows.h"
#include "settings/settings.h"

struct OverlayBandsDeleter {
  const OverlayEntryPoints* overlays = nullptr;
  void operator()(OverlayBands* b) const { overlays->releaseBands(b); }
};

struct PlainStream {
  CheckedTarga source;
  TgaRows rows;
  JpegRowsSpec form;
  int outputBytesPerPixel = 0;  // of the converted row; 0 when rows go as they are
  std::unique_ptr<uint8_t[]> converted;

  // The resize, when the file has one: the source rows in its channels, and
  // the resized rows mirrored when the picture flips across.
  bool resizes = false;
  RowResizer resize;
  ResizeForm resizeForm;
  std::vector<uint8_t> channels, mirrored;
  // A resize to the picture's own size only widens a colour palette or 5-5-5
  // colour to 24 bits.
  std::vector<uint8_t> widened;
  // Colour adjustment, grey and threshold, when the settings ask for one.
  bool tones = false;
  ToneRows tone;
  // The rows the encoder's conversion takes: TgaRows' pixel forms.
  unsigned bytesPerPixel = 0;
  const RGBQUAD* palette = nullptr;
  // Frame and watermark, when the settings ask for one: each row after the
  // stages is widened to 24 bits, as the overlay stages widen the image, and
  // drawn on by the module. `composed` holds the row; `nextRow` counts rows.
  bool composites = false;
  std::unique_ptr<OverlayBands, OverlayBandsDeleter> bands;
  std::vector<uint8_t> composed;
  unsigned nextRow = 0;
  // Set by a caller of StartPlainStream that runs files side by side: called
  // before the watermark is rendered, which is done under the lock.
  std::function<void()> beforeMark;
  std::mutex* markLock = nullptr;
  // When set, the rows stop (and the encode fails with "cancelled") as soon as it is.
  const std::atomic<bool>* cancel = nullptr;
};

enum class StreamStart {
  kReady,     // the file streams; the run's per-file fields are set as the pipeline sets them
  kFailed,    // the file fails (run.failure says why), as it would on the full path
  kFullPath,  // this file needs the full pipeline after all
};

// Opens and checks run.inputPath, unless stream.source holds it open and checked
// already (a stream, checked as far as its colour map: nothing more of it is
// read here, and kFullPath leaves it to be spooled), and sets run.sourceDepth,
// run.targetDepth (when automatic), run.outputWidth and run.outputHeight as the
// pipeline would.
StreamStart StartPlainStream(ConversionRun& run, const ConversionSettings& s, PlainStream& stream);

// Encodes the stream's rows into `out`. False with `failure` when the file no
// longer reads as it was checked or the encoder fails.
bool EncodePlainStream(PlainStream& stream, std::FILE* out, std::string& failure);

// The next row as the encoder takes it (top first, in form.layout); null once
// every row was given or when the file no longer reads (rows.failure says why).
const uint8_t* NextEncoderRow(PlainStream& stream);

// Starts the rows again from the top: a second pass gives the same rows.
void RewindPlainStream(PlainStream& stream);
