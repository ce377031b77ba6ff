// The decode step of the pipeline: a TGA file is checked on the open file before
// FreeImage sees it, then decoded by FreeImage as TARGA from that same file.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "engine/tga/byte_reader.h"
#include "engine/tga/tga_validate.h"

struct DecodedImage {
  Bitmap bitmap;        // null when the file failed
  int sourceDepth = 0;  // depth the file reports for automatic output depth
  std::string failure;  // why the file failed; empty on success
};

// Opens `path`, checks it with ValidateTarga and decodes it with
// FreeImage_LoadFromHandle (FIF_TARGA, flags 0) through the same open file, so the
// bytes checked are the bytes decoded. A file that fails the check never reaches
// FreeImage. Memory: the bitmap and a fixed read window, never a copy of the file,
// except for the few variants FreeImage decodes wrongly: those are rewritten in
// memory into the equivalent variant it decodes correctly (see RewriteTarga).
DecodedImage DecodeTarga(const std::string& path);
// The same, decoded now on this thread, never taken from a decode held ahead
// for a run; a decode whose `cancel` is set stops reading and fails.
DecodedImage DecodeTargaNow(const std::string& path, const std::atomic<bool>* cancel);

// Starts decoding `path` on another thread while the caller does slower work
// first; the next DecodeTarga of the same path takes that result. One decode
// is held ahead at a time; DropDecodeAhead cancels it (it stops at its next
// read) and frees it.
void DecodeTargaAhead(const std::string& path);
void DropDecodeAhead();

// A TGA file opened and checked once, then streamed or decoded from the same
// open file.
struct CheckedTarga {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file;
  ByteReader reader;
  TgaCheck check;
};
// Opens `path` into `source` and checks it (with the row starts of an RLE file
// when `recordRows` is set). False with `failure` when it cannot be opened or
// fails the check.
bool OpenCheckedTarga(const std::string& path, bool recordRows, CheckedTarga& source, std::string& failure);
// Decodes a source that OpenCheckedTarga passed, without checking it again.
DecodedImage DecodeCheckedSource(CheckedTarga& source);

// The same for a file or memory block already opened as `reader`.
// A decode whose `cancel` is set stops reading and fails.
DecodedImage DecodeTargaFrom(ByteReader& reader, const std::atomic<bool>* cancel = nullptr);

// Decodes a source that passed `check` (with nothing to rewrite), showing FreeImage
// exactly the view the check planned. Null when FreeImage fails.
Bitmap DecodeCheckedTarga(ByteReader& reader, const TgaCheck& check, const std::atomic<bool>* cancel = nullptr);
