// Rows of a checked TGA file, top row first, in the pixel form FreeImage's own
// decoder gives them, without ever holding the whole image: a band of rows is
// decoded forward from the file at a time and handed out in picture order.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tga/byte_reader.h"
#include "engine/tga/tga_validate.h"

// The pixel form of every row: one byte (a palette index; grey files carry a
// grey ramp), two bytes (5-5-5 colour), three (blue, green, red) or four
// (blue, green, red, alpha; grey with alpha comes as grey colour with alpha).
struct TgaRows {
  ByteReader* reader = nullptr;
  TgaCheck check;          // with row starts for an RLE file
  unsigned width = 0;
  unsigned height = 0;
  unsigned bytesPerPixel = 0;  // of the rows handed out
  int sourceDepth = 0;         // what the full decode reports for automatic depth
  RGBQUAD palette[256] = {};   // for one-byte rows
  bool flipHorizontal = false;
  bool flipVertical = false;
  std::string failure;  // why a row could not be read; the file fails

  // Internal: the band of decoded rows in file order, and where it lies.
  std::vector<uint8_t> band;
  unsigned bandRows = 0;      // rows the band holds at most
  unsigned bandFirst = 0;     // file row of band[0]
  unsigned bandCount = 0;     // rows in the band now
  unsigned next = 0;          // picture rows handed out
  std::vector<uint8_t> packetBuffer;
  // The run-length packet being read: what is left of it carries over from one
  // band to the next when the rows come from a stream.
  struct Packet {
    bool run = false;
    unsigned count = 0, used = 0;
    uint64_t next = 0;  // image pixel the packet stands at
    uint64_t end = 0;   // where the next packet begins in the file
    uint8_t values[128 * 4];
  } packet;
};

// The bytes a file of this header needs for rows (band and row starts), for the
// decode budget.
uint64_t TgaRowsBytes(const TgaHeader& header);

// Prepares `rows` for the file behind `reader`, which ValidateTarga passed as
// `check` (with its row starts for RLE). The reader must outlive `rows`. The
// flips are those of the pipeline's flip stage.
void OpenTgaRows(TgaRows& rows, ByteReader& reader, TgaCheck check, bool flipHorizontal, bool flipVertical);

// The next row in picture order (top first, flips applied); null when the file no
// longer reads as it was checked (rows.failure says why) or every row was given.
const uint8_t* NextTgaRow(TgaRows& rows);

// Whether the rows come from one pass forwards over the pixel data, which is
// all a stream allows: a file's rows may be read backwards.
bool ReadsInOnePass(const TgaRows& rows);

// Starts again from the top row.
void RewindTgaRows(TgaRows& rows);
