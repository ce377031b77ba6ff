// The JPEG the binary writes, read back marker by marker: the encoding variant
// and the chroma subsampling asked for are the ones in the file.
#include <array>
#include <map>

#include "support/support.h"

using namespace testing_support;

namespace {

struct JpegLayout {
  int frameMarker = 0;                 // 0xC0 baseline, 0xC2 progressive, ...
  std::vector<int> sampling;           // per component: horizontal * 16 + vertical factor
  std::map<int, std::array<int, 16>> huffmanCounts;  // class * 16 + id: codes of each length
  int scans = 0;
};

// Walks the segments of a JPEG file; a broken file leaves frameMarker at 0.
JpegLayout ReadLayout(const std::string& bytes) {
  JpegLayout layout;
  auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
  if (byte(0) != 0xFF || byte(1) != 0xD8) return layout;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (byte(at) != 0xFF) return JpegLayout{};
    const int marker = byte(at + 1);
    if (marker == 0xD9) break;
    const size_t length = byte(at + 2) << 8 | byte(at + 3);
    const size_t body = at + 4, end = at + 2 + length;
    if (end > bytes.size()) return JpegLayout{};
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      layout.frameMarker = marker;
      for (int c = 0; c < byte(body + 5); ++c) layout.sampling.push_back(byte(body + 6 + c * 3 + 1));
    } else if (marker == 0xC4) {
      for (size_t t = body; t < end;) {
        std::array<int, 16> counts{};
        int total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i] = byte(t + 1 + i);
        layout.huffmanCounts[byte(t)] = counts;  // a later table of the same slot replaces it
        t += 17 + total;
      }
    }
    at = end;
    if (marker == 0xDA) {
      ++layout.scans;
      // Skip the entropy-coded data: up to the next marker that is not a stuffed
      // zero or a restart marker.
      while (at + 1 < bytes.size() &&
             !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) < 0xD0 || byte(at + 1) > 0xD7)))
        ++at;
    }
  }
  return layout;
}

// The code counts of the example DC luminance table, which libjpeg uses unless it
// builds tables for the image.
constexpr std::array<int, 16> kStandardLuminanceDc = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

class Encoding : public ::testing::Test {
 protected:
  TempDir dir, runtime;
  std::string in = WriteTga(dir / "photo.tga", 64, 48);
  std::string out = dir / "out";
  void SetUp() override { fs::create_directory(out); }
  JpegLayout Convert(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-q", "-i", in, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = RunVelmora(args, runtime.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string bytes = ReadFile(out + "/photo.jpg");
    TestBitmap decoded = LoadJpeg(out + "/photo.jpg");
    EXPECT_TRUE(decoded && FreeImage_GetWidth(decoded.get()) == 64 && FreeImage_GetHeight(decoded.get()) == 48);
    fs::remove(out + "/photo.jpg");
    return ReadLayout(bytes);
  }
};

TEST_F(Encoding, SaveAsVariantIsTheOneWritten) {
  const struct {
    const char* option;
    int frameMarker;
    bool standardTables;
    bool severalScans;
  } cases[] = {
      {"--jpg-save-as=standard", 0xC0, true, false},
      {"--jpg-save-as=simple", 0xC0, true, false},
      {"--jpg-save-as=optimized", 0xC0, false, false},
      {"--jpg-save-as=progressive", 0xC2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const JpegLayout layout = Convert({c.option});
    EXPECT_EQ(layout.frameMarker, c.frameMarker);
    ASSERT_TRUE(layout.huffmanCounts.count(0x00)) << "no DC luminance table";
    EXPECT_EQ(layout.huffmanCounts.at(0x00) == kStandardLuminanceDc, c.standardTables);
    EXPECT_EQ(layout.scans > 1, c.severalScans) << layout.scans << " scans";
  }
}

TEST_F(Encoding, ChromaSubsamplingIsTheOneWritten) {
  // Luminance factors (horizontal, vertical) of each level; chroma stays 1 x 1.
  const std::pair<const char*, int> cases[] = {
      {"--jpg-chroma=none", 0x11}, {"--jpg-chroma=low", 0x21}, {"--jpg-chroma=medium", 0x22},
      {"--jpg-chroma=high", 0x41}};
  for (const auto& [option, luminance] : cases) {
    SCOPED_TRACE(option);
    const JpegLayout layout = Convert({option});
    EXPECT_EQ(layout.sampling, (std::vector<int>{luminance, 0x11, 0x11}));
  }
}

}  // namespace
