// A run's output without its file: the encode a conversion of one file does,
// written to memory, and then how far the JPEG's accurate decode lies from
// what was encoded. The window's preview uses both, showing its picture before
// the second; nothing here writes a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "engine/jpeg/jpeg_readback.h"
#include "engine/jpeg/jpeg_rows.h"
#include "engine/run/run.h"
#include "platform/platform.h"
#include "settings/settings.h"

struct PlainStream;

struct EncodedOutput {
  EncodedOutput();
  ~EncodedOutput();
  EncodedOutput(EncodedOutput&&) noexcept;
  EncodedOutput& operator=(EncodedOutput&&) noexcept;

  platform::PageBytes bytes;  // the file a conversion writes
  unsigned width = 0, height = 0;
  JpegRowLayout layout = JpegRowLayout::kBgr;  // of the rows encoded
  int depth = 0;          // the output's bits a pixel
  bool streamed = false;  // rows went from the file into the encoder
  int quality = 0;        // the JPEG quality written: under a byte limit, the one chosen

  // What was encoded, until MeasurePsnr: the open stream, whose rows are made
  // again, or the full path's bitmap.
  std::unique_ptr<PlainStream> stream;
  Bitmap bitmap;
};

// Converts run.inputPath as a run's worker does, by the same path (streamed
// when the file streams, else the full pipeline), with the encoder writing into
// out.bytes, and names run.outputPath. Sets the output format fields from
// run.outputExtension and the settings as a run's preparation does;
// run.overlays and run.watermarkFont must be set as a prepared run has them
// when the settings ask for an overlay. False, with run.failure, when the
// conversion would fail this file; with an empty failure when `cancel` was set
// (it is looked at between rows and stages). With `feed`, the bytes are also
// handed to it as the encoder writes them (or at once, on the full path), and
// it is ended however the encode ends, so that a decode can follow beside it.
// Under a byte limit the bytes are the file of the quality chosen, handed to
// the feed once found; a file that cannot fit fails as a run fails it.
bool EncodeWithoutSaving(ConversionRun& run, const ConversionSettings& s, EncodedOutput& out,
                         const std::atomic<bool>* cancel = nullptr, JpegFeed* feed = nullptr);

// The PSNR in dB of the full-size accurate decode of out.bytes against what
// was encoded, compared row by row (a streamed file's rows are made a second
// time); infinite when equal. Frees what was kept for it. False, with
// `failure` (empty when cancelled), when it cannot be measured.
bool MeasurePsnr(EncodedOutput& out, double& psnr, std::string& failure, const std::atomic<bool>* cancel = nullptr);
