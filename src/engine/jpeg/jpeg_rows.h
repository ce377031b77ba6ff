// A JPEG written row by row with libjpeg-turbo, with the parameters and markers
// FreeImage's JPEG writer uses for the same save flags, so the bytes are those
// FreeImage writes for a bitmap holding the same rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

// Writes the JPEG to `out`, asking `nextRow` for each row from the top; a null
// row stops the write and fails it. On failure, `failure` says why (empty when
// the row source failed: its own reason stands).
bool WriteJpegRows(std::FILE* out, const JpegRowsSpec& form, const std::function<const uint8_t*()>& nextRow,
                   std::string& failure);

// Memory the encoder holds for such a picture: a few rows of samples in a
// single pass; every DCT coefficient when the flags ask for optimized tables or
// progressive scans, which take more than one pass.
uint64_t JpegRowsBytes(const JpegRowsSpec& form);
