// The outside TGA corpus: reference decodes, JPEG round trips, broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/tga/tga_decode.h"
#include "engine/tga_test_util.h"

namespace {

using namespace tgatest;
namespace fs = std::filesystem;

// Closes the FreeImage memory stream when a Memory goes out of scope, so every return from
// JpegRoundTrip releases its buffer.
struct MemoryDeleter {
  void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// Names each case after its folder and file stem, so "conformance/cbw8.tga" gives
// "conformance_cbw8"; any character that is not a letter or digit becomes '_', because gtest names
// must be identifiers.
std::string CaseName(const testing::TestParamInfo<ReferenceCase>& info) {
  std::string name = fs::path(info.param.tga).parent_path().string() + "_" +
                     fs::path(info.param.tga).stem().string();
  // The cast keeps isalnum from receiving a negative char value, which is undefined behaviour.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// A reference counts as having alpha when FreeImage types it as RGBA or marks it transparent;
// otherwise the decoded alpha is not compared.
bool HasAlpha(FIBITMAP* reference) {
  return FreeImage_GetColorType(reference) == FIC_RGBALPHA || FreeImage_IsTransparent(reference);
}

// The decoded image as the pipeline hands it to the JPEG encoder (24 bits), saved
// at quality 100 without chroma subsampling and read back.
Bitmap JpegRoundTrip(FIBITMAP* bitmap) {
  // Converting to 24 bits drops alpha, as the pipeline does before encoding; a failed conversion
  // leaves rgb null and is caught by the check below.
  Bitmap rgb(FreeImage_ConvertTo24Bits(bitmap));
  Memory memory(FreeImage_OpenMemory());
  // Quality 100 and 4:4:4 sampling are OR-ed into the one flags argument; a failed save returns
  // null, which the caller asserts against.
  if (!rgb || !FreeImage_SaveToMemory(FIF_JPEG, rgb.get(), memory.get(), 100 | JPEG_SUBSAMPLING_444))
    return nullptr;
  // Saving leaves the stream position at its end, so it is rewound before the load reads it.
  FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  // FreeImage decodes JPEG with a fast integer transform unless asked otherwise;
  // that would measure the reader's shortcuts rather than what the file holds.
  return Bitmap(FreeImage_LoadFromMemory(FIF_JPEG, memory.get(), JPEG_ACCURATE));
}

class TgaReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(TgaReference, DecodesToReferencePixelsAndSurvivesJpeg) {
  const DecodedImage decoded = DecodeTarga(SharedTga(GetParam().tga));
  ASSERT_TRUE(decoded.bitmap) << decoded.failure;
  const Bitmap reference(FreeImage_Load(FIF_PNG, GetParam().reference.c_str(), 0));
  ASSERT_TRUE(reference);
  const unsigned width = FreeImage_GetWidth(reference.get()), height = FreeImage_GetHeight(reference.get());
  ASSERT_EQ(FreeImage_GetWidth(decoded.bitmap.get()), width);
  ASSERT_EQ(FreeImage_GetHeight(decoded.bitmap.get()), height);

  // Both sides are compared as RGBA, so the reference is widened to 32 bits whatever depth its PNG
  // had.
  const Bitmap ref32(FreeImage_ConvertTo32Bits(reference.get()));
  const bool alpha = HasAlpha(reference.get());
  std::vector<Rgba> expected = Pixels(ref32.get());
  std::vector<Rgba> actual = Pixels(decoded.bitmap.get());
  // Without reference alpha, every decoded pixel is made opaque so that only colour decides the
  // comparison.
  if (!alpha)
    for (Rgba& c : actual) c.a = 255;
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    if (!(expected[i] == actual[i]) && wrong++ == 0) first = i;
  EXPECT_EQ(wrong, 0u) << "first at x=" << first % width << " y=" << first / width << ": "
                       << actual[first] << " instead of " << expected[first];

  const Bitmap jpeg = JpegRoundTrip(decoded.bitmap.get());
  ASSERT_TRUE(jpeg);
  // The JPEG is scored against the reference pixels, not the decode, so a decode error and JPEG
  // loss together must stay at or above 40 dB.
  EXPECT_GE(Psnr(Pixels(jpeg.get()), expected), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TgaReference, testing::ValuesIn(ReferenceCases()), CaseName);

// Every corpus file FreeImage can be shown unchanged decodes to exactly what
// FreeImage makes of the path; the file and a memory copy of it check alike.
TEST(TgaCorpus, UnchangedFilesDecodeAsFromThePath) {
  size_t compared = 0;
  for (const char* folder : {"conformance", "common", "misc", "malformed"}) {
    for (const auto& entry : fs::directory_iterator(SharedTga(folder))) {
      if (entry.path().extension() != ".tga") continue;
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      // fclose is the deleter, so the file is closed when an iteration ends, an ASSERT exit
      // included.
      std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
      ByteReader fromFile;
      ASSERT_TRUE(OpenByteReader(fromFile, file.get()));
      const TgaCheck check = ValidateTarga(fromFile);

      // The whole file is read into memory and checked again; both readers must agree on result,
      // reason, data end and view size.
      Bytes bytes(fromFile.size);
      SeekTo(fromFile, 0);
      ASSERT_EQ(ReadBytes(fromFile, bytes.data(), bytes.size()), bytes.size());
      ByteReader fromMemory = MemoryByteReader(bytes.data(), bytes.size());
      const TgaCheck again = ValidateTarga(fromMemory);
      EXPECT_EQ(again.ok, check.ok);
      EXPECT_EQ(again.reason, check.reason);
      EXPECT_EQ(again.dataEnd, check.dataEnd);
      EXPECT_EQ(again.viewSize, check.viewSize);

      // Only files the check would pass to FreeImage untouched (no rewrite, view ending at the
      // file's end, no padding) are compared with FreeImage's own load; all others are skipped.
      const bool unchanged = check.ok && check.rewrite == TgaRewrite::kNone &&
                             check.viewEnd == check.fileSize && check.viewSize == check.fileSize;
      if (!unchanged) continue;
      const Bitmap direct(FreeImage_Load(FIF_TARGA, path.c_str(), 0));
      const DecodedImage decoded = DecodeTarga(path);
      EXPECT_TRUE(SameBitmap(decoded.bitmap.get(), direct.get()));
      ++compared;
    }
  }
  // If no file qualified, the loop would pass without testing anything; this makes that case fail.
  EXPECT_GT(compared, 0u) << "no corpus under " << SharedTga("");
}

// The conformance files without a reference PNG hold one picture in 16-bit
// colours: through a colour map (RLE and raw) and as 16-bit pixels.
TEST(TgaCorpus, SixteenBitMapsAgreeWithSixteenBitPixels) {
  // The 16-bit-pixel file serves as the expected picture for both colour-mapped variants.
  const DecodedImage pixels16 = DecodeTarga(SharedTga("conformance/utc16.tga"));
  ASSERT_TRUE(pixels16.bitmap) << pixels16.failure;
  for (const char* mapped : {"conformance/ccm8.tga", "conformance/ucm8.tga"}) {
    const DecodedImage decoded = DecodeTarga(SharedTga(mapped));
    ASSERT_TRUE(decoded.bitmap) << mapped << ": " << decoded.failure;
    // Mapped files store 8-bit indices, so their source depth is 8 although their map entries are
    // 16-bit.
    EXPECT_EQ(decoded.sourceDepth, 8);
    EXPECT_TRUE(Pixels(decoded.bitmap.get()) == Pixels(pixels16.bitmap.get())) << mapped;
  }
}

struct Outcome {
  const char* file;
  // Only width is tested to tell the two kinds apart; height and depth are ignored for failing
  // files.
  unsigned width, height;  // 0 x 0: the file must fail
  int sourceDepth;
  // Matched with find as a substring; success rows hold "" and never reach that match.
  const char* failure;  // part of the failure text
};

// clang-format off
const Outcome kOutcomes[] = {
    {"malformed/bad-color-map.tga", 0, 0, 0, "0 x 0 pixels is empty"},
    {"malformed/flip-zero-height.tga", 0, 0, 0, "unknown image type 163"},
    {"malformed/flip-zero-height2.tga", 0, 0, 0, "image type 0"},
    {"malformed/orientation-zero-width.tga", 0, 0, 0, "image type 0"},
    {"malformed/overfull-image.tga", 0, 0, 0, "RLE data ends after 0 of 10 pixels"},
    {"malformed/sixteen-bit-gray-colormap.tga", 0, 0, 0, "image type 0"},
    {"malformed/sixteen-bit-gray-colormap2.tga", 0, 0, 0, "pixel depth 32 not supported for image type 11"},
    {"malformed/slice-copy-length.tga", 0, 0, 0, "RLE data ends after 0 of 263168 pixels"},
    {"misc/200x32_p_bl_raw_origin.tga", 200, 32, 8, ""},
    {"misc/cross_scan_line.tga", 2, 2, 8, ""},
    {"misc/cross_scan_line_truncated.tga", 0, 0, 0, "RLE data ends after 4032 of 4096 pixels"},
    {"misc/la.tga", 64, 64, 8, ""},
    {"misc/p_16.tga", 128, 128, 8, ""},
    {"misc/p_8.tga", 0, 0, 0, "colour-map entry size 8"},
    {"misc/rgb32rle.tga", 199, 199, 32, ""},
    {"misc/rgb32rle_bottom_right.tga", 199, 199, 32, ""},
    {"misc/rgb32rle_top_right.tga", 199, 199, 32, ""},
    {"misc/rgba16.tga", 2, 1, 16, ""},
    {"misc/tga_id_field.tga", 100, 100, 24, ""},
};
// clang-format on

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.file; }

class TgaOutcome : public testing::TestWithParam<Outcome> {};

TEST_P(TgaOutcome, DecodesOrFailsCleanly) {
  const Outcome& o = GetParam();
  const DecodedImage decoded = DecodeTarga(SharedTga(o.file));
  if (o.width == 0) {
    EXPECT_FALSE(decoded.bitmap);
    EXPECT_NE(decoded.failure.find(o.failure), std::string::npos) << decoded.failure;
    return;
  }
  ASSERT_TRUE(decoded.bitmap) << decoded.failure;
  EXPECT_EQ(FreeImage_GetWidth(decoded.bitmap.get()), o.width);
  EXPECT_EQ(FreeImage_GetHeight(decoded.bitmap.get()), o.height);
  EXPECT_EQ(decoded.sourceDepth, o.sourceDepth);
}

// Names come from the stem alone, so every stem in kOutcomes must be distinct; "flip-zero-height2"
// becomes "flip_zero_height2".
INSTANTIATE_TEST_SUITE_P(Corpus, TgaOutcome, testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<Outcome>& info) {
                           std::string name = fs::path(info.param.file).stem().string();
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
