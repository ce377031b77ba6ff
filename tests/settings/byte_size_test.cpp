/*
 * Checks how byte sizes written with decimal or binary unit suffixes are parsed or refused. Also
 * checks that a JPEG size limit set as text survives a configuration save and load, and that the
 * limit can come from a profile's CLI section.
 */
#include "settings/byte_size.h"

#include <gtest/gtest.h>

#include "app/profile.h"
#include "settings/config.h"
#include "settings/settings.h"
#include "support/support.h"

namespace {

TEST(ByteSize, ReadsUnitsAsTheySayAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  // K and M count in thousands and KiB and MiB in 1024s, so 300KiB is 307200. Fractions, signs,
  // inner spaces, unknown units, trailing text and sizes past uint64 are refused.
  const Case cases[] = {
      {"0", true, 0},           {"500000", true, 500000},   {"500K", true, 500000},   {"500 kb", true, 500000},
      {"2M", true, 2000000},    {"2MB", true, 2000000},     {"300KiB", true, 307200}, {"2 mib", true, 2097152},
      {" 7 ", true, 7},         {"7B", true, 7},            {"", false, 0},           {"K", false, 0},
      {"1.5M", false, 0},       {"-1", false, 0},           {"12X", false, 0},        {"1 0", false, 0},
      {"500KB!", false, 0},     {"99999999999999999999", false, 0}, {"9999999999999M", false, 0},
  };
  for (const Case& c : cases) {
    // Seeded so the value can be told apart, and checked only when the parse reports success.
    uint64_t bytes = 12345;
    EXPECT_EQ(ParseByteSize(c.text, bytes), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(ByteSize, ConfigKeyAndProfileCarryTheLimit) {
  testing_support::TempDir dir;
  ConversionSettings s;
  ResetSettings(s, false);
  // The default settings carry no limit, which reads as 0.
  EXPECT_EQ(JpegByteLimit(s), 0u);
  s.jpgMaxSize = "500KiB";
  const std::string path = dir / "config.ini";
  SaveConfiguration(s, path);
  EXPECT_NE(testing_support::ReadFile(path).find("\r\nJPG Max Size = 500KiB\r\n"), std::string::npos);
  ConversionSettings loaded;
  ResetSettings(loaded, false);
  LoadConfiguration(loaded, path);
  EXPECT_EQ(loaded.jpgMaxSize, "500KiB");
  EXPECT_EQ(JpegByteLimit(loaded), 512000u);

  testing_support::WriteFile(dir / "web.ini", "[CLI]\r\n--jpg-max-size = 2MB\r\n");
  ConversionSettings profiled;
  ResetSettings(profiled, false);
  ASSERT_TRUE(LoadProfile(dir / "web.ini", profiled, nullptr));
  EXPECT_EQ(JpegByteLimit(profiled), 2000000u);
}

}  // namespace
