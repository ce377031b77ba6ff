/*
 * Serves ByteReader reads from its window and refills it from one of three sources: a seekable
 * file, which is refilled at any position with fseek; a forward-only stream, which can only move
 * on, so a jump ahead reads and drops the bytes between and a jump behind what was taken (and
 * outside the window) fails; or a memory block, which has nothing beyond its window. Reads of a
 * full window or more skip the window and go straight to the caller.
 */
#include "engine/tga/byte_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/tga/read_ahead.h"

namespace {

bool ReadFileAt(std::FILE* file, uint64_t position, uint8_t* out, size_t count) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  if (std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) return false;
  return std::fread(out, 1, count, file) == count;
}

// Reads up to `count` bytes of a stream; a short read is its end or an error.
size_t Take(ByteReader& reader, uint8_t* out, size_t count) {
  bool error = false;
  const size_t n = reader.stream->Read(out, count, error);
  reader.taken += n;
  if (n < count) {
    if (error) {
      reader.ioError = true;
    } else {
      reader.ended = true;
      // Once the stream ends, size shrinks to what it really brought, so BytesLeft and ReadBytes
      // stop there: with limit 100 (size 101) and an end after 60 bytes, size becomes 60.
      reader.size = std::min(reader.size, reader.taken);
    }
  }
  return n;
}

// Moves a stream on to the reader's position, passing over what lies between.
// False when the position is behind what was read, or the stream ends first.
bool CatchUp(ByteReader& reader) {
  // Bytes before `taken` are gone from a stream, so this sets ioError and returns false in one
  // step.
  if (reader.position < reader.taken) return !(reader.ioError = true);
  reader.window.resize(kByteReaderWindow);
  while (reader.taken < reader.position && !reader.ended && !reader.ioError) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kByteReaderWindow, reader.position - reader.taken));
    Take(reader, reader.window.data(), n);
  }
  // The window is emptied and moved to `taken`, so the next fill lands exactly at the reader's
  // position.
  reader.windowStart = reader.taken;
  reader.windowLength = 0;
  return reader.taken == reader.position;
}

}  // namespace

bool OpenByteReader(ByteReader& reader, std::FILE* file) {
  reader = ByteReader{};
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < 0) return false;
  // The reader keeps its own window; a second buffer inside stdio would only copy twice.
  std::setvbuf(file, nullptr, _IONBF, 0);
  reader.file = file;
  reader.size = static_cast<uint64_t>(end);
  return true;
}

ByteReader MemoryByteReader(const uint8_t* data, size_t size) {
  ByteReader reader;
  reader.size = size;
  reader.windowData = data;
  reader.windowLength = size;
  return reader;
}

ByteReader StreamByteReader(ReadAhead& stream, std::vector<uint8_t> head, uint64_t limit) {
  ByteReader reader;
  reader.stream = &stream;
  reader.forwardOnly = true;
  reader.size = limit + 1;
  // The window serves the head first.
  reader.window = std::move(head);
  reader.windowData = reader.window.data();
  // The head already came out of the stream, so `taken` starts at its length and the window covers
  // [0, head size).
  reader.windowLength = reader.taken = reader.window.size();
  return reader;
}

size_t ReadBytes(ByteReader& reader, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < count && reader.position < reader.size) {
    // Capped by BytesLeft, so no read asks for bytes past `size`; for a stream that is at most one
    // byte past the limit.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count - done, BytesLeft(reader)));
    if (reader.position >= reader.windowStart &&
        reader.position - reader.windowStart < reader.windowLength) {
      const uint64_t offset = reader.position - reader.windowStart;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, reader.windowLength - offset));
      std::memcpy(dst + done, reader.windowData + offset, n);
      reader.position += n;
      done += n;
      continue;
    }
    // A memory block holds nothing outside its window, whatever its size says.
    if (!reader.file && !reader.stream) {
      reader.ioError = true;
      break;
    }
    if (reader.forwardOnly) {
      if (!CatchUp(reader)) break;
      // After CatchUp the window is empty; the large read fills the caller directly, and
      // windowStart follows `taken` so the empty window stays at the stream's front.
      if (wanted >= kByteReaderWindow) {
        const size_t n = Take(reader, dst + done, wanted);
        reader.position += n;
        done += n;
        reader.windowStart = reader.taken;
        if (n < wanted) break;
        continue;
      }
      const size_t fill = static_cast<size_t>(std::min<uint64_t>(kByteReaderWindow, BytesLeft(reader)));
      reader.windowData = reader.window.data();
      reader.windowLength = Take(reader, reader.window.data(), fill);
      // Zero means the stream ended or failed; Take has already set `ended` or `ioError`.
      if (reader.windowLength == 0) break;
      continue;
    }
    if (wanted >= kByteReaderWindow) {
      // Large reads go straight to the caller; the window would only be a detour.
      if (!ReadFileAt(reader.file, reader.position, dst + done, wanted)) {
        reader.ioError = true;
        break;
      }
      reader.position += wanted;
      done += wanted;
      continue;
    }
    // A file reader's window vector may still be empty here, so it is sized before each fill.
    reader.window.resize(kByteReaderWindow);
    const size_t fill = static_cast<size_t>(std::min<uint64_t>(kByteReaderWindow, BytesLeft(reader)));
    reader.windowData = reader.window.data();
    reader.windowStart = reader.position;
    // windowLength is zeroed first, so a failed read leaves no stale bytes that later reads would
    // serve as if they were at this position.
    reader.windowLength = 0;
    if (!ReadFileAt(reader.file, reader.position, reader.window.data(), fill)) {
      reader.ioError = true;
      break;
    }
    reader.windowLength = fill;
  }
  return done;
}

bool ReadU16LE(ByteReader& reader, uint16_t& value) {
  uint8_t b[2];
  if (ReadBytes(reader, b, 2) != 2) return false;
  // The first byte is the low one: 0x34 then 0x12 gives 0x1234.
  value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool ReadU32LE(ByteReader& reader, uint32_t& value) {
  uint8_t b[4];
  if (ReadBytes(reader, b, 4) != 4) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}
