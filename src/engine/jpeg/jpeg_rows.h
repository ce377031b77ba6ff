// A JPEG written row by row with libjpeg-turbo, with the parameters and markers
// FreeImage's JPEG writer uses for the same save flags, so the bytes are those
// FreeImage writes for a bitmap holding the same rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

enum class JpegRowLayout {
  kGrey,  // one byte a pixel, written as a one-channel JPEG
  kBgr,   // blue, green, red
  kBgrx,  // blue, green, red and a byte that is ignored
};

struct JpegRowsSpec {
  unsigned width = 0;
  unsigned height = 0;
  JpegRowLayout layout = JpegRowLayout::kBgr;
  int saveFlags = 0;  // FreeImage's JPEG save flags: quality, subsampling, variant
  std::string outputName;  // the file written, as a failed write names it
};

// The quality FreeImage's flags ask for, and the flags asking for `quality`
// (1 to 100) instead, with every other choice kept.
int JpegQualityOf(int flags);
int WithJpegQuality(int flags, int quality);

// Writes the JPEG to `out`, asking `nextRow` for each row from the top; a null
// row stops the write and fails it. On failure, `failure` says why (empty when
// the row source failed: its own reason stands).
bool WriteJpegRows(std::FILE* out, const JpegRowsSpec& form, const std::function<const uint8_t*()>& nextRow,
                   std::string& failure);

// The same, and how many bytes the JPEG took. With a null `out` the bytes are
// only counted: a trial encode that learns a size and writes nothing.
bool WriteJpegRows(std::FILE* out, const JpegRowsSpec& form, const std::function<const uint8_t*()>& nextRow,
                   uint64_t& written, std::string& failure);

// An encode that is given its rows one at a time and only counts its bytes, so
// that one pass over a picture's rows can feed it beside another encode.
struct JpegCounter;
struct JpegCounterDeleter {
  void operator()(JpegCounter* counter) const;
};
using JpegCounterHolder = std::unique_ptr<JpegCounter, JpegCounterDeleter>;
JpegCounterHolder StartJpegCounter(const JpegRowsSpec& form);
void CountJpegRow(JpegCounter& counter, const uint8_t* row);  // each row from the top, form.height of them
// False when the encoder failed on the way.
bool FinishJpegCounter(JpegCounter& counter, uint64_t& bytes);

// Memory the encoder holds for such a picture: a few rows of samples in a
// single pass; every DCT coefficient when the flags ask for optimized tables or
// progressive scans, which take more than one pass.
uint64_t JpegRowsBytes(const JpegRowsSpec& form);
