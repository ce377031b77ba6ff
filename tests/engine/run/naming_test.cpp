#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "engine/run/naming.h"
#include "settings/settings.h"

// The clock the date tokens read. The engine's calls to time() resolve to this
// definition inside the test program, so a test can fix the clock; 0 lets it run.
std::atomic<time_t> gFixedNow{0};

extern "C" time_t time(time_t* out) noexcept {
  timespec real{};
  clock_gettime(CLOCK_REALTIME_COARSE, &real);  // the clock the C library's time() reads
  const time_t now = gFixedNow ? gFixedNow.load() : real.tv_sec;
  if (out) *out = now;
  return now;
}

namespace {

struct Naming : ::testing::Test {
  ConversionSettings s{};
  ConversionRun run;
  void SetUp() override {
    ResetSettings(s, true);
    run.inputPath = "/in/Photo.tga";
    run.outputFolder = "/out/";
    run.outputExtension = "jpg";
    run.sequenceNumber = 1;
    run.randomToken = 42;
  }
  std::string Name(const std::string& mask) {
    s.filenameMask = mask;
    return ExpandFilenameMask(run, s);
  }
};

TEST_F(Naming, MaskTokens) {
  run.outputWidth = 800;
  run.outputHeight = 600;
  run.targetDepth = 24;
  const std::pair<const char*, const char*> cases[] = {
      {"", "Photo.jpg"},
      {"Copy_%FILENAME%", "copy_Photo"},
      {"%filename[u]%.%ext[u]%", "PHOTO.JPG"},
      {"%filename[l]%.%ext[t]%", "photo.Jpg"},
      {"%n%_%rnd%", "00001_00042"},
      {"%width%x%height%_%bpp%", "800x600_24"},
      {"%unknown%", "%unknown%"},
  };
  for (const auto& [mask, expected] : cases) EXPECT_EQ(Name(mask), expected) << mask;
  EXPECT_EQ(OutputFilePath(run, s), "/out/%unknown%");
  s.filenameMask = "";
  EXPECT_EQ(OutputFilePath(run, s), "/out/Photo.jpg");
}

TEST_F(Naming, BaseNameAndTitleCase) {
  run.inputPath = "/in/pHOTO.tga";
  EXPECT_EQ(Name("%filename[t]%.%ext[t]%"), "Photo.Jpg");
  run.inputPath = "/in/my.photo name";  // a blank after the last dot: no extension
  EXPECT_EQ(Name("%filename%"), "my.photo name");
  run.inputPath = "/in/ÉTÉ.tga";
  EXPECT_EQ(Name("%filename[l]%"), "été");
}

// What a name brings in is put in as written: only "/" parts a path, and a token
// in a file's name, or one that its name completes, stays text.
TEST_F(Naming, FileNamesAreInsertedAsWritten) {
  run.outputWidth = 20;
  run.outputHeight = 10;
  const struct {
    const char* input;
    const char* mask;
    const char* expected;
  } cases[] = {
      {"/in/old\\photo.tga", "", "old\\photo.jpg"},
      {"/in/a\\b.c\\d", "", "a\\b.jpg"},
      {"/in/%n%.tga", "", "%n%.jpg"},
      {"/in/%rnd%.tga", "", "%rnd%.jpg"},
      {"/in/%ext%.tga", "", "%ext%.jpg"},
      {"/in/%width%x%height%.tga", "%filename%_%width%.%ext%", "%width%x%height%_20.jpg"},
      {"/in/%Yyyy%.tga", "%filename[u]%", "%YYYY%"},
      {"/in/a%e.tga", "%filename%xt%", "a%ext%"},
  };
  for (const auto& c : cases) {
    run.inputPath = c.input;
    EXPECT_EQ(Name(c.mask), c.expected) << c.input;
  }
  run.inputPath = "/in/%n%.tga";
  s.text = "Shot %filename% %n%";
  EXPECT_EQ(ExpandWatermarkText(run, s), "Shot %n% 00001");
}

TEST_F(Naming, CountersArePaddedOrCutToFiveCharacters) {
  run.sequenceNumber = 123456;
  EXPECT_EQ(Name("%n%"), "12345");
  run.sequenceNumber = -3;
  EXPECT_EQ(Name("%n%"), "000-3");
}

// Each date token shows its own field of the local time, two digits wide.
TEST_F(Naming, DateTokensShowTheLocalTime) {
  const struct {
    time_t now;
    const char* zone;
    const char* expected;
  } cases[] = {
      {1614834367, "UTC0", "2021-03-04 05:06:07"},   // 2021-03-04 05:06:07 UTC
      {1614834367, "UTC-2", "2021-03-04 07:06:07"},
      {946684798, "UTC-2", "2000-01-01 01:59:58"},    // 1999-12-31 23:59:58 UTC
      {946684798, "UTC+5", "1999-12-31 18:59:58"},
  };
  const std::optional<std::string> savedZone =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    gFixedNow = c.now;
    EXPECT_EQ(Name("%yyyy%-%mm%-%dd% %hh%:%ii%:%ss%"), c.expected);
  }
  gFixedNow = 0;
  if (savedZone) setenv("TZ", savedZone->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(Naming, WatermarkTextKeepsItsCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"100%", "100%"}, {"Shot %FileName%", "Shot Photo"}, {"%EXT% 50%", "jpg 50%"}, {"A %b% C", "A %b% C"}};
  for (const auto& [text, expected] : cases) {
    s.text = text;
    EXPECT_EQ(ExpandWatermarkText(run, s), expected) << text;
  }
}

}  // namespace

// A file's share comes from its name relative to the output folder, as one run
// names it. These values are part of the interface: a change would make a
// re-submitted array convert files twice or never.
TEST_F(Naming, ShardsFollowThePinnedNameHash) {
  struct Case {
    const char* mask;
    bool keepSubfolders;
    const char* name;
    int share3, share1000;
  };
  // clang-format off
  const Case cases[] = {
    {"%filename%.%ext%",         true,  "sub/Photo.jpg",     2, 776},
    {"%filename%.%ext%",         false, "Photo.jpg",         3, 607},
    {"./%filename%.%ext%",       false, "Photo.jpg",         3, 607},
    {"x//..//%filename%.%ext%",  false, "Photo.jpg",         3, 607},
    // Tokens that wait for the picture stay as written: names that may meet, meet.
    {"%filename%_%WIDTH%.%ext%", false, "Photo_%width%.jpg", 2, 494},
  };
  // clang-format on
  run.relativeSubfolder = "sub/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    s.filenameMask = c.mask;
    s.keepSubfolders = c.keepSubfolders;
    EXPECT_EQ(ShardName(run, s), c.name);
    EXPECT_EQ(ShardOf(ShardName(run, s), 3), c.share3);
    EXPECT_EQ(ShardOf(ShardName(run, s), 1000), c.share1000);
  }
  EXPECT_EQ(ShardOf("a.jpg", 7), 7);
  EXPECT_EQ(ShardOf("b.jpg", 2), 1);
  EXPECT_EQ(ShardOf("", 3), 3);  // the hash's starting value alone
}

// The share is that of the name written: a file whose name holds a token is
// hashed as the name it keeps, never as another file's.
TEST_F(Naming, ShardsHashTheNameWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"/in/%n%.tga", "%n%.jpg"}, {"/in/%ext%.tga", "%ext%.jpg"}, {"/in/back\\slash.tga", "back\\slash.jpg"}};
  for (const auto& [input, name] : cases) {
    run.inputPath = input;
    EXPECT_EQ(ShardName(run, s), name);
    EXPECT_EQ(ShardName(run, s), ExpandFilenameMask(run, s));
  }
}
