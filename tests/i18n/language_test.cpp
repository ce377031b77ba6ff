/*
 * Tests the text table that turns a group and a key into a display string. The built-in pairs form
 * one flat list in which "_GROUP_" entries open groups and "_END_" closes the list.
 * GetLanguageText looks a key up within its group, ignoring letter case, and returns the marker
 * "%NO_STRING_ERROR%" when either the group or the key is not found. LoadLanguageTable(path)
 * rebuilds the table from the built-ins and then overlays texts from an ini file; an empty path
 * gives the built-ins alone. Lookups are also checked across a change of group and from two
 * threads at once.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "core/product.h"
#include "support/support.h"

namespace {

class LanguageTable : public ::testing::Test {
 protected:
  // Rebuilding before each test drops any overrides a previous test loaded, so every test starts
  // from the built-in texts.
  void SetUp() override { LoadLanguageTable(""); }
};

TEST_F(LanguageTable, BuiltInListHoldsEveryGroupInOrderWithItsEntryCount) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"Menu", 28},      {"General", 10},          {"Preview", 9},   {"Msg", 42},      {"Dialog", 16},
      {"Preferences", 220}, {"About", 4}, {"Custom-Converter", 4}, {"Uninstall", 3}};
  std::vector<std::pair<std::string, int>> counted;
  bool ended = false;
  // A "_GROUP_" pair carries the group's name in its text and starts a new count at zero; every
  // other pair adds one to the most recent group.
  for (const LanguagePair& pair : BuiltInLanguagePairs()) {
    // This check runs before the pair is examined, so any pair at all after "_END_" fails the
    // test.
    ASSERT_FALSE(ended) << "pairs after the end marker";
    if (std::strcmp(pair.key, "_END_") == 0) ended = true;
    else if (std::strcmp(pair.key, "_GROUP_") == 0) counted.emplace_back(pair.text, 0);
    else if (!counted.empty()) ++counted.back().second;
    else ADD_FAILURE() << "entry before the first group: " << pair.key;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(counted, expected);
}

// Every built-in entry must be reachable through the sorted runs and the
// first-letter index, in the letter case it is written in and in another.
TEST_F(LanguageTable, EveryBuiltInEntryIsFoundWithItsOwnText) {
  std::string group;
  for (const LanguagePair& pair : BuiltInLanguagePairs()) {
    if (std::strcmp(pair.key, "_END_") == 0) break;
    if (std::strcmp(pair.key, "_GROUP_") == 0) {
      group = pair.text;
      continue;
    }
    EXPECT_EQ(GetLanguageText(group, pair.key), pair.text) << group << "/" << pair.key;
    std::string lower = pair.key;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetLanguageText(group, lower), pair.text) << group << "/" << lower;
  }
}

TEST_F(LanguageTable, UpdateTextsNameTheProduct) {
  // Both update messages must contain the product's name, whatever that name is.
  EXPECT_NE(GetLanguageText("Msg", "New Update Text").find(kProductName), std::string::npos);
  EXPECT_NE(GetLanguageText("Msg", "No Update Text").find(kProductName), std::string::npos);
}

struct LookupCase {
  const char* group;
  const char* key;
  const char* text;
};

// Lets gtest name a failing case by group/key instead of dumping the struct's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.group << "/" << c.key; }

class LanguageLookup : public LanguageTable, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LanguageLookup, ReturnsTextOrMissingMarker) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(GetLanguageText(c.group, c.key), c.text);
}

// clang-format off
const LookupCase kLookups[] = {
  {"Msg", "Error", "Error"},
  {"MSG", "error", "Error"},
  {"mSg", "ErRoR", "Error"},
  {"Preferences", "Input", "Input"},                 // a prefix of "Input Format"
  {"Preferences", "Input Format", "Input Format:"},
  {"Preferences", "Medium", "Medium"},               // stands twice in the group
  {"Preferences", "Title", "Preferences..."},
  {"About", "Title", "About..."},
  {"Custom-Converter", "title", "Find a File Converter"},
  {"Msg", "Invalid output folder",
   "The following output folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the output path and try again!"},
  {"Nowhere", "Error", "%NO_STRING_ERROR%"},
  {"Msg", "No such key", "%NO_STRING_ERROR%"},
  {"Msg", "", "%NO_STRING_ERROR%"},
  {"", "Error", "%NO_STRING_ERROR%"},
  {"Msg", "Erro", "%NO_STRING_ERROR%"},              // a prefix of a key is not the key
  {"Msg", "Errors", "%NO_STRING_ERROR%"},
  {"Msg", "Error ", "%NO_STRING_ERROR%"},
  {"Msg", "\xC3\xA9rror", "%NO_STRING_ERROR%"},      // first character within code 255
  {"Msg", "\xE2\x82\xACrror", "%NO_STRING_ERROR%"},  // first character above code 255
  {"Menu", "_GROUP_", "%NO_STRING_ERROR%"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cases, LanguageLookup, ::testing::ValuesIn(kLookups));

// The remembered group must be dropped when a lookup names an unknown group,
// and replaced when the next lookup names another.
TEST_F(LanguageTable, RememberedGroupFollowsEveryLookup) {
  // Asking for "Preferences"/"Warning" right after "Preferences"/"Title" must miss, because that
  // key exists only under "Msg". Returning to "Msg" afterwards must find it again.
  const LookupCase sequence[] = {
      {"Msg", "Error", "Error"},         {"Nowhere", "Error", "%NO_STRING_ERROR%"},
      {"Msg", "Warning", "Warning"},     {"About", "Title", "About..."},
      {"Preferences", "Title", "Preferences..."}, {"Preferences", "Warning", "%NO_STRING_ERROR%"},
      {"Msg", "Warning", "Warning"},
  };
  for (const LookupCase& c : sequence)
    EXPECT_EQ(GetLanguageText(c.group, c.key), c.text) << c.group << "/" << c.key;
}

// The preview's render thread and the GUI thread look texts up at once. Each
// thread alternates groups, so a remembered group shared without care hands one
// thread the other's group: a wrong text or the missing marker (and a report under
// ThreadSanitizer).
TEST_F(LanguageTable, TwoThreadsLookingUpAtOnceEachGetTheirOwnTexts) {
  struct Wanted {
    const char* group;
    const char* key;
  };
  const Wanted first[] = {{"Menu", "File"}, {"Msg", "Error"}};
  const Wanted second[] = {{"Preferences", "Title"}, {"About", "Title"}};
  // The reference texts are collected on one thread before either worker starts, so the threads
  // have nothing else to compare against.
  const auto expect = [](const Wanted (&list)[2]) {
    std::vector<std::string> texts;
    for (const Wanted& w : list) texts.push_back(GetLanguageText(w.group, w.key));
    return texts;
  };
  const std::vector<std::string> firstTexts = expect(first), secondTexts = expect(second);
  // If a reference were the missing marker, a racing lookup that returned the marker would be
  // counted as correct and the test could not catch the race.
  for (const auto& text : firstTexts) ASSERT_NE(text, kNoStringError);
  for (const auto& text : secondTexts) ASSERT_NE(text, kNoStringError);
  // Indexing with i % 2 switches group on every call, 10000 lookups per entry. Each thread writes
  // only its own counter.
  const auto hammer = [](const Wanted (&list)[2], const std::vector<std::string>& texts, int& wrong) {
    for (int i = 0; i < 20000; ++i)
      if (GetLanguageText(list[i % 2].group, list[i % 2].key) != texts[static_cast<size_t>(i % 2)]) ++wrong;
  };
  int wrongFirst = 0, wrongSecond = 0;
  // The second list runs on a new thread while the first runs here. join() comes before
  // wrongSecond is read.
  std::thread other([&] { hammer(second, secondTexts, wrongSecond); });
  hammer(first, firstTexts, wrongFirst);
  other.join();
  EXPECT_EQ(wrongFirst, 0);
  EXPECT_EQ(wrongSecond, 0);
}

TEST_F(LanguageTable, LanguageFileReplacesNamedTextsOnly) {
  testing_support::TempDir folder;
  const std::string file = folder / "de.ini";
  // The file's section names differ in case from the table's groups. The file repeats a section,
  // names a key and a group the table lacks, and has a line with no "=". Its last value holds one
  // byte above 127.
  testing_support::WriteFile(file,
                                        "; German\r\n"
                                        "[menu]\r\n"
                                        "file = Datei\r\n"
                                        "NO SUCH KEY = ignored\r\n"
                                        "edit\r\n"
                                        "[MENU]\r\n"
                                        "Exit = second section is not read\r\n"
                                        "[Invented]\r\n"
                                        "Title = not a group of the table\r\n"
                                        "[Preferences]\r\n"
                                        "Medium = Mittel\r\n"
                                        "Title=Einstellungen \xE4\r\n");  // no byte-order mark: ISO 8859-1
  LoadLanguageTable(file);
  EXPECT_EQ(GetLanguageText("Menu", "File"), "Datei");
  // Exit sits in the repeated [MENU] section, so only the first matching section is applied.
  EXPECT_EQ(GetLanguageText("Menu", "Exit"), "Exit");
  EXPECT_EQ(GetLanguageText("Menu", "New"), "New");
  EXPECT_EQ(GetLanguageText("Menu", "Edit"), "");  // a key without "=" has an empty value
  EXPECT_EQ(GetLanguageText("Menu", "No such key"), "%NO_STRING_ERROR%");
  EXPECT_EQ(GetLanguageText("Invented", "Title"), "%NO_STRING_ERROR%");
  EXPECT_EQ(GetLanguageText("Preferences", "Medium"), "Mittel");
  // Without a byte-order mark the file is read as ISO 8859-1, so the single byte E4 is stored as
  // the two UTF-8 bytes C3 A4.
  EXPECT_EQ(GetLanguageText("Preferences", "Title"), "Einstellungen \xC3\xA4");
  // A group the file never mentions keeps its built-in text.
  EXPECT_EQ(GetLanguageText("About", "Title"), "About...");

  // A rebuild discards the overrides.
  LoadLanguageTable("");
  EXPECT_EQ(GetLanguageText("Menu", "File"), "File");
  EXPECT_EQ(GetLanguageText("Preferences", "Medium"), "Medium");
}

TEST_F(LanguageTable, UnreadableLanguageFileKeepsBuiltInTexts) {
  testing_support::TempDir folder;
  // A path that does not exist and a path that names a folder both fail to load and leave the
  // built-in texts in place.
  for (const std::string& path : {folder / "missing.ini", folder.path()}) {
    LoadLanguageTable(path);
    EXPECT_EQ(GetLanguageText("Menu", "File"), "File") << path;
  }
}

}  // namespace
