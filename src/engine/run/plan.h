// How one file goes through the pipeline and what it costs: the path it takes
// and the most memory its stages hold at once, known before it starts, from its
// checked header and the run's settings alone.
#pragma once

#include <cstdint>

#include "engine/run/run.h"
#include "engine/tga/tga_validate.h"
#include "settings/settings.h"

// Whether the run's settings let its images stream: JPEG output at 8, 24 or
// automatic depth; no rotation but a half turn. Resizes, flips, colour
// adjustment, grey, threshold, the frame and the watermarks stream; a resize's
// size, and a grey or palette picture's overlays at automatic depth, are judged
// per file, by PlanFile. The environment variable VELMORA_FULL_PIPELINE (any value) turns
// streaming off, so that tests can compare against the full path.
bool RunStreams(const ConversionRun& run, const ConversionSettings& s);

// A half turn of a true-colour picture, which the library makes by flipping it
// both ways before the resize; the only rotation that streams.
bool HalfTurn(const ConversionSettings& s);

struct FilePlan {
  bool streams = false;    // rows go from the file straight into the encoder
  uint64_t peakBytes = 0;  // the most the file's own buffers hold at one time
};

// Whether the file that passed `check` streams: PlanFile's `streams` alone,
// which measures nothing.
bool FileStreams(const ConversionRun& run, const ConversionSettings& s, const TgaCheck& check);

// The plan for the file that passed `check` (run.outputExtension, formatId,
// depth and save flags as prepared for the run). peakBytes follows the stages in
// pipeline order: decode, rotation's canvas, resize target, grey and threshold
// copies, overlays, output depth and the encoder (whose optimized and
// progressive modes keep every coefficient of the image). It leaves out what the
// process holds anyway (code, libraries, the watermark font).
FilePlan PlanFile(const ConversionRun& run, const ConversionSettings& s, const TgaCheck& check);
