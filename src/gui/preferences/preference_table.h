// The preference rows: which control of the preferences dialog edits which
// setting, on which page, with which caption, items and range. The dialog is
// built from these rows and writes back through them, so a setting is bound in
// exactly one place. Also the pure value rules the controls share (slider and
// spin mapping, numeric fields, text cleaning, colour names, font names).
// No toolkit header here: everything is testable without a display.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SettingDef;

enum class PrefPage : int8_t { General, Interface, Input, Output, Transform, Adjustment, Frame, Watermark, Advanced };
inline constexpr int kPrefPageCount = 9;

// Caption keys (group "Preferences") of the nine pages, in list order.
std::span<const char* const> PrefPageCaptionKeys();

// Where a row stands: on its page, or in one of the sub-panels below a page's
// first row (whose rows restart at 0).
enum class PrefArea : int8_t { Page, InputPanel, OutputPanel, FrameDetail, TextPanel, PicturePanel };

enum class PrefControl : int8_t {
  Language,     // one fixed item "English"; stores "en"
  DropDown,     // item index is the stored code
  ThemeList,    // installed themes; stores the theme's file name
  FormatList,   // the program's extensions with an icon; stores the extension
  BppList,      // "Auto" and the format's depths; stores 0 or the depth
  CheckBox,
  TextField,    // stored cleaned when the row says so
  PictureField, // text field with a "..." file chooser
  NumberUnit,   // digits-only field and a unit drop-down
  SliderSpin,
  GammaSpin,    // slider and spin in hundredths, the spin shows two decimals
  ColourButton, // swatch button and the colour form beside it
  FontList,     // font names of a list setting with a "..." font chooser
  ColourList,   // colours of a list setting with a "..." colour chooser
  DateTime,     // minute resolution
  ByteSize,     // digits-only field and a unit drop-down, stored together as a size text ("500KB")
};

// The dependency rules. A Switch row drives the rule; Member rows follow it;
// SecondMember rows follow it in the opposite sense (raw tone mapping) or for
// the second choice (the picture panel).
enum class PrefRule : int8_t {
  None, InputPanel, Raw, OutputPanel, Rotation, Resize, Threshold, Frame, Watermark, TextScale, PictureScale, Timestamp
};
enum class PrefRole : int8_t { None, Switch, Member, SecondMember };

struct PreferenceRow {
  PrefPage page;
  PrefArea area;
  const char* panelKey;  // format key of an input or output panel, else nullptr
  int row;               // row index within its page or panel
  const char* captionKey;
  PrefControl control;
  const char* group;     // the setting edited (configuration group and key);
  const char* key;       // nullptr for a control that stores nothing
  std::span<const char* const> items;  // caption keys of a drop-down's items
  int minimum, maximum;  // spin range; the gamma pair counts hundredths
  int sliderOffset;      // slider = spin + offset (brightness and contrast: 100)
  int scale;             // spin = setting x scale (gamma: 100, else 1)
  const char* unitKey;   // setting of the unit drop-down (same group), nullptr for a fixed unit
  std::span<const char* const> unitItems;
  const char* listKey;   // the list setting a font or colour list offers (same group)
  PrefRule rule;
  PrefRole role;
  bool cleaned;          // text written back cleaned (see CleanPreferenceText)
  bool alwaysHidden;     // built and filled but never shown
};

// Every row in page order, and within a page in fill order (the format panels
// in registry order).
std::span<const PreferenceRow> PreferenceRows();

// The row that edits a setting; nullptr when no row does.
const PreferenceRow* FindPreferenceRow(const char* group, const char* key);

// The settings no control edits, each with the reason.
struct UnexposedSetting {
  const char* group;
  const char* key;
  const char* reason;
};
std::span<const UnexposedSetting> UnexposedSettings();

// Scrolling areas and their content size; a scrolling area scrolls in steps of 10.
struct PrefAreaLayout {
  PrefArea area;
  PrefPage page;
  bool scrolls;
  int contentWidth, contentHeight;
};
// The page panel itself counts as area Page (only Transform scrolls).
PrefAreaLayout AreaLayout(PrefArea area, PrefPage page);

// The settings row a preference row edits; nullptr when it stores nothing.
const SettingDef* RowSetting(const PreferenceRow& row);
const SettingDef* RowUnitSetting(const PreferenceRow& row);
const SettingDef* RowListSetting(const PreferenceRow& row);

// --- dependency rules ---------------------------------------------------

// Whether a member in `role` is active (enabled or shown) for the switch's value
// (a check box's state, or a drop-down's item index).
bool RuleMemberActive(PrefRule rule, PrefRole role, int switchValue);
// True when the rule shows and hides its members, false when it enables and
// disables them.
bool RuleHides(PrefRule rule);

// --- slider and spin ----------------------------------------------------

int ClampSpin(const PreferenceRow& row, int64_t value);
int SliderFromSpin(const PreferenceRow& row, int spin);
int SpinFromSlider(const PreferenceRow& row, int slider);
// The spin value that shows a stored setting (rounded, clamped).
int SpinFromSetting(const PreferenceRow& row, double setting);
// What a spin's text says, clamped to the row's range: an integer (optional
// sign, then the leading digits, none giving 0) or, for the gamma pair, a
// decimal times 100 rounded to the nearest integer.
int SpinFromText(const PreferenceRow& row, const std::string& text);
// The text a spin shows for its value ("-40", "1.50").
std::string SpinText(const PreferenceRow& row, int spin);

// --- numeric fields -----------------------------------------------------

// The integer value of a field's text: optional sign, then the leading digits;
// an empty field or one without digits is 0; saturates at the int32 limits.
int32_t NumericFieldValue(const std::string& text);
// What typing or pasting may add to a numeric field: its digits only.
std::string DigitsOnly(const std::string& text);

// --- byte sizes ---------------------------------------------------------

// A stored size ("500KB", "0") as a field's digits and the index of its unit
// among bytes, KB, MB, KiB and MiB; none, or a text that is not a size, shows
// as an empty field in bytes.
void ByteSizeParts(const std::string& stored, std::string& digits, int& unit);
// What the field stores: "0" for an empty or zero field, else the digits and
// the unit's letters.
std::string ByteSizeText(const std::string& digits, int unit);

// --- texts --------------------------------------------------------------

// An empty text stays empty; otherwise spaces at both ends go, then every tab,
// carriage return and line feed anywhere in it.
std::string CleanPreferenceText(const std::string& text);
// Entries of a comma-separated list with spaces at both ends removed; empty
// entries are skipped.
std::vector<std::string> SplitPreferenceList(const std::string& list);
// The list with one more entry; an empty list becomes the entry alone.
std::string AppendPreferenceList(const std::string& list, const std::string& entry);

// --- colours ------------------------------------------------------------

// Six upper-case hexadecimal digits, red first, of a packed colour.
std::string ColourForm(uint32_t packed);
// A colour text read (not six characters gives black) and written again.
std::string NormaliseColourText(const std::string& text);
// "Orange" for ff8000, "Color #ABC" for abc: the named colour's text, else
// the text of Color, " #" and the colour's text in upper case.
std::string ColourName(const std::string& colourText);
// Whether a colour list holds the colour, comparing values (any letter case).
bool ColourListHolds(const std::string& list, uint32_t packedRgb);

// --- fonts --------------------------------------------------------------

// A family name as the chooser reports it, made fit for the font setting:
// commas removed and a trailing foundry in brackets ("Sans [Foundry]") dropped,
// so that the text renderer resolves it.
std::string FontFamilyForSetting(const std::string& chooserFamily);
// 256 for exactly bold weight (700), plus 512 for italic.
int FontStyleValue(int weight, bool italic);
// The Font Style item that carries a style value (0, 256, 512, 768); -1 for none.
int FontStyleItem(int styleValue);
// Whether a font list holds the name exactly (entries trimmed).
bool FontListHolds(const std::string& list, const std::string& name);

// --- themes, depths, dates, derived settings ----------------------------

struct ThemeChoice {
  std::string fileName;     // what UI Theme stores
  std::string displayName;  // what the list shows
};
inline constexpr size_t kMaxListedThemes = 128;
// Themes ordered by file name without regard to letter case, those without a
// display name left out, at most kMaxListedThemes.
std::vector<ThemeChoice> ThemeListItems(std::vector<ThemeChoice> themes);
// Index of the item whose file name equals the setting, else 0.
int ThemeSelection(const std::vector<ThemeChoice>& items, const std::string& uiTheme);

// The depth items after "Auto" of a comma-separated depth list ("8,24").
std::vector<std::string> DepthItems(const std::string& depths);
// The item to select for a stored depth: 0 ("Auto") for 0, 1 + the index of the
// equal depth, or -1 when the list has no such depth.
int DepthSelection(const std::vector<std::string>& depthItems, int stored);
// The depth an item stores: 0 for "Auto" or no selection, else the item's number.
int DepthFromSelection(const std::vector<std::string>& depthItems, int selection);

// The date field's resolution: seconds dropped.
int32_t DateToMinute(int32_t date);

// Whether the adjustments do anything, so that the correction step runs.
bool NeedsColorCorrection(int brightness, int contrast, float gamma, bool invert);
