#include "engine/tga/tga_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/tga/tga_rewrite.h"

namespace {

// A band is decoded in one go; large enough that reading a bottom-up file
// backwards costs no more than reading it forwards, small beside the picture.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;

unsigned FileRowBytes(const TgaRows& rows) { return rows.width * PixelBytes(rows.check.header); }

bool WidensGrey(const TgaRows& rows) { return rows.check.rewrite == TgaRewrite::kWidenGreyAlpha; }

// One stored pixel as the row holds it.
inline void PutPixel(const TgaRows& rows, const uint8_t* in, uint8_t* out) {
  if (WidensGrey(rows)) {
    out[0] = out[1] = out[2] = in[0];
    out[3] = in[1];
  } else {
    std::memcpy(out, in, rows.bytesPerPixel);
    // FreeImage drops the attribute bit of a 16-bit pixel.
    if (rows.bytesPerPixel == 2) out[1] &= 0x7f;
  }
}

// The palette FreeImage builds: a grey ramp, overwritten by the colour map's
// entries (re-based to index 0, 15/16-bit entries widened as the rewrite does).
bool ReadPalette(TgaRows& rows) {
  for (unsigned i = 0; i < 256; ++i) {
    rows.palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  const TgaHeader& h = rows.check.header;
  if (!IsColorMapped(h)) return true;
  const unsigned entries = std::min(256u, unsigned{h.mapFirst} + h.mapLength);
  const unsigned bytes = (h.mapEntryBits + 7u) / 8u;
  for (unsigned i = 0; i < std::min(unsigned{h.mapFirst}, entries); ++i) rows.palette[i] = RGBQUAD{0, 0, 0, 0};
  SeekTo(*rows.reader, rows.check.mapOffset);
  for (unsigned i = h.mapFirst; i < entries; ++i) {
    uint8_t e[4];
    if (ReadBytes(*rows.reader, e, bytes) != bytes) return false;
    RGBQUAD& q = rows.palette[i];
    if (bytes == 2) {
      const unsigned v = e[0] | e[1] << 8;
      q.rgbBlue = Expand5(v & 31u);
      q.rgbGreen = Expand5(v >> 5 & 31u);
      q.rgbRed = Expand5(v >> 10 & 31u);
    } else {
      q.rgbBlue = e[0];
      q.rgbGreen = e[1];
      q.rgbRed = e[2];
    }
  }
  return true;
}

bool Fail(TgaRows& rows, const std::string& why) {
  rows.failure = why;
  return false;
}

// A stream that ended early cut the pixel data short; a file checked whole
// can only have changed since.
bool ShortRead(TgaRows& rows) {
  const ByteReader& reader = *rows.reader;
  if (!reader.ended || reader.ioError) return Fail(rows, "read error");
  const TgaCheck& c = rows.check;
  return Fail(rows, TruncatedPixelData(reader.size > c.dataOffset ? reader.size - c.dataOffset : 0,
                                       c.dataEnd - c.dataOffset));
}

// Reads the run-length packet that holds image pixel `at`. A stream's packets
// are checked as they come, as ValidateTarga checks a file's.
bool ReadPacket(TgaRows& rows, uint64_t at) {
  const TgaHeader& h = rows.check.header;
  ByteReader& reader = *rows.reader;
  TgaRows::Packet& p = rows.packet;
  const uint64_t pixels = uint64_t{rows.width} * rows.height;
  uint8_t header = 0;
  const bool got = ReadU8(reader, header);
  p.count = (header & 0x7fu) + 1;
  p.run = (header & 0x80u) != 0;
  p.used = 0;
  const size_t bytes = p.run ? PixelBytes(h) : size_t{p.count} * PixelBytes(h);
  if (!got || ReadBytes(reader, p.values, bytes) != bytes)
    return Fail(rows, reader.ended && !reader.ioError ? RleDataEnds(at, pixels) : "read error");
  p.end = reader.position;
  if (!reader.forwardOnly) return true;
  if (p.count > pixels - at) return Fail(rows, RlePacketPastEnd(p.count - (pixels - at)));
  if (IsColorMapped(h) && !IndicesInMap(h, p.values, bytes)) return Fail(rows, kTgaIndexProblem);
  return true;
}

// Decodes file rows [first, first + count) into the band.
bool LoadBand(TgaRows& rows, unsigned first, unsigned count) {
  const TgaHeader& h = rows.check.header;
  const unsigned pb = PixelBytes(h);
  const uint64_t pixels = uint64_t{count} * rows.width;
  uint8_t* out = rows.band.data();
  rows.bandCount = 0;
  ByteReader& reader = *rows.reader;
  if (!IsRle(h)) {
    SeekTo(reader, rows.check.dataOffset + uint64_t{first} * FileRowBytes(rows));
    const size_t bytes = static_cast<size_t>(pixels * pb);
    if (!WidensGrey(rows)) {
      if (ReadBytes(reader, out, bytes) != bytes) return ShortRead(rows);
      // A stream's indices are checked as they come; a file's were before.
      if (reader.forwardOnly && IsColorMapped(h) && !IndicesInMap(h, out, bytes))
        return Fail(rows, kTgaIndexProblem);
      if (pb == 2)
        for (uint64_t i = 0; i < pixels; ++i) out[2 * i + 1] &= 0x7f;
    } else {
      rows.packetBuffer.resize(bytes);
      if (ReadBytes(reader, rows.packetBuffer.data(), bytes) != bytes) return ShortRead(rows);
      for (uint64_t i = 0; i < pixels; ++i) PutPixel(rows, rows.packetBuffer.data() + i * pb, out + i * 4);
    }
  } else {
    // A file's band begins at its row start; a stream's goes on from the last.
    TgaRows::Packet& p = rows.packet;
    const uint64_t at = uint64_t{first} * rows.width;
    if (!reader.forwardOnly) {
      if (rows.check.rowStarts.size() != h.height) return Fail(rows, "read error");
      const TgaRowStart start = rows.check.rowStarts[first];
      SeekTo(reader, start.packetOffset);
      if (!ReadPacket(rows, at - start.pixelsBefore)) return false;
      // A file changed since its check may no longer place a row start here.
      if (start.pixelsBefore >= p.count) return Fail(rows, "the file changed while it was read");
      p.used = start.pixelsBefore;
    } else if (p.next != at) {
      return Fail(rows, "read error");
    } else {
      SeekTo(reader, p.end);
    }
    const unsigned step = rows.bytesPerPixel;
    for (uint64_t done = 0; done < pixels;) {
      if (p.used >= p.count && !ReadPacket(rows, at + done)) return false;
      const unsigned take = static_cast<unsigned>(std::min<uint64_t>(p.count - p.used, pixels - done));
      uint8_t* to = out + done * step;
      if (p.run) {
        PutPixel(rows, p.values, to);
        for (unsigned i = 1; i < take; ++i) std::memcpy(to + i * step, to, step);
      } else {
        for (unsigned i = 0; i < take; ++i) PutPixel(rows, p.values + (p.used + i) * pb, to + i * step);
      }
      done += take;
      p.used += take;
    }
    p.next = at + pixels;
  }
  rows.bandFirst = first;
  rows.bandCount = count;
  return true;
}

bool TopFirst(const TgaRows& rows) { return ((rows.check.header.descriptor & 0x20u) != 0) != rows.flipVertical; }

bool Mirrored(const TgaRows& rows) {
  return ((rows.check.header.descriptor & 0x10u) != 0) != rows.flipHorizontal;
}

void MirrorRow(uint8_t* row, unsigned width, unsigned step) {
  for (unsigned a = 0, b = width - 1; a < b; ++a, --b)
    for (unsigned k = 0; k < step; ++k) std::swap(row[a * step + k], row[b * step + k]);
}

}  // namespace

bool ReadsInOnePass(const TgaRows& rows) { return TopFirst(rows); }

uint64_t TgaRowsBytes(const TgaHeader& header) {
  const uint64_t row = uint64_t{header.width} * 4;
  const uint64_t band = std::max(row, std::min<uint64_t>(kBandBytes, row * header.height));
  return band + (IsRle(header) ? uint64_t{header.height} * sizeof(TgaRowStart) : 0);
}

void OpenTgaRows(TgaRows& rows, ByteReader& reader, TgaCheck check, bool flipHorizontal, bool flipVertical) {
  rows.reader = &reader;
  rows.check = std::move(check);
  const TgaHeader& h = rows.check.header;
  rows.width = h.width;
  rows.height = h.height;
  rows.flipHorizontal = flipHorizontal;
  rows.flipVertical = flipVertical;
  rows.failure.clear();
  const unsigned pb = PixelBytes(h);
  rows.bytesPerPixel = WidensGrey(rows) ? 4 : pb;
  rows.sourceDepth = WidensGrey(rows) ? 8 : static_cast<int>(pb * 8);
  const uint64_t rowBytes = uint64_t{rows.width} * rows.bytesPerPixel;
  rows.bandRows = static_cast<unsigned>(std::clamp<uint64_t>(kBandBytes / rowBytes, 1, rows.height));
  rows.band.assign(static_cast<size_t>(rowBytes * rows.bandRows), 0);
  if (!ReadPalette(rows)) rows.failure = "read error";
  RewindTgaRows(rows);
}

void RewindTgaRows(TgaRows& rows) {
  rows.next = 0;
  rows.bandCount = 0;
  rows.packet = TgaRows::Packet{};
  rows.packet.end = rows.check.dataOffset;
}

const uint8_t* NextTgaRow(TgaRows& rows) {
  if (!rows.failure.empty() || rows.next >= rows.height) return nullptr;
  const unsigned p = rows.next;
  const bool topFirst = TopFirst(rows);
  const unsigned f = topFirst ? p : rows.height - 1 - p;
  if (rows.bandCount == 0 || f < rows.bandFirst || f >= rows.bandFirst + rows.bandCount) {
    // Bands follow the direction of reading: forwards from f, or backwards to it.
    const unsigned first = topFirst ? f : f + 1 - std::min(f + 1, rows.bandRows);
    const unsigned count = std::min(rows.bandRows, rows.height - first);
    if (!LoadBand(rows, first, count)) return nullptr;
  }
  const size_t rowBytes = size_t{rows.width} * rows.bytesPerPixel;
  uint8_t* row = rows.band.data() + (f - rows.bandFirst) * rowBytes;
  if (Mirrored(rows)) MirrorRow(row, rows.width, rows.bytesPerPixel);
  ++rows.next;
  return row;
}
