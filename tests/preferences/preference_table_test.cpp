// The preference rows and their value rules, without a display.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/formats.h"
#include "gui/preferences/preference_table.h"
#include "i18n/language.h"
#include "settings/color.h"
#include "settings/keywords.h"
#include "settings/settings.h"

namespace {

using Key = std::pair<std::string, std::string>;

// Returns the row that edits group/key. When no row does, it records a non-fatal failure and
// returns a static empty row, so the caller's checks still run and fail on its empty fields
// instead of dereferencing null.
const PreferenceRow& Row(const char* group, const char* key) {
  const PreferenceRow* row = FindPreferenceRow(group, key);
  if (!row) ADD_FAILURE() << "no row edits " << group << "/" << key;
  static const PreferenceRow kNone{};
  return row ? *row : kNone;
}

class PreferenceTable : public ::testing::Test {
 protected:
  // Loads the language table once for the whole suite, before any test runs; the caption and item
  // lookups depend on it.
  static void SetUpTestSuite() { LoadLanguageTable(""); }
};

}  // namespace

TEST_F(PreferenceTable, EverySettingIsBoundOnceOrListedAsNotExposed) {
  std::map<Key, int> bound;  // value, unit partner and list source all count as a binding
  // Each row can bind up to three keys. A null key is skipped, and every non-null key must name a
  // real setting of the row's group.
  for (const PreferenceRow& row : PreferenceRows()) {
    for (const char* key : {row.key, row.unitKey, row.listKey}) {
      if (!key) continue;
      EXPECT_NE(FindSetting(row.group, key), nullptr) << row.group << "/" << key << " is no setting";
      ++bound[{row.group, key}];
    }
  }
  std::set<Key> unexposed;
  for (const UnexposedSetting& u : UnexposedSettings()) {
    EXPECT_NE(FindSetting(u.group, u.key), nullptr) << u.group << "/" << u.key << " is no setting";
    EXPECT_TRUE(unexposed.insert({u.group, u.key}).second) << u.key << " listed twice";
  }
  for (const SettingDef& d : SettingTable()) {
    const Key k{d.group, d.key};
    // A setting listed as not exposed must be bound zero times and every other setting exactly
    // once; a key absent from bound counts as zero.
    const int times = bound.count(k) ? bound[k] : 0;
    if (unexposed.count(k))
      EXPECT_EQ(times, 0) << d.group << "/" << d.key << " is bound yet listed as not exposed";
    else
      EXPECT_EQ(times, 1) << d.group << "/" << d.key << " is bound " << times << " times";
  }
}

TEST_F(PreferenceTable, CaptionsAndItemsComeFromTheLanguageTable) {
  // Every page caption key, and each row's caption, items and unit items, must resolve in the
  // Preferences section rather than give kNoStringError.
  for (const char* key : PrefPageCaptionKeys())
    EXPECT_NE(GetLanguageText("Preferences", key), kNoStringError) << key;
  for (const PreferenceRow& row : PreferenceRows()) {
    EXPECT_NE(GetLanguageText("Preferences", row.captionKey), kNoStringError) << row.captionKey;
    for (const char* item : row.items) EXPECT_NE(GetLanguageText("Preferences", item), kNoStringError) << item;
    for (const char* unit : row.unitItems) EXPECT_NE(GetLanguageText("Preferences", unit), kNoStringError) << unit;
  }
}

// A list that offered fewer items than its setting has codes would lose a
// stored value on OK.
TEST_F(PreferenceTable, ListsOfferEveryCodeTheirSettingHolds) {
  for (const PreferenceRow& row : PreferenceRows()) {
    const SettingDef* def = RowSetting(row);
    // Family 4 and 6 are shared by formats that offer different subsets of them.
    if (row.control != PrefControl::DropDown || !def || def->family == kNoFamily || def->family == kFamilyCompression ||
        def->family == kFamilyColorModel)
      continue;
    size_t codes = 0;
    while (!KeywordText(def->family, static_cast<int>(codes)).empty()) ++codes;
    EXPECT_EQ(row.items.size(), codes) << row.key;
  }
  // Fixed item counts for particular rows, including the compression and colour model rows that
  // the loop above skips.
  const struct {
    const char* group;
    const char* key;
    size_t items;
  } kCounted[] = {
      {"Interface", "UI Size", 5},  // 16, 24, 32, 48 and 64 pixels
      {"General", "Update Range", 6},
      {"Output", "TIFF Compression", 9},
      {"Output", "TIFF Color Model", 2},
      {"Input", "PSD Color Model", 3},
      {"Advanced", "Out Folders History", 2},
  };
  for (const auto& c : kCounted) EXPECT_EQ(Row(c.group, c.key).items.size(), c.items) << c.key;
  for (const PreferenceRow& row : PreferenceRows()) {
    if (row.control == PrefControl::NumberUnit) {
      EXPECT_FALSE(row.unitItems.empty()) << row.key;
    }
  }
}

TEST_F(PreferenceTable, EveryRegistryOutputFormatHasAPanelThatBeginsWithItsDepth) {
  std::set<std::string> panels;
  for (const PreferenceRow& row : PreferenceRows())
    if (row.area == PrefArea::OutputPanel) panels.insert(row.panelKey);
  std::set<std::string> registry;
  for (const OutputFormat& f : OutputFormats()) {
    registry.insert(f.key);
    // The depth row's key is the format key uppercased plus " BPP", so "jpg" gives "JPG BPP".
    std::string bppKey = f.key;
    for (char& c : bppKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bppKey += " BPP";
    const PreferenceRow& bpp = Row("Output", bppKey.c_str());
    EXPECT_EQ(bpp.control, PrefControl::BppList) << f.key;
    EXPECT_EQ(bpp.row, 0) << f.key;
    EXPECT_STREQ(bpp.panelKey, f.key);
  }
  // The output panels and the registry must name the same formats: no panel without a format and
  // no format without a panel.
  EXPECT_EQ(panels, registry);
}

// Rows count from 0 without gaps in each page or panel, and the last row ends
// inside the area (or inside the scrolled content).
TEST_F(PreferenceTable, RowsAreConsecutiveAndFitTheirArea) {
  // Areas are keyed by page, area and panel key, with a null panel key stored as an empty string.
  // Rows are appended in table order, so each area's rows must also appear in the table in
  // ascending order.
  std::map<std::tuple<int, int, std::string>, std::vector<int>> areas;
  for (const PreferenceRow& row : PreferenceRows())
    areas[{static_cast<int>(row.page), static_cast<int>(row.area), row.panelKey ? row.panelKey : ""}].push_back(row.row);
  for (const auto& [where, rows] : areas) {
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], static_cast<int>(i)) << std::get<2>(where);
    const PrefAreaLayout layout =
        AreaLayout(static_cast<PrefArea>(std::get<1>(where)), static_cast<PrefPage>(std::get<0>(where)));
    // With five rows, the last one ends at 10 + 30 * 4 + 22 = 152, which must not exceed the
    // area's content height.
    const int bottom = 10 + 30 * (static_cast<int>(rows.size()) - 1) + 22;
    EXPECT_LE(bottom, layout.contentHeight) << "page " << std::get<0>(where) << " area " << std::get<1>(where);
  }
}

TEST_F(PreferenceTable, DependencyRules) {
  using R = PrefRule;
  using O = PrefRole;
  // Each case says whether a rule's member in a role is active at a control's value. Raw members
  // are active at 1 and 2 and second members at 4 and 5. Watermark splits 1 and 2 between its two
  // roles, with neither active at 0.
  const struct {
    R rule;
    O role;
    int value;
    bool active;
  } kCases[] = {
      {R::Resize, O::Member, 1, true},        {R::Resize, O::Member, 0, false},
      {R::Resize, O::Member, 2, false},  // only a state of exactly 1 counts as checked
      {R::Rotation, O::Member, 1, true},      {R::Threshold, O::Member, 0, false},
      {R::Raw, O::Member, 0, false},          {R::Raw, O::SecondMember, 0, false},  // Auto
      {R::Raw, O::Member, 1, true},           {R::Raw, O::SecondMember, 1, false},  // RGB8
      {R::Raw, O::Member, 2, true},           {R::Raw, O::SecondMember, 2, false},  // RGB16
      {R::Raw, O::Member, 3, false},          {R::Raw, O::SecondMember, 3, false},  // RGB24
      {R::Raw, O::Member, 4, false},          {R::Raw, O::SecondMember, 4, true},   // RGB48HS
      {R::Raw, O::Member, 5, false},          {R::Raw, O::SecondMember, 5, true},   // RGB48
      {R::Frame, O::Member, 1, true},         {R::Frame, O::Member, 0, false},
      {R::Watermark, O::Member, 1, true},     {R::Watermark, O::SecondMember, 1, false},
      {R::Watermark, O::Member, 2, false},    {R::Watermark, O::SecondMember, 2, true},
      {R::Watermark, O::Member, 0, false},    {R::Watermark, O::SecondMember, 0, false},
      {R::TextScale, O::Member, 0, false},    {R::PictureScale, O::Member, 1, true},
      {R::Timestamp, O::Member, 2, true},     {R::Timestamp, O::Member, 1, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(RuleMemberActive(c.rule, c.role, c.value), c.active)
        << static_cast<int>(c.rule) << "/" << static_cast<int>(c.role) << " at " << c.value;

  // The resize rule greys exactly its five rows, never the flips.
  std::set<std::string> resize;
  // Collects the keys of every member row of the resize rule; the set must hold exactly these
  // five.
  for (const PreferenceRow& row : PreferenceRows())
    if (row.rule == R::Resize && row.role == O::Member) resize.insert(row.key);
  EXPECT_EQ(resize, (std::set<std::string>{"Image Width", "Image Height", "Keep Aspect Ratio", "Image Resize Type",
                                           "Image Resize Algorithm"}));
  // The resize rule does not hide its rows, while the watermark rule does.
  EXPECT_FALSE(RuleHides(R::Resize));
  EXPECT_TRUE(RuleHides(R::Watermark));
}

TEST_F(PreferenceTable, SliderAndSpinMapping) {
  const PreferenceRow& brightness = Row("Adjustment", "Image Brightness");
  const PreferenceRow& gamma = Row("Adjustment", "Image Gamma");
  const PreferenceRow& quality = Row("Output", "JPG Quality");
  const PreferenceRow& angle = Row("Transform", "Image Rotation");

  EXPECT_EQ(SpinFromSetting(brightness, -40), -40);
  // Brightness spin -40 sits at slider 60 and slider 0 at spin -100, so the slider is the spin
  // plus 100; quality's spin 80 stays 80.
  EXPECT_EQ(SliderFromSpin(brightness, -40), 60);
  EXPECT_EQ(SpinFromSlider(brightness, 0), -100);
  EXPECT_EQ(SliderFromSpin(quality, 80), 80);

  const struct {
    const PreferenceRow* row;
    double setting;
    int spin;
    const char* text;
  } kStored[] = {
      {&gamma, 1.5, 150, "1.50"},   {&gamma, 1.0, 100, "1.00"}, {&gamma, 0.004, 1, "0.01"},
      {&gamma, 12.0, 999, "9.99"},  {&gamma, 0.29, 29, "0.29"}, {&brightness, -40, -40, "-40"},
      {&brightness, 250, 100, "100"}, {&quality, 0, 1, "1"},
  };
  // Gamma's spin holds hundredths, so 1.5 gives 150 and "1.50". Stored values outside a row's
  // range are clamped: gamma 12.0 to 999, brightness 250 to 100, quality 0 to 1 and gamma 0.004 to
  // 1.
  for (const auto& c : kStored) {
    EXPECT_EQ(SpinFromSetting(*c.row, c.setting), c.spin) << c.row->key << " " << c.setting;
    EXPECT_EQ(SpinText(*c.row, c.spin), c.text) << c.row->key << " " << c.spin;
  }

  const struct {
    const PreferenceRow* row;
    const char* typed;
    int spin;
  } kTyped[] = {
      {&quality, "250", 100},      {&quality, "0", 1},           {&quality, "", 1},
      {&quality, "99999999999999999999", 100},                   {&quality, "42abc", 42},
      {&brightness, "-150", -100}, {&brightness, "-", 0},        {&brightness, "+35", 35},
      {&angle, "361", 360},        {&angle, "x9", 0},
      {&gamma, "1.234", 123},      {&gamma, "0", 1},             {&gamma, "12", 999},
      {&gamma, "1.5", 150},        {&gamma, "0.005", 1},         {&gamma, "2.999", 300},
      {&gamma, "NaN", 1},          {&gamma, "+Infinity", 999},   {&gamma, "", 1},
  };
  // Typed text is read up to where a number stops and is then clamped. "42abc" gives 42, an
  // overlong number gives the maximum 100, and "-" and "x9" give 0. Gamma rounds to hundredths, so
  // "2.999" gives 300; NaN falls to 1 and +Infinity rises to 999.
  for (const auto& c : kTyped) EXPECT_EQ(SpinFromText(*c.row, c.typed), c.spin) << c.row->key << " '" << c.typed << "'";
}

TEST_F(PreferenceTable, NumericFields) {
  const struct {
    const char* text;
    int32_t value;
  } kCases[] = {
      {"", 0}, {"0", 0}, {"007", 7}, {"12px", 12}, {"-10", -10},  // a stored negative offset survives
      {"abc", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  // Leading digits are read and the rest ignored, so "12px" gives 12 and "abc" gives 0. Values
  // beyond the int32 range saturate at 2147483647 and -2147483648.
  for (const auto& c : kCases) EXPECT_EQ(NumericFieldValue(c.text), c.value) << "'" << c.text << "'";
  // DigitsOnly drops every character that is not a digit, including the minus sign and whitespace.
  EXPECT_EQ(DigitsOnly("-1a2 3\n"), "123");
  EXPECT_EQ(DigitsOnly("-"), "");
}

// A size field shows a stored size as digits and a unit, and stores what it
// shows in a form the command line reads as the same size.
TEST_F(PreferenceTable, ByteSizeFields) {
  const struct {
    const char* stored;
    const char* digits;
    int unit;  // bytes, KB, MB, KiB, MiB
    const char* storedAgain;
  } kCases[] = {
      {"0", "", 0, "0"},          {"", "", 0, "0"},           {"nonsense", "", 0, "0"},
      {"500000", "500000", 0, "500000"}, {"500K", "500", 1, "500KB"}, {"500 kb", "500", 1, "500KB"},
      {"2M", "2", 2, "2MB"},      {"300KiB", "300", 3, "300KiB"}, {"2 mib", "2", 4, "2MiB"},
      {"7B", "7", 0, "7"},
  };
  // Suffixes are read regardless of case or a space before them, so K and kb both give KB and B
  // gives plain bytes. The text written back uses one fixed spelling per unit, and zero, empty or
  // unreadable text becomes "0" with empty digits.
  for (const auto& c : kCases) {
    // digits and unit are seeded with x and -1 so each case proves the call writes both, even for
    // text it rejects.
    std::string digits = "x";
    int unit = -1;
    ByteSizeParts(c.stored, digits, unit);
    EXPECT_EQ(digits, c.digits) << c.stored;
    EXPECT_EQ(unit, c.unit) << c.stored;
    EXPECT_EQ(ByteSizeText(digits, unit), c.storedAgain) << c.stored;
  }
  // Leading zeros are dropped, and a count of zero is written as a bare 0 whatever the unit.
  EXPECT_EQ(ByteSizeText("0007", 2), "7MB");
  EXPECT_EQ(ByteSizeText("000", 3), "0");
}

TEST_F(PreferenceTable, TextCleaning) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"", ""},
      {" Hello\nWorld", "HelloWorld"},
      {"  a\tb\r\nc  ", "abc"},
      {"%filename%.%ext%", "%filename%.%ext%"},
      {"   ", ""},
      {"\n x", " x"},  // spaces go only at the ends, before the line breaks
  };
  // Tabs, carriage returns and line feeds inside the text are removed and spaces at the ends are
  // trimmed; mask placeholders pass through untouched.
  for (const auto& c : kCases) EXPECT_EQ(CleanPreferenceText(c.in), c.out) << "'" << c.in << "'";
}

TEST_F(PreferenceTable, ColourNamesAndForms) {
  const struct {
    const char* text;
    const char* name;
    const char* form;
  } kCases[] = {
      {"ff8000", "Orange", "FF8000"}, {"FF8000", "Orange", "FF8000"}, {"8000ff", "Violet", "8000FF"},
      {"000000", "Black", "000000"},  {"abc", "Color #ABC", "000000"}, {"123456", "Color #123456", "123456"},
      {"1G2H3I", "Color #1G2H3I", "010203"},  // each pair read up to its first non-digit
      {"", "Color #", "000000"},
  };
  // Known colours get their name regardless of letter case; others get "Color #" followed by the
  // uppercased text. The normal form is six uppercase hex digits, and both "abc" and empty text
  // become 000000.
  for (const auto& c : kCases) {
    EXPECT_EQ(ColourName(c.text), c.name) << c.text;
    EXPECT_EQ(NormaliseColourText(c.text), c.form) << c.text;
  }
  EXPECT_EQ(ColourForm(ParseHexColor("c0c0c0", 255)), "C0C0C0");

  const std::string list = "000000, ff8000 ,FFFFFF";
  // List entries are compared as colours, so spaces around commas and letter case do not matter.
  EXPECT_TRUE(ColourListHolds(list, ParseHexColor("FF8000", 0)));
  EXPECT_TRUE(ColourListHolds(list, ParseHexColor("ffffff", 255)));
  EXPECT_FALSE(ColourListHolds(list, ParseHexColor("FF0000", 0)));
  EXPECT_EQ(SplitPreferenceList(list), (std::vector<std::string>{"000000", "ff8000", "FFFFFF"}));
  // An empty list splits into no entries rather than one empty entry, and appending to it adds no
  // leading comma.
  EXPECT_EQ(SplitPreferenceList(""), std::vector<std::string>{});
  EXPECT_EQ(AppendPreferenceList(list, "0000FF"), list + ",0000FF");
  EXPECT_EQ(AppendPreferenceList("", "Arial"), "Arial");
}

TEST_F(PreferenceTable, FontNamesAndStyles) {
  const struct {
    const char* chooser;
    const char* setting;
  } kFamilies[] = {
      {"DejaVu Sans", "DejaVu Sans"},
      {"Liberation Sans [1ASC]", "Liberation Sans"},
      {"Noto Sans, UI", "Noto Sans UI"},
      {"[Foundry]", "[Foundry]"},  // nothing before the brackets: a name, not a suffix
      {"Odd [x] Name", "Odd [x] Name"},
  };
  // A bracketed suffix after a name is dropped, and ", " is joined into one space. A bracket with
  // nothing before it, or one inside the name, stays.
  for (const auto& c : kFamilies) EXPECT_EQ(FontFamilyForSetting(c.chooser), c.setting) << c.chooser;

  EXPECT_EQ(FontStyleValue(400, false), 0);
  // Weight 700 gives 256 and adding italic gives 768. FontStyleItem maps such a value back to an
  // item index, with -1 for a value that no item has.
  EXPECT_EQ(FontStyleValue(700, false), 256);
  EXPECT_EQ(FontStyleValue(800, false), 0);  // only exactly bold counts
  EXPECT_EQ(FontStyleValue(700, true), 768);
  EXPECT_EQ(FontStyleItem(512), 2);
  EXPECT_EQ(FontStyleItem(768), 3);
  EXPECT_EQ(FontStyleItem(100), -1);

  EXPECT_TRUE(FontListHolds("Arial, Tahoma ,Verdana", "Tahoma"));
  // Font lists trim spaces around entries but compare names with their letter case.
  EXPECT_FALSE(FontListHolds("Arial,Tahoma", "tahoma"));
}

TEST_F(PreferenceTable, ThemeList) {
  std::vector<ThemeChoice> themes = {{"zeta", "Zeta"}, {"Alpha", "Alpha"}, {"beta", ""}, {"Handdrawn", "Hand"}};
  // The entry without a display name is dropped, and the rest come out as Alpha, Handdrawn, zeta.
  // A stored name with no exact match selects item 0.
  const std::vector<ThemeChoice> items = ThemeListItems(themes);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].fileName, "Alpha");
  EXPECT_EQ(items[1].fileName, "Handdrawn");
  EXPECT_EQ(items[2].fileName, "zeta");
  EXPECT_EQ(ThemeSelection(items, "zeta"), 2);
  EXPECT_EQ(ThemeSelection(items, "ZETA"), 0);  // the stored name is matched exactly

  std::vector<ThemeChoice> many;
  for (int i = 0; i < 200; ++i) many.push_back({"t" + std::to_string(1000 + i), "T"});
  EXPECT_EQ(ThemeListItems(many).size(), kMaxListedThemes);
}

TEST_F(PreferenceTable, DepthLists) {
  const std::vector<std::string> jpg = DepthItems(FindOutputFormat("jpg")->depths);
  EXPECT_EQ(jpg, (std::vector<std::string>{"8", "24"}));
  const struct {
    int stored;
    int selection;
    int written;
  } kCases[] = {{0, 0, 0}, {8, 1, 8}, {24, 2, 24}, {32, -1, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(DepthSelection(jpg, c.stored), c.selection) << c.stored;
    EXPECT_EQ(DepthFromSelection(jpg, c.selection), c.written) << c.stored;
  }
}

TEST_F(PreferenceTable, DerivedValues) {
  // Dates are cut to the start of their minute, flooring rather than truncating: 1700000059 gives
  // 1700000040 and -1 gives -60.
  EXPECT_EQ(DateToMinute(1700000059), 1700000040);
  EXPECT_EQ(DateToMinute(120), 120);
  EXPECT_EQ(DateToMinute(-1), -60);

  // Correction is needed when the first or second value is nonzero, the third differs from 1, or
  // the flag is set; 100 / 100.0f is exactly 1, so it needs none.
  EXPECT_FALSE(NeedsColorCorrection(0, 0, 1.0f, false));
  EXPECT_TRUE(NeedsColorCorrection(1, 0, 1.0f, false));
  EXPECT_TRUE(NeedsColorCorrection(0, -1, 1.0f, false));
  EXPECT_TRUE(NeedsColorCorrection(0, 0, 101 / 100.0f, false));
  EXPECT_TRUE(NeedsColorCorrection(0, 0, 1.0f, true));
  EXPECT_FALSE(NeedsColorCorrection(0, 0, 100 / 100.0f, false));
}
