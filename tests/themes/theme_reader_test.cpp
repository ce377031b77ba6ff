// theme.cfg reading and the theme package reader, without Qt.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gui/themes/theme_config.h"
#include "gui/themes/theme_package.h"
#include "support/support.h"
#include "support/zip_writer.h"

using namespace testing_support;

namespace {

// The process's peak resident memory in KiB since it was last restarted.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word && word != "VmHWM:") {
  }
  long kib = 0;
  status >> kib;
  return kib;
}

struct ValueCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* expected;
};

TEST(ThemeConfig, ValueReadingRules) {
  const ValueCase cases[] = {
      {"plain", "[Icons]\r\nAdd=plus\r\n", "Icons", "Add", "plus"},
      {"section and key in any letter case", "[icons]\r\nADD = plus \r\n", "ICONS", "add", "plus"},
      {"a key matches a longer key; the first line wins",
       "[Theme]\r\nNameColor=red\r\nName=Mine\r\n", "Theme", "Name", "red"},
      {"missing section", "[Theme]\r\nName=Mine\r\n", "Icons", "Name", ""},
      {"key only in another section", "[Theme]\r\nName=Mine\r\n[Icons]\r\nAdd=plus\r\n", "Theme", "Add", ""},
      {"key above its section header", "Name=Mine\r\n[Theme]\r\nAuthor=me\r\n", "Theme", "Name", ""},
      {"a '[' between header and key ends the section", "[Theme]\r\n[x]\r\nName=Mine\r\n", "Theme", "Name", ""},
      {"the section is found anywhere, not only at a line start", "x[Icons]\r\nAdd=plus\r\n", "Icons", "Add", "plus"},
      {"value ends at the next '='", "[Icons]\r\nAdd=plus=minus\r\n", "Icons", "Add", "plus"},
      {"tabs go, blanks at the ends go", "[Icons]\r\nAdd=\t pl u\ts\t \r\n", "Icons", "Add", "pl us"},
      {"no '=' on the line", "[Icons]\r\nAdd plus\r\n", "Icons", "Add", ""},
      {"lines must end in CR LF", "[Icons]\nAdd=plus\n", "Icons", "Add", ""},
      {"a last line without line break runs to the end", "[Icons]\r\nAdd=plus", "Icons", "Add", "plus"},
      {"an indented key is not at a line start", "[Icons]\r\n Add=plus\r\n", "Icons", "Add", ""},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(ThemeConfigValue(c.text, c.section, c.key), c.expected) << c.what;
}

TEST(ThemeConfig, PictureFileNames) {
  const struct {
    const char* value;
    int pixels;
    const char* file;
  } cases[] = {
      {"plus", 16, "plus_16.png"},
      {"plus", 32, "plus_32.png"},
      {"plus.png", 16, "plus.png"},
      {"plus.png", 64, "plus.png"},
      {"Big/Plus.PNG", 24, "Big/Plus.PNG"},  // names keep their letter case
      {"plus.png.old", 48, "plus.png.old"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThemePictureFile(c.value, c.pixels), c.file) << c.value << " " << c.pixels;
}

TEST(ThemeConfig, DisplayNameReadsOnlyTheHeadOfTheFile) {
  const std::string padding(240, ';');
  const struct {
    const char* what;
    std::string bytes;
    const char* name;
  } cases[] = {
      {"plain", "[Theme]\r\nName=Hand-drawn\r\n", "Hand-drawn"},
      {"ISO 8859-1 without byte-order mark", "[Theme]\r\nName=Caf\xE9\r\n", "Caf\xC3\xA9"},
      {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF[Theme]\r\nName=Caf\xC3\xA9\r\n", "Caf\xC3\xA9"},
      {"a zero byte ends the text", std::string("[Theme]\r\n\0Name=Hidden\r\n", 24), ""},
      {"the section starts beyond byte 255", padding + std::string(10, ';') + "[Theme]\r\nName=Late\r\n", ""},
      {"the name is cut after byte 255", padding + "[Theme]\r\nName=Late\r\n", "L"},
      {"no name", "[Theme]\r\nAuthor=me\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ThemeDisplayName(c.bytes), c.name) << c.what;
}

TEST(ThemePackage, KeepsEveryNonEmptyFileByItsExactName) {
  for (bool stored : {false, true}) {
    const std::string zip = MakeZip({{"theme.cfg", "[Theme]\r\nName=T\r\n"},
                                     {"Plus_16.png", std::string(3000, 'p')},
                                     {"empty.png", ""},
                                     {"sub/x.png", "x"}},
                                    stored);
    ThemePackage package;
    ASSERT_TRUE(ReadThemePackage(zip, package)) << "stored " << stored;
    ASSERT_NE(ThemePackageEntry(package, "Plus_16.png"), nullptr);
    EXPECT_EQ(*ThemePackageEntry(package, "Plus_16.png"), std::string(3000, 'p'));
    EXPECT_EQ(ThemePackageEntry(package, "plus_16.png"), nullptr);  // letter case counts
    EXPECT_EQ(ThemePackageEntry(package, "empty.png"), nullptr);
    EXPECT_EQ(*ThemePackageEntry(package, "sub/x.png"), "x");
    EXPECT_EQ(*ThemePackageEntry(package, "theme.cfg"), "[Theme]\r\nName=T\r\n");
  }
}

// Damage anywhere refuses the whole package, so that nothing of it is used.
TEST(ThemePackage, RefusesHostileAndDamagedArchives) {
  const std::string good = MakeZip({{"theme.cfg", "[Theme]\r\nName=T\r\n"}, {"a_16.png", std::string(500, 'a')}});
  std::string badChecksum = MakeZip({{"theme.cfg", "[Theme]\r\nName=T\r\n"}, {"a_16.png", std::string(500, 'a')}},
                                    /*stored=*/true);
  badChecksum[badChecksum.find("aaaa") + 100] = 'b';
  // Deflated zeros beyond the entry bound pack into a few kilobytes.
  const std::string bomb = MakeZip({{"theme.cfg", "x"}, {"a_16.png", std::string(kThemeEntryMaxBytes + 1, '\0')}});
  ASSERT_LT(bomb.size(), 64u * 1024);
  // Many entries, each within the bound, that together unpack beyond it.
  std::vector<ZipEntry> many;
  for (int i = 0; i * kThemeEntryMaxBytes <= kThemeUnpackedMaxBytes; ++i)
    many.push_back({"p" + std::to_string(i) + ".png", std::string(kThemeEntryMaxBytes, '\0')});

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut inside an entry", good.substr(0, good.size() / 3)},
      {"cut inside the central directory", good.substr(0, good.size() - 10)},
      {"checksum does not match", badChecksum},
      {"an entry unpacks beyond the bound", bomb},
      {"all entries together unpack beyond the bound", MakeZip(many)},
      {"not an archive", "PK\x03\x04 this is not really a zip file at all"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ThemePackage package;
    package.entries["stale"] = "x";
    EXPECT_FALSE(ReadThemePackage(c.bytes, package)) << c.what;
    EXPECT_TRUE(package.entries.empty()) << c.what;
  }
  ThemePackage package;
  EXPECT_TRUE(ReadThemePackage(good, package));
}

// The archives that cross each bound in a few hundred bytes, kept as fuzz seeds:
// each is refused before its claimed or real size reaches memory.
TEST(ThemePackage, ArchivesCrossingABoundAreRefusedWithoutTheirSize) {
  const struct {
    const char* seed;
    int64_t bound;  // the bound the archive crosses, in bytes; 0 for the entry count
  } cases[] = {
      {"entry-over-bound", kThemeEntryMaxBytes},      // one bzip2 entry of 5 MiB
      {"lying-header", kThemeEntryMaxBytes},          // the same, its headers claiming 100 bytes
      {"total-over-bound", kThemeUnpackedMaxBytes},  // nine entries of 4 MiB
      {"too-many-entries", 0},
  };
  for (const auto& c : cases) {
    const std::string zip = ReadFile(std::string(VELMORA_FUZZ_SOURCE) + "/corpus/theme_package/" + c.seed);
    ASSERT_FALSE(zip.empty()) << c.seed;
    ASSERT_LT(zip.size(), 512u * 1024) << c.seed;
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak below
    const long before = PeakKiB();
    ThemePackage package;
    EXPECT_FALSE(ReadThemePackage(zip, package)) << c.seed;
    EXPECT_TRUE(package.entries.empty()) << c.seed;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory and quarantine make resident memory say
    // nothing. Otherwise: the bound, the room a growing string may take beyond
    // it, and a margin; never what the archive holds (36 MiB, 5 MiB claimed as 100).
    const long grownKiB = PeakKiB() - before;
    EXPECT_LT(grownKiB, (2 * c.bound + 8 * 1024 * 1024) / 1024) << c.seed;
#endif
  }
}

TEST(ThemePackage, ReadsFilesAndRefusesWhatIsNoArchiveFile) {
  TempDir dir;
  WriteFile(dir / "t.zip", MakeZip({{"theme.cfg", "[Theme]\r\nName=T\r\n"}}));
  WriteFile(dir / "empty.zip", "");
  fs::create_directory(dir / "folder.zip");
  ThemePackage package;
  ASSERT_TRUE(ReadThemePackageFile(dir / "t.zip", package));
  EXPECT_EQ(ThemeDisplayName(*ThemePackageEntry(package, "theme.cfg")), "T");
  for (const char* name : {"empty.zip", "folder.zip", "missing.zip"})
    EXPECT_FALSE(ReadThemePackageFile(dir / name, package)) << name;
}

// The list of themes reads theme.cfg alone; at the entry bound it must judge the
// archive as the whole read does, found or not.
TEST(ThemePackage, TheListJudgesTheEntryBoundAsTheWholeRead) {
  TempDir dir;
  const struct {
    int entries;
    bool cfgLast;
    bool read;
  } cases[] = {
      {kThemeMaxEntries, false, true},
      {kThemeMaxEntries, true, true},
      {kThemeMaxEntries + 1, false, false},
  };
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < c.entries; ++i) entries.push_back({std::to_string(i), "x"});
    if (c.cfgLast) entries.back() = {"theme.cfg", "[Theme]\r\nName=T\r\n"};
    const fs::path zip = dir / "t.zip";
    WriteFile(zip, MakeZip(entries, true));
    const std::string what = std::to_string(c.entries) + (c.cfgLast ? " with theme.cfg last" : "");
    ThemePackage package;
    EXPECT_EQ(ReadThemePackageFile(zip, package), c.read) << what;
    std::string cfg;
    EXPECT_EQ(ReadThemePackageEntryFile(zip, "theme.cfg", cfg), c.read) << what;
    EXPECT_EQ(cfg.empty(), !(c.read && c.cfgLast)) << what;
  }
}

}  // namespace
