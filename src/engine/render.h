// A run's output without its file: the encode a conversion of one file does,
// written to memory, and how far the JPEG's accurate decode lies from what was
// encoded. The window's preview uses it; nothing here writes a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/jpeg_rows.h"
#include "engine/run.h"
#include "settings/settings.h"

struct EncodedOutput {
  std::vector<uint8_t> bytes;  // the file a conversion writes
  unsigned width = 0, height = 0;
  JpegRowLayout layout = JpegRowLayout::kBgr;  // of the rows encoded
  int depth = 0;         // the output's bits a pixel
  bool streamed = false;  // rows went from the file into the encoder
  double psnr = 0;       // dB of the accurate decode against the rows encoded; infinite when equal
};

// Converts run.inputPath as ConvertImage does, by the same path (streamed
// when the file streams, else the full pipeline), with the encoder writing into
// out.bytes, and names run.outputPath. Sets the output format fields from
// run.outputExtension and the settings as a run's preparation does;
// run.overlays and run.watermarkFont must be set as a prepared run has them
// when the settings ask for an overlay. The PSNR compares, row by row, the
// full-size accurate decode with the rows before encoding: a streamed file's
// rows are made a second time; the full path's bitmap is freed afterwards.
// False, with run.failure, when the conversion would fail this file; with an
// empty failure when `cancel` was set (it is looked at between rows and stages).
bool EncodeWithoutSaving(ConversionRun& run, const ConversionSettings& s, EncodedOutput& out,
                         const std::atomic<bool>* cancel = nullptr);
