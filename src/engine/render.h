// A run's picture without its file: the per-image pipeline stopped short of
// saving, and the encoder writing to memory. The window's preview uses both;
// nothing here touches the file system beyond reading a picture watermark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "engine/run.h"
#include "engine/tga_decode.h"
#include "settings/settings.h"

// Runs every stage a conversion of run.inputPath runs, on a copy of `source`
// (that file's decoded picture, left untouched so that it can serve again).
// Sets the output format fields (format id, target depth, save flags) from
// run.outputExtension and the settings as a run's preparation does;
// run.overlays and run.watermarkFont must be set as a prepared run has them
// when the settings ask for an overlay. On success `result` holds the bitmap a
// conversion would encode and run.outputPath the name it would write. False,
// with run.failure, when the conversion would fail this file.
bool RunWithoutSaving(ConversionRun& run, const ConversionSettings& s, const DecodedImage& source, Bitmap& result);

// Encodes `bitmap` as saving it with `formatId` and `flags` would, into
// `bytes` (replacing what they held). False, with `failure`, when the encoder
// fails.
bool EncodeToMemory(FIBITMAP* bitmap, int formatId, int flags, std::vector<uint8_t>& bytes, std::string& failure);
