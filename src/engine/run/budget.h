// A byte limit on the JPEG: the highest quality, up to the one set, whose file
// fits, written with the same bytes a run at that quality writes. A sample of
// the picture's bands, encoded alone, estimates the size at each quality; whole
// encodes then confirm it, the likeliest one written, its neighbour above only
// counted.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/jpeg/jpeg_rows.h"

struct PlainStream;

// The picture whose file is sought: the open stream (its rows are made again
// from the file for every pass) or the full path's bitmap.
struct BudgetPicture {
  PlainStream* stream = nullptr;
  FIBITMAP* bitmap = nullptr;
  int formatId = 0;
  int saveFlags = 0;  // as the run sets them: their quality is the highest tried
};

struct BudgetOutcome {
  int quality = 0;     // of the file written; 0 when none fits
  uint64_t bytes = 0;  // its size; when none fits, quality 1's
  int encodes = 0;     // whole encodes of the picture, written or counted
  int samples = 0;     // encodes of the sample alone
};

// Opens the output afresh (what an earlier call wrote is dropped) and hands it
// to `encode`; false, with the caller's failure set, when either fails.
using BudgetOutput = std::function<bool(const std::function<bool(std::FILE*)>& encode)>;

// Writes through `output` the file of the highest quality q, from 1 to the
// quality set, whose size is at most `limit`, such that q + 1 does not fit
// (unless q is the quality set): where size is not monotone in quality, the
// higher quality that fits is kept. False with `failure` when the rows or the
// encoder fail, or when quality 1 does not fit (the output then holds no file
// of the limit's, and the caller drops it).
bool FitToByteLimit(BudgetPicture& picture, uint64_t limit, const BudgetOutput& output, BudgetOutcome& outcome,
                    std::string& failure);

// The search alone, over any sizes. `estimate(q)`, when given, guesses the
// file's size at quality q; `pass(write, count, written, counted)` writes the
// file at quality `write` into the output and, when `count` is not 0, measures
// the one at `count` beside it, giving both sizes. Ends with the output holding
// the file of the quality in `outcome` (see FitToByteLimit); false with
// `failure` when a pass fails or quality 1 does not fit.
using SizeEstimate = std::function<uint64_t(int quality)>;
using SizePass = std::function<bool(int write, int count, uint64_t& written, uint64_t& counted)>;
bool SearchQuality(uint64_t limit, int most, const SizeEstimate& estimate, const SizePass& pass,
                   BudgetOutcome& outcome, std::string& failure);

// The memory the search adds to the file's encode: the sample's rows on the
// streamed path, and a second encoder beside the first.
uint64_t ByteLimitSearchBytes(const JpegRowsSpec& form, bool streams);
