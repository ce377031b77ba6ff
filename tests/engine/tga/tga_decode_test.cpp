// Hand-made hostile and awkward TGA files: each is refused before FreeImage sees
// it, or decodes to exactly the pixels it holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/tga/tga_decode.h"
#include "engine/tga_test_util.h"

namespace {

using namespace tgatest;

constexpr uint8_t kTopDown = 0x20;

Bytes Grey2x1WithFooter(uint32_t extension, uint32_t developer) {
  return Cat({Pack({.imageType = 3, .width = 2, .height = 1, .depth = 8}), {10, 20},
              Footer(extension, developer)});
}

// A 2 x 1 grey image, an extension area whose postage stamp claims w x h pixels
// and holds `stored` bytes of them, then the footer.
Bytes Grey2x1WithStamp(uint8_t w, uint8_t h, size_t stored) {
  const Bytes image = Cat({Pack({.imageType = 3, .width = 2, .height = 1, .depth = 8}), {10, 20}});
  const uint32_t extension = static_cast<uint32_t>(image.size());
  const Bytes stamp = Cat({{w, h}, Bytes(stored, 7)});
  return Cat({image, ExtensionArea(extension + 495), stamp, Footer(extension, 0)});
}

struct Case {
  const char* name;
  Bytes bytes;
  const char* failure;        // part of the failure text; null when the file decodes
  std::vector<Rgba> pixels;   // when it decodes: every pixel, top row first
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Rgba kGrey10{10, 10, 10, 255}, kGrey20{20, 20, 20, 255};

// clang-format off
const Case kCases[] = {
    {"ShortFile", Bytes(10, 0), "10 bytes is too short for a TGA header", {}},
    {"ClaimOf20000SquareIn30Bytes",
     Cat({Pack({.imageType = 3, .width = 20000, .height = 20000, .depth = 8}), Bytes(12, 0)}),
     "pixel data truncated: 12 of 400000000 bytes present", {}},
    {"ClaimOf65535SquareRaw",
     Cat({Pack({.imageType = 2, .width = 65535, .height = 65535, .depth = 32}), Bytes(12, 0)}),
     "more than the decoding budget", {}},
    {"ClaimOf65535SquareRle",
     Cat({Pack({.imageType = 11, .width = 65535, .height = 65535, .depth = 8}), Repeat({0xff, 1}, 64)}),
     "more than the decoding budget", {}},
    {"RawDataTruncated",
     Cat({Pack({.imageType = 3, .width = 4, .height = 4, .depth = 8}), Bytes(10, 5)}),
     "pixel data truncated: 10 of 16 bytes present", {}},
    {"IdFieldPastEnd",
     Cat({Pack({.idLength = 200, .imageType = 3, .width = 2, .height = 2, .depth = 8}), Bytes(4, 5)}),
     "image ID runs past the end", {}},
    {"ColourMapPastEnd",
     Cat({Pack({.colorMapType = 1, .imageType = 1, .mapLength = 256, .mapEntryBits = 24,
                .width = 2, .height = 1, .depth = 8}), Bytes(10, 5)}),
     "colour map runs past the end", {}},
    {"RleCutShort",
     Cat({Pack({.imageType = 11, .width = 4, .height = 4, .depth = 8}), {0x83, 0x40, 0x02, 1, 2, 3}}),
     "RLE data ends after 7 of 16 pixels", {}},
    {"RleRunWithoutValue",
     Cat({Pack({.imageType = 10, .width = 4, .height = 1, .depth = 24}), {0x83, 1, 2}}),
     "RLE data ends after 0 of 4 pixels", {}},
    {"RlePacketPastLastPixel",
     Cat({Pack({.imageType = 11, .width = 1, .height = 1, .depth = 8}), {0x83, 0x7f}}),
     "RLE packet runs 3 pixels past the end of the image", {}},
    {"ColourIndexBeyondMapRaw",
     Cat({Pack({.colorMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 24,
                .width = 2, .height = 1, .depth = 8}), {0, 0, 255, 0, 255, 0}, {0, 200}}),
     "colour-map index outside the colour map", {}},
    {"ColourIndexBeyondMapRle",
     Cat({Pack({.colorMapType = 1, .imageType = 9, .mapLength = 2, .mapEntryBits = 24,
                .width = 2, .height = 1, .depth = 8}), {0, 0, 255, 0, 255, 0}, {0x81, 2}}),
     "colour-map index outside the colour map", {}},
    {"ColourIndexBelowFirstEntry",
     Cat({Pack({.colorMapType = 1, .imageType = 1, .mapFirst = 4, .mapLength = 2, .mapEntryBits = 24,
                .width = 2, .height = 1, .depth = 8}), {0, 0, 255, 0, 255, 0}, {4, 3}}),
     "colour-map index outside the colour map", {}},
    {"ImageTypeWithoutImage", Cat({Pack({.imageType = 0, .width = 1, .height = 1, .depth = 8}), {0}}),
     "image type 0 holds no image", {}},
    {"UnknownImageType", Cat({Pack({.imageType = 4, .width = 1, .height = 1, .depth = 8}), {0}}),
     "unknown image type 4", {}},
    {"UnknownColourMapType",
     Cat({Pack({.colorMapType = 2, .imageType = 3, .width = 1, .height = 1, .depth = 8}), {0}}),
     "unknown colour-map type 2", {}},
    {"ZeroWidth", Cat({Pack({.imageType = 3, .width = 0, .height = 3, .depth = 8}), {0, 0, 0}}),
     "0 x 3 pixels is empty", {}},
    {"EightBitTrueColour", Cat({Pack({.imageType = 2, .width = 2, .height = 1, .depth = 8}), {1, 2}}),
     "pixel depth 8 not supported for image type 2", {}},
    {"ColourMappedWithoutMap", Cat({Pack({.imageType = 1, .width = 2, .height = 1, .depth = 8}), {1, 2}}),
     "colour-mapped image without a colour map", {}},
    {"EmptyColourMap",
     Cat({Pack({.colorMapType = 1, .imageType = 1, .mapLength = 0, .mapEntryBits = 24,
                .width = 2, .height = 1, .depth = 8}), {0, 0}}),
     "colour-mapped image with an empty colour map", {}},
    {"ColourMapEntriesOfEightBits",
     Cat({Pack({.colorMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 8,
                .width = 2, .height = 1, .depth = 8}), {9, 9}, {0, 1}}),
     "colour-map entry size 8 not supported", {}},

    // Footers FreeImage would follow outside the file are hidden, as for TGA 1.0.
    {"ExtensionOffsetPastEnd", Grey2x1WithFooter(100000, 0), nullptr, {kGrey10, kGrey20}},
    {"ExtensionAreaOverlapsFooter", Grey2x1WithFooter(21, 0), nullptr, {kGrey10, kGrey20}},
    {"DeveloperDirectoryPastEnd", Grey2x1WithFooter(0, 5000), nullptr, {kGrey10, kGrey20}},
    {"PostageStampLargerThanItsBytes", Grey2x1WithStamp(255, 255, 3), nullptr, {kGrey10, kGrey20}},
    {"PostageStampComplete", Grey2x1WithStamp(2, 2, 4), nullptr, {kGrey10, kGrey20}},

    // Valid files FreeImage's RLE reader needs help with.
    {"RleRunsAndRawPacketsCrossRows",
     Cat({Pack({.imageType = 11, .width = 3, .height = 2, .depth = 8}), {0x03, 1, 2, 3, 4, 0x81, 50}}),
     nullptr, {{4, 4, 4, 255}, {50, 50, 50, 255}, {50, 50, 50, 255},
               {1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}}},
    {"RleTallerThanItsData",  // 5 bytes of pixel data for 10 rows
     Cat({Pack({.imageType = 10, .width = 1, .height = 10, .depth = 32, .descriptor = 8}),
          {0x89, 30, 20, 10, 200}}),
     nullptr, std::vector<Rgba>(10, Rgba{10, 20, 30, 200})},
    {"RleFollowedByMegabytes",
     Cat({Pack({.imageType = 11, .width = 2, .height = 1, .depth = 8, .descriptor = kTopDown}),
          {0x81, 10}, Bytes(3 << 20, 0xee)}),
     nullptr, {kGrey10, kGrey10}},
};
// clang-format on

const Bytes& CaseBytes(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return c.bytes;
  ADD_FAILURE() << "no case " << name;
  static const Bytes none;
  return none;
}

class TgaHostile : public testing::TestWithParam<Case> {};

TEST_P(TgaHostile, RefusedOrDecodedExactly) {
  const Case& c = GetParam();
  const testing_support::TempDir dir;
  const DecodedImage decoded = DecodeTarga(WriteBytes(dir, c.bytes));
  if (c.failure) {
    EXPECT_FALSE(decoded.bitmap);
    EXPECT_NE(decoded.failure.find(c.failure), std::string::npos) << decoded.failure;
    return;
  }
  ASSERT_TRUE(decoded.bitmap) << decoded.failure;
  EXPECT_EQ(Pixels(decoded.bitmap.get()), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Tga, TgaHostile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// What FreeImage is shown: the file itself when it is sound, the file without its
// footer when the footer points outside, zero padding when the RLE reader would
// read outside its cache, and only the pixel data when the rest is huge.
TEST(TgaView, PlannedForWhatFreeImageReads) {
  struct Plan {
    Bytes bytes;
    bool footerValid;
    uint64_t fileSize, viewEnd;
    bool padded;
  };
  const Plan plans[] = {
      // 18 + 2 image bytes, a 495-byte extension area, a 6-byte stamp, a 26-byte footer
      {Grey2x1WithStamp(2, 2, 4), true, 547, 547, false},
      {Grey2x1WithFooter(100000, 0), false, 46, 46, true},
      {Grey2x1WithStamp(255, 255, 3), false, 546, 546, true},
      {CaseBytes("RleTallerThanItsData"), false, 23, 23, true},
      {CaseBytes("RleFollowedByMegabytes"), false, 20 + (3 << 20), 20, true},  // shown up to its 2 data bytes
  };
  for (const Plan& p : plans) {
    ByteReader reader = MemoryByteReader(p.bytes.data(), p.bytes.size());
    const TgaCheck check = ValidateTarga(reader);
    ASSERT_TRUE(check.ok) << check.reason;
    EXPECT_EQ(check.footerValid, p.footerValid);
    EXPECT_EQ(check.fileSize, p.fileSize);
    EXPECT_EQ(check.viewEnd, p.viewEnd);
    // Padding is at least a signature long, so that no footer can be read in it.
    if (p.padded) EXPECT_GE(check.viewSize, p.viewEnd + 18);
    else EXPECT_EQ(check.viewSize, p.viewEnd);
  }
}

// Cutting a file anywhere before the end of its pixel data makes it fail; cutting
// it after gives the same bitmap (the footer, cut, is no longer taken for one).
TEST(TgaTruncation, FailsExactlyWhenPixelDataIsCut) {
  // Where each file's pixel data ends, counted by walking its header and packets.
  const std::pair<const char*, size_t> files[] = {
      {"common/200x32_p_bl_rle.tga", 7752}, {"conformance/cbw8.tga", 4140}, {"conformance/utc16.tga", 32812}};
  for (const auto& [name, dataEnd] : files) {
    SCOPED_TRACE(name);
    FILE* f = std::fopen(SharedTga(name).c_str(), "rb");
    ASSERT_TRUE(f);
    Bytes bytes;
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);

    ByteReader whole = MemoryByteReader(bytes.data(), bytes.size());
    ASSERT_TRUE(ValidateTarga(whole).ok);
    const DecodedImage full = DecodeTargaFrom(whole);
    ASSERT_TRUE(full.bitmap);
    for (size_t length = 0; length < bytes.size(); ++length) {
      ByteReader cut = MemoryByteReader(bytes.data(), length);
      const DecodedImage decoded = DecodeTargaFrom(cut);
      if (length < dataEnd) {
        ASSERT_FALSE(decoded.bitmap) << "cut at " << length;
      } else {
        ASSERT_TRUE(SameBitmap(decoded.bitmap.get(), full.bitmap.get())) << "cut at " << length;
      }
    }
  }
}

// A file cut by someone else after its check and before (or during) its decode
// fails: FreeImage refuses what it can no longer read, and a read cut short in
// the middle of the pixels never becomes a bitmap padded with stale bytes.
TEST(TgaDecode, FileCutBetweenCheckAndDecodeFails) {
  const testing_support::TempDir dir;
  // 512 x 384 x 3 bytes of pixels: far more than the reader's window.
  const std::string path = testing_support::WriteTga(dir / "cut.tga", 512, 384);
  for (const off_t kept : {off_t{0}, off_t{18}, off_t{100000}, off_t{589000}}) {
    SCOPED_TRACE("cut to " + std::to_string(kept) + " bytes");
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    testing_support::WriteTga(path, 512, 384);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    ByteReader reader;
    ASSERT_TRUE(OpenByteReader(reader, file));
    const TgaCheck check = ValidateTarga(reader);
    ASSERT_TRUE(check.ok) << check.reason;
    ASSERT_EQ(truncate(path.c_str(), kept), 0);
    EXPECT_FALSE(DecodeCheckedTarga(reader, check));
    EXPECT_TRUE(reader.ioError);
    std::fclose(file);
  }
}

// A file that cannot be opened says why, in the text both faces show.
TEST(TgaDecode, FileThatCannotBeOpenedNamesTheCause) {
  const testing_support::TempDir dir;
  const std::pair<std::string, const char*> cases[] = {
      {dir / "gone.tga", "cannot open the file: No such file or directory"},
      {dir / "gone/x.tga", "cannot open the file: No such file or directory"},
  };
  for (const auto& [path, failure] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DecodeTargaNow(path, nullptr).failure, failure);
    CheckedTarga source;
    std::string why;
    EXPECT_FALSE(OpenCheckedTarga(path, false, source, why));
    EXPECT_EQ(why, failure);
  }
}

// A decode started ahead is taken only by a decode of the same path, and
// gives what a direct decode gives, failures included.
TEST(TgaDecode, DecodeAheadIsTakenOnlyForItsPath) {
  const testing_support::TempDir dir;
  const std::string a = testing_support::WriteTga(dir / "a.tga", 64, 48);
  const std::string b = testing_support::WriteTga(dir / "b.tga", 32, 16);
  const std::string bad = WriteBytes(dir, Bytes(5, 0));
  for (const std::string& path : {a, bad}) {
    const DecodedImage direct = DecodeTarga(path);
    DecodeTargaAhead(path);
    const DecodedImage other = DecodeTarga(b);  // not the one ahead: decoded here
    ASSERT_TRUE(other.bitmap);
    EXPECT_EQ(FreeImage_GetWidth(other.bitmap.get()), 32u);
    const DecodedImage taken = DecodeTarga(path);
    EXPECT_EQ(taken.failure, direct.failure);
    EXPECT_EQ(taken.sourceDepth, direct.sourceDepth);
    ASSERT_EQ(bool(taken.bitmap), bool(direct.bitmap));
    if (direct.bitmap) {
      EXPECT_EQ(Pixels(taken.bitmap.get()), Pixels(direct.bitmap.get()));
    }
  }
  DecodeTargaAhead(a);
  DropDecodeAhead();  // frees it; a later decode reads the file again
  EXPECT_TRUE(DecodeTarga(a).bitmap);
}

// A decode whose result is no longer wanted stops at its next read and fails,
// so that dropping it does not wait for the whole picture.
TEST(TgaDecode, ACancelledDecodeStopsReading) {
  const testing_support::TempDir dir;
  const std::string path = testing_support::WriteTga(dir / "a.tga", 64, 48);
  for (const bool cancelled : {false, true}) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    ByteReader reader;
    ASSERT_TRUE(OpenByteReader(reader, file));
    const std::atomic<bool> cancel{cancelled};
    const DecodedImage image = DecodeTargaFrom(reader, &cancel);
    std::fclose(file);
    EXPECT_EQ(bool(image.bitmap), !cancelled) << "cancelled " << cancelled;
    EXPECT_EQ(image.failure.empty(), !cancelled) << image.failure;
  }
}

}  // namespace
