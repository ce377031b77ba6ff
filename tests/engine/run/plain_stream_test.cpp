// The streamed plain path against the full pipeline it stands in for: the same
// JPEG bytes for every file and save option, the same per-file fields, the same
// refusals; and a file cut after its check fails with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "engine/stages/depth.h"
#include "engine/run/plain_stream.h"
#include "engine/stages/stages.h"
#include "engine/tga/tga_rows.h"
#include "engine/run/worker.h"
#include "engine/tga_test_util.h"
#include "support/support.h"

using namespace testing_support;
using namespace tgatest;

namespace {

// Resize stage for one option. Prepared copies these fields into the settings, and a negative
// filter turns resizing off, so the other fields are then ignored. unit is applied to width and
// height alike.
struct Resize {
  int filter = -1;  // the setting's algorithm; -1: no resize
  int32_t width = 0, height = 0;
  int unit = 0;  // 0 pixels, 1 percent
  bool keepAspect = false;
  int type = 0;  // 1: large images only
};

// Tone stages for one option. adjust switches brightness, contrast, gamma and invert together
// through the colour-correction setting; grey and a non-negative threshold are separate switches.
struct Tone {
  bool adjust = false;
  int32_t brightness = 0, contrast = 0;
  float gamma = 1;
  bool invert = false, grey = false;
  int32_t threshold = -1;  // -1: none
};

// One save configuration, filled positionally by the table builders. resize and tone default to
// off, so the first six fields alone give a plain conversion.
struct Option {
  int quality, chroma, saveAs, depth;  // depth 0: automatic
  bool flipHorizontal, flipVertical;
  Resize resize = {};
  Tone tone = {};
  bool halfTurn = false;  // rotation by 180 degrees
};

// Gives SCOPED_TRACE a readable option, so a failing comparison names what was set. Stages left at
// their defaults print nothing.
std::ostream& operator<<(std::ostream& os, const Option& o) {
  os << "q" << o.quality << " chroma " << o.chroma << " saveAs " << o.saveAs << " depth " << o.depth
     << (o.flipHorizontal ? " flipH" : "") << (o.flipVertical ? " flipV" : "");
  const Resize& r = o.resize;
  if (r.filter >= 0)
    os << " resize " << r.filter << " to " << r.width << "x" << r.height << (r.unit ? "%" : "")
       << (r.keepAspect ? " keeping aspect" : "") << (r.type ? " large only" : "");
  const Tone& t = o.tone;
  if (t.adjust)
    os << " adjust " << t.brightness << "/" << t.contrast << "/" << t.gamma << (t.invert ? " inverted" : "");
  if (t.grey) os << " grey";
  if (t.threshold >= 0) os << " threshold " << t.threshold;
  if (o.halfTurn) os << " turned 180";
  return os;
}

// Every encoding with every chroma setting and output depth; quality and flips
// vary along the table.
std::vector<Option> AllOptions() {
  // Seven qualities, 0 and 100 included, cycled by the running index i. Because i advances with
  // chroma, chroma always equals i % 4, so each chroma value comes with the same flips. Quality
  // still changes across the 4 × 3 × 4 = 48 options: i = 7, for example, gives 95 again at chroma
  // 3.
  const int qualities[] = {95, 1, 50, 100, 75, 30, 0};
  std::vector<Option> options;
  int i = 0;
  for (int saveAs = 0; saveAs < 4; ++saveAs)
    for (int depth : {0, 8, 24})
      for (int chroma = 0; chroma < 4; ++chroma, ++i)
        options.push_back({qualities[i % 7], chroma, saveAs, depth, (i & 1) != 0, (i & 2) != 0});
  return options;
}

// Builds the settings and the run for one file and option from the defaults. Each path builds its
// own, so neither sees state the other left behind. The rotation angle and type are always set,
// and only doImageRotation decides whether a half turn happens.
struct Prepared {
  ConversionSettings s{};
  ConversionRun run;
  Prepared(const std::string& input, const Option& o) {
    ResetSettings(s, true);
    ResetEngine(run);
    s.jpgQuality = o.quality;
    s.jpgChroma = o.chroma;
    s.jpgSaveAs = o.saveAs;
    s.jpgBpp = o.depth;
    s.doImageFlipHorizontal = o.flipHorizontal;
    s.doImageFlipVertical = o.flipVertical;
    s.doImageResize = o.resize.filter >= 0;
    s.imageResizeAlgorithm = o.resize.filter;
    s.imageWidth = o.resize.width;
    s.imageHeight = o.resize.height;
    s.imageWidthUnit = s.imageHeightUnit = o.resize.unit;
    s.keepAspectRatio = o.resize.keepAspect;
    s.imageResizeType = o.resize.type;
    s.doImageColorCorrection = o.tone.adjust;
    s.imageBrightness = o.tone.brightness;
    s.imageContrast = o.tone.contrast;
    s.imageGamma = o.tone.gamma;
    s.imageInvert = o.tone.invert;
    s.doImageGreyscale = o.tone.grey;
    s.doImageThreshold = o.tone.threshold >= 0;
    s.imageThreshold = o.tone.threshold;
    s.doImageRotation = o.halfTurn;
    s.imageRotation = 180;
    s.imageRotationType = 0;
    run.inputPath = input;
    run.outputExtension = "jpg";
    run.outputFormatId = FIF_JPEG;
    run.targetDepth = o.depth;
    run.autoDepth = o.depth == 0;
    // The save flags are derived from the JPEG settings, so this must come after all of them are
    // set.
    run.saveFlags = SaveFlagsFor("jpg", s);
  }
};

// What one path produced. ok is set only when JPEG bytes were written. The per-file fields are
// kept even on failure, so refusals can be compared.
struct Outcome {
  bool ok = false;
  std::string bytes;  // the JPEG
  std::string failure;
  int sourceDepth = 0, targetDepth = 0, width = 0, height = 0;
};

// Copies the fields a conversion leaves on the run; bytes and ok are filled by the caller.
Outcome Fields(const ConversionRun& run) {
  Outcome o;
  o.failure = run.failure;
  o.sourceDepth = run.sourceDepth;
  o.targetDepth = run.targetDepth;
  o.width = run.outputWidth;
  o.height = run.outputHeight;
  return o;
}

// The oracle: the full pipeline's bitmap, saved by FreeImage.
Outcome FullPath(const std::string& input, const Option& option) {
  Prepared setup(input, option);
  Bitmap bitmap;
  // A false result or an empty bitmap means the pipeline refused the file, and its failure text is
  // already on the run.
  const bool named = ProcessImage(setup.run, setup.s, bitmap, {}, nullptr);
  Outcome o = Fields(setup.run);
  if (!named || !bitmap) return o;
  FIMEMORY* memory = FreeImage_OpenMemory();
  // The save uses the same flags the stream encodes with, so the two byte strings can match
  // exactly.
  if (FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, setup.run.saveFlags)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The acquired buffer belongs to the memory stream, so the bytes are copied before the stream
    // is closed.
    o.bytes.assign(reinterpret_cast<const char*>(data), size);
    o.ok = true;
  }
  FreeImage_CloseMemory(memory);
  return o;
}

// Runs the streamed path and hands back how it started, so the caller can tell a decline
// (kFullPath) from a refusal.
Outcome Streamed(const std::string& input, const Option& option, StreamStart& start) {
  Prepared setup(input, option);
  PlainStream stream;
  start = StartPlainStream(setup.run, setup.s, stream);
  Outcome o = Fields(setup.run);
  // Only kReady goes on to encode; any other start leaves ok false and just the run's fields.
  if (start != StreamStart::kReady) return o;
  std::FILE* out = std::tmpfile();
  std::string failure;
  o.ok = EncodePlainStream(stream, out, failure);
  o.failure = failure;
  // The JPEG is read back from the start of the temporary file in 64 KiB chunks.
  std::rewind(out);
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) o.bytes.append(buffer, n);
  std::fclose(out);
  return o;
}

// Compares the two paths for `input` under every option given; returns how many
// pairs streamed.
int ExpectSameJpegs(const std::string& input, const std::vector<Option>& options) {
  // Counts only the pairs where both paths wrote a JPEG.
  int streamed = 0;
  for (const Option& option : options) {
    SCOPED_TRACE(testing::Message() << input << " with " << option);
    const Outcome full = FullPath(input, option);
    StreamStart start;
    const Outcome stream = Streamed(input, option, start);
    // A stream that declines the file leaves it to the full pipeline, so nothing is compared and
    // the pair is not counted.
    if (start == StreamStart::kFullPath) continue;
    // When the pipeline refuses, the stream must refuse at its start with the very same failure
    // text.
    if (!full.ok) {
      EXPECT_FALSE(stream.ok);
      EXPECT_EQ(start, StreamStart::kFailed);
      EXPECT_EQ(stream.failure, full.failure);
      continue;
    }
    EXPECT_TRUE(stream.ok) << stream.failure;
    if (!stream.ok) continue;
    ++streamed;
    EXPECT_EQ(stream.sourceDepth, full.sourceDepth);
    EXPECT_EQ(stream.targetDepth, full.targetDepth);
    EXPECT_EQ(stream.width, full.width);
    EXPECT_EQ(stream.height, full.height);
    // EXPECT_TRUE keeps a mismatch from printing both JPEGs; the sizes are shown instead.
    EXPECT_TRUE(stream.bytes == full.bytes) << "the JPEGs differ: " << stream.bytes.size() << " against "
                                            << full.bytes.size() << " bytes";
  }
  return streamed;
}

// Collects the shared corpus and the fuzz regressions, skipping an absent root and the notes,
// licences and PNG files beside the pictures. Sorting keeps the order the same from run to run.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const std::string& root : {SharedTga(""), std::string(VELMORA_TEST_DATA) + "/fuzz-regressions/tga"})
    if (std::filesystem::is_directory(root))
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".png" && e.path().extension() != ".md" &&
            e.path().filename() != "LICENSE" && e.path().filename() != "readme.txt")
          files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PlainStream, CorpusWritesTheFullPathsBytesUnderEveryOption) {
  const std::vector<std::string> files = CorpusFiles();
  // Stops the test on a missing corpus, which would otherwise let it pass on nothing.
  ASSERT_GT(files.size(), 40u) << "the shared TGA corpus is missing";
  const std::vector<Option> options = AllOptions();
  // With, say, 50 files and the 48 options, the check below needs more than 1200 of the 2400 pairs
  // to stream.
  int streamed = 0;
  for (const std::string& file : files) streamed += ExpectSameJpegs(file, options);
  // Most of the corpus decodes; a run of refusals would compare nothing.
  EXPECT_GT(streamed, static_cast<int>(files.size() * options.size() / 2));
}

// A file of every variant the full decode handles, with content that makes RLE
// packets cross rows.
struct Variant {
  // Image type codes follow TGA: 1 colour-mapped, 2 true colour, 3 grey. MakeTga adds 8 for RLE,
  // and a mapBits of 0 means no colour map.
  const char* name;
  uint8_t type, depth, mapBits;
  uint16_t mapFirst, mapLength;
  uint16_t width, height;
  // The ramps make each palette entry equal to its index, or to its complement, in every byte, so
  // mapped pixels come out grey.
  enum Palette { kRandom, kGreyRamp, kReversedRamp } palette = kRandom;
};

Bytes RandomPixelStream(const Variant& v, unsigned pixelBytes, std::mt19937& random) {
  // The pixel count is taken in size_t so that width times height cannot overflow an int.
  const size_t pixels = size_t{v.width} * v.height;
  Bytes out;
  out.reserve(pixels * pixelBytes);
  // One draw in three starts a run of 1 to 256 equal pixels, up to twice the 128-pixel packet
  // limit, so runs span packets and rows.
  while (out.size() < pixels * pixelBytes) {
    // Runs of one value, up to twice a packet, then single noisy pixels.
    const size_t run = random() % 3 == 0 ? 1 + random() % 256 : 1;
    Bytes pixel(pixelBytes);
    for (uint8_t& b : pixel) b = static_cast<uint8_t>(random());
    // Mapped types use the first byte as the index, forced into the map's range: with mapFirst 7
    // and mapLength 40 it lies in 7..46.
    if (v.type == 1 || v.type == 9) pixel[0] = static_cast<uint8_t>(v.mapFirst + pixel[0] % v.mapLength);
    // The last run is cut short, so the stream holds exactly width × height pixels.
    for (size_t i = 0; i < run && out.size() < pixels * pixelBytes; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  }
  return out;
}

// Run-length encodes a pixel stream as one stream, ignoring row ends.
Bytes Rle(const Bytes& raw, unsigned pb) {
  // Each packet header holds its count minus one. The high bit marks a run packet, which stores
  // one pixel; a raw packet stores its pixels as they are.
  Bytes out;
  const size_t pixels = raw.size() / pb;
  auto same = [&](size_t a, size_t b) { return std::equal(&raw[a * pb], &raw[a * pb] + pb, &raw[b * pb]); };
  for (size_t i = 0; i < pixels;) {
    size_t run = 1;
    while (i + run < pixels && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), &raw[i * pb], &raw[i * pb] + pb);
      i += run;
      continue;
    }
    // A raw packet grows until the next two pixels are equal, leaving those to a run packet: A A A
    // B C C gives 0x82 A, 0x00 B, 0x81 C.
    size_t n = 1;
    while (i + n < pixels && n < 128 && !(i + n + 1 < pixels && same(i + n, i + n + 1))) ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), &raw[i * pb], &raw[i * pb] + n * pb);
    i += n;
  }
  return out;
}

Bytes MakeTga(const Variant& v, bool rle, uint8_t descriptor, unsigned seed) {
  // One generator feeds the map and then the pixels, so the seed alone determines the whole file.
  std::mt19937 random(seed);
  Header h;
  // Setting bit 3 of the type selects the RLE form of the same image type.
  h.imageType = static_cast<uint8_t>(rle ? v.type | 8 : v.type);
  h.depth = v.depth;
  h.width = v.width;
  h.height = v.height;
  // The origin bits come from the caller. The low bits declare 8 alpha bits for 32-bit pixels and
  // for 16-bit grey with alpha.
  h.descriptor = static_cast<uint8_t>(descriptor | (v.depth == 32 ? 8 : v.depth == 16 && v.type == 3 ? 8 : 0));
  Bytes map;
  if (v.mapBits) {
    h.colorMapType = 1;
    h.mapFirst = v.mapFirst;
    h.mapLength = v.mapLength;
    h.mapEntryBits = v.mapBits;
    // Entries take whole bytes, so a 15-bit map still writes two bytes per entry.
    const unsigned eb = (v.mapBits + 7) / 8;
    for (unsigned i = 0; i < v.mapLength; ++i)
      for (unsigned k = 0; k < eb; ++k) {
        const unsigned index = v.mapFirst + i;
        map.push_back(v.palette == Variant::kGreyRamp       ? static_cast<uint8_t>(index)
                      : v.palette == Variant::kReversedRamp ? static_cast<uint8_t>(255 - index)
                                                            : static_cast<uint8_t>(random()));
      }
  }
  // Pixels round up to whole bytes the same way: 15 bits take two.
  const unsigned pb = (v.depth + 7) / 8;
  const Bytes pixels = RandomPixelStream(v, pb, random);
  // The file is the packed header, then the map, then the pixel stream, RLE-encoded when asked.
  return Cat({Pack(h), map, rle ? Rle(pixels, pb) : pixels});
}

// Fields in order are name, type, depth, map entry bits, first map index, map length, width and
// height. The unused_map rows carry a map in true-colour files, and map32 has 300 entries, more
// than an 8-bit index reaches.
const Variant kVariants[] = {
    {"map15", 1, 8, 15, 0, 40, 37, 23},
    {"map16_first7", 1, 8, 16, 7, 40, 37, 23},
    {"map24", 1, 8, 24, 0, 40, 37, 23},
    {"map24_first7", 1, 8, 24, 7, 40, 37, 23},
    {"map32", 1, 8, 32, 0, 300, 37, 23},
    {"map32_first7", 1, 8, 32, 7, 40, 37, 23},
    {"map_grey_ramp", 1, 8, 24, 0, 256, 37, 23, Variant::kGreyRamp},
    {"map_reversed_ramp", 1, 8, 24, 0, 256, 37, 23, Variant::kReversedRamp},
    {"true15", 2, 15, 0, 0, 0, 37, 23},
    {"true16", 2, 16, 0, 0, 0, 37, 23},
    {"true16_unused_map", 2, 16, 24, 0, 5, 37, 23},
    {"true24", 2, 24, 0, 0, 0, 37, 23},
    {"true24_unused_map", 2, 24, 16, 3, 5, 37, 23},
    {"true32", 2, 32, 0, 0, 0, 37, 23},
    {"grey8", 3, 8, 0, 0, 0, 37, 23},
    {"grey16_alpha", 3, 16, 0, 0, 0, 37, 23},
    {"one_column", 2, 24, 0, 0, 0, 1, 300},
    // Several bands of a megabyte each way.
    {"wide32", 2, 32, 0, 0, 0, 700, 900},
    {"wide_grey_alpha", 3, 16, 0, 0, 0, 1500, 400},
};

TEST(PlainStream, EveryVariantBothOriginsRawAndRleWritesTheFullPathsBytes) {
  TempDir dir;
  const std::vector<Option> options = AllOptions();
  // Each file gets its own seed, so content differs across variants and origins but repeats from
  // run to run.
  unsigned seed = 1;
  for (const Variant& v : kVariants)
    for (bool rle : {false, true})
      for (uint8_t descriptor : {0x00, 0x20, 0x10, 0x30}) {
        // Descriptor 0x20 puts the origin at the top and 0x10 on the right, so all four corners
        // are covered. 19 variants × 2 encodings × 4 origins make 152 files.
        const std::string path = dir / (std::string(v.name) + (rle ? "_rle_" : "_raw_") +
                                         std::to_string(descriptor) + ".tga");
        const Bytes bytes = MakeTga(v, rle, descriptor, seed);
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        // A rotating share of the table keeps the large pictures quick.
        std::vector<Option> some;
        // Of the 48 options, one in four is kept (12), or one in 24 (2) above 100000 pixels.
        // Offsetting by the seed moves that share from file to file.
        for (size_t i = 0; i < options.size(); ++i)
          if ((i + seed) % (v.width * v.height > 100000 ? 24 : 4) == 0) some.push_back(options[i]);
        // Every chosen pair must stream as well as match, since a decline would lower the count.
        EXPECT_EQ(ExpectSameJpegs(path, some), static_cast<int>(some.size())) << path;
        ++seed;
      }
}

// Every filter shrinking and enlarging, each axis on its own, percent and
// kept aspect, "large images only" both ways, to the picture's own size (which
// the library converts without filtering), under both flips and each depth.
std::vector<Option> ResizeOptions() {
  // Fields in order are filter, width, height, unit, keepAspect and type. {4, 23, 400, 1} is in
  // percent, and {4, 50, 0, 0, true} sets the width alone with the aspect kept. The rows ending in
  // 1 resize large images only, and {3, 37, 23} is the 37 × 23 variants' own size.
  const Resize resizes[] = {
      {0, 19, 11},        {1, 61, 47},      {2, 19, 47},        {3, 61, 11},          {4, 23, 400, 1},
      {5, 150, 150, 1},   {5, 13, 7},       {3, 37, 11},        {1, 29, 23},          {2, 1, 5},
      {4, 50, 0, 0, true}, {0, 300, 300, 1}, {5, 40, 30, 0, false, 1}, {3, 20, 10, 0, false, 1},
      {5, 33, 67, 1},     {3, 37, 23},      {1, 37, 300, 0, true},
  };
  std::vector<Option> options;
  int i = 0;
  for (const Resize& r : resizes)
    for (int depth : {0, 8, 24}) {
      // Every third option saves with setting 2; chroma and flips follow the running index.
      options.push_back({90, i % 4, i % 3 == 0 ? 2 : 0, depth, (i & 1) != 0, (i & 2) != 0, r});
      ++i;
    }
  return options;
}

// Each tone stage alone and together, strong enough to turn colours grey and
// greys to the ends, some after a resize, under both flips and each depth.
std::vector<Option> ToneOptions() {
  // Fields in order are adjust, brightness, contrast, gamma, invert, grey and threshold. The
  // thresholds 0 and 300 sit at and beyond the ends of the byte range.
  const Tone tones[] = {
      {true, 30, 0, 1},   {true, 0, -60, 1},     {true, -20, 80, 2.2f, true}, {true, 0, 0, 0.4f},
      {true, 0, 0, 1, true}, {false, 0, 0, 1, false, true}, {false, 0, 0, 1, false, false, 128},
      {false, 0, 0, 1, false, false, 300},       {true, 10, 40, 1.5f, false, true, 90},
      {true, 0, 100, 1, false, false, 0},        {false, 0, 0, 1, false, true, 200},
  };
  // The resizes rotate through none, a shrink and an enlargement.
  const Resize resizes[] = {{}, {5, 19, 11}, {3, 61, 47}};
  std::vector<Option> options;
  int i = 0;
  for (const Tone& t : tones)
    for (int depth : {0, 8, 24}) {
      options.push_back({85, i % 4, 0, depth, (i & 1) != 0, (i & 2) != 0, resizes[i % 3], t});
      ++i;
    }
  return options;
}

// A half turn alone, under every pair of flips, before resizes that shrink and
// enlarge each axis (whose weights are not symmetric), and with tone stages.
std::vector<Option> TurnOptions() {
  // Five resizes under four flip pairs give 20 half-turn options.
  const Resize resizes[] = {{}, {5, 19, 11}, {3, 61, 47}, {0, 61, 11}, {2, 150, 150, 1}};
  std::vector<Option> options;
  int i = 0;
  for (const Resize& r : resizes)
    for (int flips = 0; flips < 4; ++flips, ++i) {
      // Options saved with setting 2 use automatic depth; the rest use 24 bits.
      Option o{80, i % 4, i % 3 == 0 ? 2 : 0, i % 3 == 0 ? 0 : 24, (flips & 1) != 0, (flips & 2) != 0, r};
      // Every fifth option adds tone stages, with grey on even indexes.
      if (i % 5 == 4) o.tone = {true, 10, 30, 1.4f, true, i % 2 == 0};
      o.halfTurn = true;
      options.push_back(o);
    }
  return options;
}

// Gives 51 resize, 33 tone and 20 turn options, in that order.
std::vector<Option> StageOptions() {
  std::vector<Option> options = ResizeOptions();
  for (const std::vector<Option>& more : {ToneOptions(), TurnOptions()})
    options.insert(options.end(), more.begin(), more.end());
  return options;
}

TEST(PlainStream, VariantsUnderEveryStageWriteTheFullPathsBytes) {
  TempDir dir;
  const std::vector<Option> options = StageOptions();
  unsigned seed = 100;
  for (const Variant& v : kVariants) {
    // Pictures over 100000 pixels are skipped to keep the test quick.
    if (size_t{v.width} * v.height > 100000) continue;
    for (uint8_t descriptor : {0x00, 0x30}) {
      const std::string path = dir / (std::string(v.name) + "_" + std::to_string(descriptor) + ".tga");
      // RLE and raw alternate with the seed's parity.
      const Bytes bytes = MakeTga(v, seed % 2 == 0, descriptor, seed);
      WriteFile(path, std::string(bytes.begin(), bytes.end()));
      // The library turns true colour of 24 and 32 bits alone as it is.
      const bool turns = v.type == 2 && v.depth >= 24 && !v.mapBits;
      // For any other variant, every half-turn option is expected not to stream, so the count
      // drops by all 20 of them.
      const size_t streams = options.size() - (turns ? 0 : TurnOptions().size());
      EXPECT_EQ(ExpectSameJpegs(path, options), static_cast<int>(streams)) << path;
      ++seed;
    }
  }
}

TEST(PlainStream, CorpusUnderEveryStageWritesTheFullPathsBytes) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GT(files.size(), 40u) << "the shared TGA corpus is missing";
  const std::vector<Option> options = StageOptions();
  int streamed = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    // A rotating share of the table keeps the run short.
    std::vector<Option> some;
    // Keeps one option in five, starting at a different one for each file.
    for (size_t i = 0; i < options.size(); ++i)
      if ((i + f) % 5 == 0) some.push_back(options[i]);
    streamed += ExpectSameJpegs(files[f], some);
  }
  // More than half of that fifth of all pairs must stream.
  EXPECT_GT(streamed, static_cast<int>(files.size() * options.size() / 5 / 2));
}

// Cut after the check: the file fails, and no file is left behind.
TEST(PlainStream, FileCutAfterItsCheckFailsWithNothingWritten) {
  struct Case {
    const char* name;
    bool rle;
    uint8_t descriptor;
  };
  const Case cases[] = {{"raw, bottom up", false, 0x00}, {"rle, top down", true, 0x20}};
  // Larger than the reader's window, which would otherwise still hold what was checked.
  const Variant v{"true24", 2, 24, 0, 0, 0, 1200, 900};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, out;
    const std::string input = dir / "in.tga";
    const Bytes bytes = MakeTga(v, c.rle, c.descriptor, 7);
    WriteFile(input, std::string(bytes.begin(), bytes.end()));
    // Quality 90, chroma 0, saveAs 0, 24 bits, no flips.
    Prepared setup(input, {90, 0, 0, 24, false, false});
    PlainStream stream;
    // The start checks the whole file as it then stands, so the cut below comes after the check
    // has passed.
    ASSERT_EQ(StartPlainStream(setup.run, setup.s, stream), StreamStart::kReady);
    // Cuts a quarter off the end, taking pixel data the stream has yet to read.
    ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(bytes.size() * 3 / 4)), 0);
    platform::PendingFile pending;
    std::string failure;
    // The stream must report the failure and must leave no pending file in the output folder.
    EXPECT_FALSE(StreamToTemporary(stream, out.path() + "/", pending, failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_TRUE(FileNames(out.path()).empty());
  }
}

}  // namespace
