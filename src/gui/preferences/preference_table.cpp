/*
 * Binds each preferences-dialog control to the setting it edits through one constant table of
 * rows. Each row is built at compile time from a default row, refined by chained setters that
 * return modified copies. Lookups go through FindPreferenceRow and the Row*Setting helpers, which
 * pair a row's group with its key, unit key or list key. The rule functions decide, from a switch
 * row's value, which member rows are enabled or shown. The spin, numeric, byte-size, colour, font,
 * theme and depth helpers convert between stored values and what a control shows; all of this is
 * constant data or free functions without shared state, so calls may come in any order.
 */
#include "gui/preferences/preference_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "i18n/language.h"
#include "settings/byte_size.h"
#include "settings/color.h"
#include "settings/readers.h"
#include "settings/settings.h"
#include "settings/textcase.h"

namespace {

using P = PrefPage;
using A = PrefArea;
using C = PrefControl;
using Rule = PrefRule;
using Items = std::span<const char* const>;

// clang-format off
constexpr const char* kPageKeys[] = {"General", "Interface", "Input", "Output", "Transform",
                                     "Adjustment", "Frame", "Watermark", "Advanced"};

// For a DropDown row the stored code is the item's index, so inserting or reordering items in any
// of these arrays changes what every stored code means; several indices are also named by
// RuleMemberActive.
constexpr const char* kUpdateRange[] = {"Every day", "Every week", "Every month", "Every 3 months", "Every 6 months", "Never"};
// All five icon-size codes, so that a stored 3 or 4 is shown and kept.
constexpr const char* kIconSize[] = {"Small", "Medium", "Large", "Extra Large", "Huge"};
constexpr const char* kDdsLoadAs[] = {"Auto", "BGRA", "RGBA"};
constexpr const char* kFrameLoading[] = {"All Frames", "First Frame", "Middle Frame", "Last Frame", "Random Frame"};
constexpr const char* kInputColorModel[] = {"RGB", "CMYK", "LAB"};
// Under Rule::Raw, items 1 and 2 (RGB8, RGB16) activate the header and size rows, and items 4 and
// 5 (RGB48HS, RGB48) activate tone mapping; Auto and RGB24 activate neither.
constexpr const char* kRawLoadAs[] = {"Auto", "RGB8", "RGB16", "RGB24", "RGB48HS", "RGB48"};
constexpr const char* kToneMapping[] = {"None", "Linear", "Adaptive Logarithmic", "DR Reduction", "Gradient Domain"};
// Shared by the BMP and TGA compression rows, so both store 0 for None and 1 for RLE.
constexpr const char* kRle[] = {"None", "RLE"};
constexpr const char* kColorTable[] = {"Auto", "Exact"};
constexpr const char* kExrCompression[] = {"None", "ZIP", "PIZ", "PXR24", "B44"};
constexpr const char* kJpgChroma[] = {"None", "Low", "Medium", "High"};
constexpr const char* kJpgSaveAs[] = {"Baseline Standard", "Baseline Simple", "Baseline Optimized", "Progressive"};
constexpr const char* kPngCompression[] = {"None", "ZLIB1", "ZLIB6", "ZLIB9"};
constexpr const char* kTiffCompression[] = {"None", "CCITTFAX3", "CCITTFAX4", "PACKBITS", "DEFLATE", "ADOBEDEFLATE", "LZW", "JPEG", "LOGLUV"};
constexpr const char* kTiffColorModel[] = {"RGB", "CMYK"};
constexpr const char* kRotationType[] = {"Simple Rotation", "Advanced Rotation"};
constexpr const char* kSizeUnits[] = {"Pixels", "Percent"};
// Single-item unit lists for rows whose unit is fixed; such rows pass no unit key, so
// RowUnitSetting gives nullptr for them.
constexpr const char* kPixels[] = {"Pixels"};
constexpr const char* kPoints[] = {"Points"};
constexpr const char* kBytes[] = {"Bytes"};
// As a size is written after its digits, bytes having none.
constexpr const char* kByteUnits[] = {"Bytes", "KB", "MB", "KiB", "MiB"};
// Parallel to kByteUnits. ByteSizeParts matches the letters after the digits against entries 1 to
// 4, and ByteSizeText appends the entry of the chosen unit, so "500" with unit 1 stores "500KB".
constexpr const char* kByteUnitLetters[] = {"", "KB", "MB", "KiB", "MiB"};
constexpr const char* kResizeType[] = {"All Images", "Large Images"};
constexpr const char* kResizeAlgorithm[] = {"Box", "Bilinear", "Bspline", "Bicubic", "Catmullrom", "Lanczos"};
// Item 1 is the value for which Rule::Frame shows the frame detail rows.
constexpr const char* kFrameType[] = {"None", "Frame Solid"};
// Under Rule::Watermark, item 1 activates Member rows and item 2 activates SecondMember rows.
constexpr const char* kWatermarkType[] = {"None", "Watermark Text", "Watermark Image"};
constexpr const char* kFontStyle[] = {"Regular", "Bold", "Italic", "Bold Italic"};
constexpr const char* kFontEffect[] = {"None", "Underline", "Strikeout"};
constexpr const char* kAlignment[] = {"Align Left", "Align Center", "Align Right"};
constexpr const char* kBoundary[] = {"Bound Image", "Bound Frame"};
// Nine positions read row by row across a three-by-three grid, so item 4 is the centre.
constexpr const char* kPosition[] = {"Top-Left", "Top-Center", "Top-Right", "Middle-Left", "Middle-Center",
                                     "Middle-Right", "Bottom-Left", "Bottom-Center", "Bottom-Right"};
constexpr const char* kSizeMode[] = {"Fixed"};
// Item 2, Custom, is the only value for which Rule::Timestamp enables the custom date row.
constexpr const char* kTimestamp[] = {"Current", "Original", "Custom"};
constexpr const char* kHistory[] = {"Clean On Exit", "Keep Folders"};
// clang-format on

// A row with its defaults, refined by the chained setters below.
struct R : PreferenceRow {
  // Positional aggregate initialisation in PreferenceRow's field order: area Page, no panel, empty
  // items, range 0 to 0, offset 0, scale 1, no unit or list key, no rule or role, neither cleaned
  // nor hidden. Any new field of PreferenceRow needs a matching slot here.
  constexpr R(P page, int row, const char* caption, C control, const char* group, const char* key)
      : PreferenceRow{page,    A::Page, nullptr, row,        caption, control, group, key, {}, 0, 0, 0, 1,
                      nullptr, {},      nullptr, Rule::None, PrefRole::None, false, false} {}
  // Every setter copies the row and changes a field or two on the copy, so a chain such as
  // R(...).Of(x).Switch(y) stays a constant expression; the comma operator only joins the two
  // assignments.
  constexpr R In(A a, const char* panel = nullptr) const { R r = *this; r.area = a, r.panelKey = panel; return r; }
  constexpr R Of(Items i) const { R r = *this; r.items = i; return r; }
  constexpr R Range(int lo, int hi) const { R r = *this; r.minimum = lo, r.maximum = hi; return r; }
  constexpr R Offset(int o) const { R r = *this; r.sliderOffset = o; return r; }
  constexpr R Scale(int s) const { R r = *this; r.scale = s; return r; }
  constexpr R Unit(Items i, const char* key = nullptr) const { R r = *this; r.unitItems = i, r.unitKey = key; return r; }
  constexpr R List(const char* key) const { R r = *this; r.listKey = key; return r; }
  // Switch, Member and Second set the role together with the rule, so one call ties a row to its
  // dependency rule from either side.
  constexpr R Switch(Rule u) const { R r = *this; r.rule = u, r.role = PrefRole::Switch; return r; }
  constexpr R Member(Rule u) const { R r = *this; r.rule = u, r.role = PrefRole::Member; return r; }
  constexpr R Second(Rule u) const { R r = *this; r.rule = u, r.role = PrefRole::SecondMember; return r; }
  constexpr R Cleaned() const { R r = *this; r.cleaned = true; return r; }
  constexpr R Hidden() const { R r = *this; r.alwaysHidden = true; return r; }
};

// Input-panel rows always carry group "Input". The panel key names the format sub-panel below the
// Input Format row, and row numbers restart at 0 inside each panel.
constexpr R In(const char* panel, int row, const char* caption, C control, const char* key) {
  return R(P::Input, row, caption, control, "Input", key).In(A::InputPanel, panel);
}
constexpr R Out(const char* panel, int row, const char* caption, C control, const char* key) {
  return R(P::Output, row, caption, control, "Output", key).In(A::OutputPanel, panel);
}
// Every output format panel starts with its depth list at row 0, so the other rows of a panel
// count from 1.
constexpr R Bpp(const char* panel, const char* key) { return Out(panel, 0, "Bits Per Pixel", C::BppList, key); }
constexpr R Tf(int row, const char* caption, C control, const char* key) {
  return R(P::Transform, row, caption, control, "Transform", key);
}
constexpr R Adj(int row, const char* caption, C control, const char* key) {
  return R(P::Adjustment, row, caption, control, "Adjustment", key);
}
constexpr R Fr(int row, const char* caption, C control, const char* key) {
  // Frame detail rows sit in their own area below the Frame Type drop-down, which is row 0 of the
  // page itself, so both start at 0.
  return R(P::Frame, row, caption, control, "Frame", key).In(A::FrameDetail);
}
// Text and picture rows share group Watermark but stand in separate panels, each numbered from 0.
constexpr R Txt(int row, const char* caption, C control, const char* key) {
  return R(P::Watermark, row, caption, control, "Watermark", key).In(A::TextPanel);
}
constexpr R Pic(int row, const char* caption, C control, const char* key) {
  return R(P::Watermark, row, caption, control, "Watermark", key).In(A::PicturePanel);
}

// clang-format off
constexpr PreferenceRow kRows[] = {
  R(P::General, 0, "Language",             C::Language, "General", "Language"),
  R(P::General, 1, "Check for Updates",    C::DropDown, "General", "Update Range").Of(kUpdateRange),
  R(P::General, 2, "Save window position", C::CheckBox, "General", "Save Window Position"),

  R(P::Interface, 0, "UI Theme", C::ThemeList, "Interface", "UI Theme"),
  R(P::Interface, 1, "UI Size",  C::DropDown,  "Interface", "UI Size").Of(kIconSize),

  R(P::Input, 0, "Input Format", C::FormatList, "Input", "Format").Switch(Rule::InputPanel),
  In("dds",  0, "Load As",       C::DropDown,   "DDS Load As").Of(kDdsLoadAs),
  In("gif",  0, "Frame Loading", C::DropDown,   "GIF Frame Loading").Of(kFrameLoading),
  In("ico",  0, "Frame Loading", C::DropDown,   "ICO Frame Loading").Of(kFrameLoading),
  In("psd",  0, "Color Model",   C::DropDown,   "PSD Color Model").Of(kInputColorModel),
  In("raw",  0, "Load As",       C::DropDown,   "RAW Load As").Of(kRawLoadAs).Switch(Rule::Raw),
  In("raw",  1, "Header Size",   C::NumberUnit, "RAW Header Size").Unit(kBytes).Member(Rule::Raw),
  In("raw",  2, "Image Width",   C::NumberUnit, "RAW Image Width").Unit(kPixels).Member(Rule::Raw),
  In("raw",  3, "Image Height",  C::NumberUnit, "RAW Image Height").Unit(kPixels).Member(Rule::Raw),
  In("raw",  4, "Tone Mapping",  C::DropDown,   "RAW Tone Mapping").Of(kToneMapping).Second(Rule::Raw),
  In("tiff", 0, "Frame Loading", C::DropDown,   "TIFF Frame Loading").Of(kFrameLoading),

  R(P::Output, 0, "Output Format", C::FormatList, "Output", "Format").Switch(Rule::OutputPanel),
  Bpp("bmp", "BMP BPP"),
  Out("bmp", 1, "Compression",        C::DropDown,   "BMP Compression").Of(kRle),
  Out("bmp", 2, "Color Table",        C::DropDown,   "BMP Color Table").Of(kColorTable),
  Bpp("exr", "EXR BPP"),
  Out("exr", 1, "Compression",        C::DropDown,   "EXR Compression").Of(kExrCompression),
  Bpp("gif", "GIF BPP"),
  Bpp("hdr", "HDR BPP"),
  Bpp("ico", "ICO BPP"),
  Bpp("j2k", "J2K BPP"),
  Bpp("jng", "JNG BPP"),
  Bpp("jp2", "JP2 BPP"),
  Bpp("jpg", "JPG BPP"),
  Out("jpg", 1, "Image Quality",      C::SliderSpin, "JPG Quality").Range(1, 100),
  Out("jpg", 2, "Chroma Subsampling", C::DropDown,   "JPG Chroma").Of(kJpgChroma),
  Out("jpg", 3, "Save As",            C::DropDown,   "JPG Save As").Of(kJpgSaveAs),
  Out("jpg", 4, "Largest File Size",  C::ByteSize,   "JPG Max Size").Unit(kByteUnits),
  Bpp("jxr", "JXR BPP"),
  Bpp("pbm", "PBM BPP"),
  Bpp("pfm", "PFM BPP"),
  Bpp("pgm", "PGM BPP"),
  Bpp("png", "PNG BPP"),
  Out("png", 1, "Compression",        C::DropDown,   "PNG Compression").Of(kPngCompression),
  Out("png", 2, "Interlaced",         C::CheckBox,   "PNG Interlaced"),
  Bpp("ppm", "PPM BPP"),
  Bpp("tga", "TGA BPP"),
  Out("tga", 1, "Compression",        C::DropDown,   "TGA Compression").Of(kRle),
  Bpp("tiff", "TIFF BPP"),
  Out("tiff", 1, "Compression",       C::DropDown,   "TIFF Compression").Of(kTiffCompression),
  Out("tiff", 2, "Color Model",       C::DropDown,   "TIFF Color Model").Of(kTiffColorModel),
  Bpp("wbmp", "WBMP BPP"),
  Bpp("webp", "WEBP BPP"),
  Out("webp", 1, "Image Quality",     C::SliderSpin, "WEBP Quality").Range(1, 100),
  Bpp("xpm", "XPM BPP"),

  Tf(0,  "Image Rotation",        C::CheckBox,     "Do Image Rotation").Switch(Rule::Rotation),
  Tf(1,  "Rotation Type",         C::DropDown,     "Image Rotation Type").Of(kRotationType).Member(Rule::Rotation),
  Tf(2,  "Rotation Angle",        C::SliderSpin,   "Image Rotation").Range(0, 360).Member(Rule::Rotation),
  Tf(3,  "Background Color",      C::ColourButton, "Image Rotation Back Color").Member(Rule::Rotation),
  Tf(4,  "Image Resize",          C::CheckBox,     "Do Image Resize").Switch(Rule::Resize),
  Tf(5,  "Image Width",           C::NumberUnit,   "Image Width").Unit(kSizeUnits, "Image Width Unit").Member(Rule::Resize),
  Tf(6,  "Image Height",          C::NumberUnit,   "Image Height").Unit(kSizeUnits, "Image Height Unit").Member(Rule::Resize),
  Tf(7,  "Keep Aspect Ratio",     C::CheckBox,     "Keep Aspect Ratio").Member(Rule::Resize),
  Tf(8,  "Resize Type",           C::DropDown,     "Image Resize Type").Of(kResizeType).Member(Rule::Resize),
  Tf(9,  "Resize Algorithm",      C::DropDown,     "Image Resize Algorithm").Of(kResizeAlgorithm).Member(Rule::Resize),
  Tf(10, "Image Flip Horizontal", C::CheckBox,     "Do Image Flip Horizontal"),
  Tf(11, "Image Flip Vertical",   C::CheckBox,     "Do Image Flip Vertical"),

  Adj(0, "Image Brightness", C::SliderSpin, "Image Brightness").Range(-100, 100).Offset(100),
  Adj(1, "Image Contrast",   C::SliderSpin, "Image Contrast").Range(-100, 100).Offset(100),
  Adj(2, "Image Gamma",      C::GammaSpin,  "Image Gamma").Range(1, 999).Scale(100),
  Adj(3, "Image Invert",     C::CheckBox,   "Image Invert"),
  Adj(4, "Image Greyscale",  C::CheckBox,   "Do Image Greyscale"),
  Adj(5, "Image Threshold",  C::CheckBox,   "Do Image Threshold").Switch(Rule::Threshold),
  Adj(6, "Threshold Level",  C::SliderSpin, "Image Threshold").Range(0, 255).Member(Rule::Threshold),

  R(P::Frame, 0, "Frame Type", C::DropDown, "Frame", "Do Frame").Of(kFrameType).Switch(Rule::Frame),
  Fr(0, "Left",         C::NumberUnit,   "Solid Left").Unit(kPixels),
  Fr(1, "Right",        C::NumberUnit,   "Solid Right").Unit(kPixels),
  Fr(2, "Top",          C::NumberUnit,   "Solid Top").Unit(kPixels),
  Fr(3, "Bottom",       C::NumberUnit,   "Solid Bottom").Unit(kPixels),
  Fr(4, "Left Color",   C::ColourButton, "Solid Left Color"),
  Fr(5, "Right Color",  C::ColourButton, "Solid Right Color"),
  Fr(6, "Top Color",    C::ColourButton, "Solid Top Color"),
  Fr(7, "Bottom Color", C::ColourButton, "Solid Bottom Color"),
  Fr(8, "Opacity",      C::SliderSpin,   "Solid Opacity").Range(1, 255),

  R(P::Watermark, 0, "Watermark Type", C::DropDown, "Watermark", "Do Watermark").Of(kWatermarkType).Switch(Rule::Watermark),
  Txt(0,  "Text",               C::TextField,  "Text").Cleaned(),
  Txt(1,  "Font",               C::FontList,   "Font").List("Fonts"),
  Txt(2,  "Font Size",          C::NumberUnit, "Font Size").Unit(kPoints),
  Txt(3,  "Font Leading",       C::NumberUnit, "Font Leading").Unit(kPixels),
  Txt(4,  "Font Color",         C::ColourList, "Font Color").List("Font Colors"),
  Txt(5,  "Font Style",         C::DropDown,   "Font Style").Of(kFontStyle),
  Txt(6,  "Font Effect",        C::DropDown,   "Font Effect").Of(kFontEffect),
  Txt(7,  "Antialiasing",       C::CheckBox,   "Text Antialiasing"),
  Txt(8,  "Text Alignment",     C::DropDown,   "Text Alignment").Of(kAlignment),
  Txt(9,  "Text Padding",       C::NumberUnit, "Text Padding").Unit(kPixels),
  Txt(10, "Text Opacity",       C::SliderSpin, "Text Opacity").Range(1, 255),
  Txt(11, "Background Color",   C::ColourList, "Back Color").List("Back Colors"),
  Txt(12, "Background Opacity", C::SliderSpin, "Back Opacity").Range(1, 255),
  Txt(13, "Boundary",           C::DropDown,   "Text Boundary").Of(kBoundary),
  Txt(14, "Position",           C::DropDown,   "Text Position").Of(kPosition),
  Txt(15, "X-Offset",           C::NumberUnit, "Text X Offset").Unit(kPixels),
  Txt(16, "Y-Offset",           C::NumberUnit, "Text Y Offset").Unit(kPixels),
  Txt(17, "Rotation Angle",     C::SliderSpin, "Text Rotation").Range(0, 360),
  Txt(18, "Size",               C::DropDown,   "Text Size").Of(kSizeMode).Switch(Rule::TextScale),
  Txt(19, "Scale",              C::SliderSpin, "Text Scale").Range(1, 200).Member(Rule::TextScale),
  Pic(0, "Image",           C::PictureField, "Image").Cleaned(),
  Pic(1, "Image Greyscale", C::CheckBox,     "Image Greyscale"),
  Pic(2, "Opacity",         C::SliderSpin,   "Image Opacity").Range(1, 255),
  Pic(3, "Boundary",        C::DropDown,     "Image Boundary").Of(kBoundary),
  Pic(4, "Position",        C::DropDown,     "Image Position").Of(kPosition),
  Pic(5, "X-Offset",        C::NumberUnit,   "Image X Offset").Unit(kPixels),
  Pic(6, "Y-Offset",        C::NumberUnit,   "Image Y Offset").Unit(kPixels),
  Pic(7, "Rotation Angle",  C::SliderSpin,   "Image Rotation").Range(0, 360),
  Pic(8, "Size",            C::DropDown,     "Image Size").Of(kSizeMode).Switch(Rule::PictureScale),
  Pic(9, "Scale",           C::SliderSpin,   "Image Scale").Range(1, 200).Member(Rule::PictureScale),

  R(P::Advanced, 0, "Filename Mask",       C::TextField,  "Advanced", "Filename Mask").Cleaned(),
  R(P::Advanced, 1, "File Timestamp",      C::DropDown,   "Advanced", "File Timestamp").Of(kTimestamp).Switch(Rule::Timestamp),
  R(P::Advanced, 2, "Custom Timestamp",    C::DateTime,   "Advanced", "Custom Timestamp").Member(Rule::Timestamp),
  R(P::Advanced, 3, "Out Folders History", C::DropDown,   "Advanced", "Out Folders History").Of(kHistory),
  R(P::Advanced, 4, "Out Folders Number",  C::SliderSpin, "Advanced", "Out Folders Number").Range(1, 50),
  R(P::Advanced, 5, "Keep Subfolders",     C::CheckBox,   "Advanced", "Keep Subfolders"),
  R(P::Advanced, 6, "Skip Up To Date",     C::CheckBox,   "Advanced", "Skip Up To Date"),
};

// Settings that no row edits, each with its group, key and a reason; nothing in this file looks
// these entries up.
constexpr UnexposedSetting kUnexposed[] = {
  {"General",    "CFG",                       "layout version, written by the configuration file"},
  {"General",    "Update Date",               "kept by the update schedule"},
  {"Window",     "IsMaximized",               "main window placement, stored at exit"},
  {"Window",     "X",                         "main window placement, stored at exit"},
  {"Window",     "Y",                         "main window placement, stored at exit"},
  {"Window",     "Width",                     "main window placement, stored at exit"},
  {"Window",     "Height",                    "main window placement, stored at exit"},
  {"Output",     "DDS BPP",                   "no output format of the registry"},
  {"Output",     "PCX BPP",                   "no output format of the registry"},
  {"Output",     "PSD BPP",                   "no output format of the registry"},
  {"Adjustment", "Do Image Color Correction", "derived from the adjustments on OK"},
  {"File",       "Recent Out Folders",        "kept by the output-folder box"},
  {"File",       "Recent Files",              "kept as loaded"},
  {"Privacy",    "Clean Recent Files",        "kept as loaded"},
};
// clang-format on

constexpr const char* kNamedColours[][2] = {
    {"Black", "000000"},  {"Silver", "C0C0C0"}, {"Gray", "808080"},   {"White", "FFFFFF"},
    {"Maroon", "800000"}, {"Red", "FF0000"},    {"Purple", "800080"}, {"Fuchsia", "FF00FF"},
    {"Green", "008000"},  {"Lime", "00FF00"},   {"Olive", "808000"},  {"Yellow", "FFFF00"},
    {"Navy", "000080"},   {"Blue", "0000FF"},   {"Teal", "008080"},   {"Aqua", "00FFFF"},
    {"Orange", "FF8000"}, {"Brown", "804000"},  {"Violet", "8000FF"},
};

// Trims only the space character, so tabs and line breaks at either end stay, and an all-space or
// empty text gives "". Once a non-space exists, find_last_not_of cannot fail, so the length is
// never computed from npos.
std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Optional sign, then the leading digits; saturates instead of overflowing.
int64_t LeadingInteger(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  // A lone sign with no digits after it yields 0, since the loop then adds nothing.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kCap = int64_t{1} << 40;  // far beyond every range, far from overflow
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(kCap, value * 10 + (text[i] - '0'));
  // Example: "+12ab" gives 12, "-7" gives -7 and "abc" gives 0. Because the cap is reached before
  // value*10+9 could leave int64, the sum never overflows, even on a long run of digits.
  return negative ? -value : value;
}

}  // namespace

// Each span views a namespace-scope constant array, so it stays valid for the whole run of the
// program.
std::span<const char* const> PrefPageCaptionKeys() { return kPageKeys; }
std::span<const PreferenceRow> PreferenceRows() { return kRows; }
std::span<const UnexposedSetting> UnexposedSettings() { return kUnexposed; }

// A linear scan that returns the first row whose group and key both match. The group matters
// because keys repeat across groups, as "Image Rotation" does under Transform and Watermark. Rows
// without a key are skipped, and the strings are compared by content, not by pointer.
const PreferenceRow* FindPreferenceRow(const char* group, const char* key) {
  for (const PreferenceRow& row : kRows)
    if (row.key && std::string_view(row.group) == group && std::string_view(row.key) == key) return &row;
  return nullptr;
}

// Only the Transform page among plain pages scrolls. Each sub-panel belongs to a fixed page
// whatever page is passed, so the page argument is used only for area Page.
PrefAreaLayout AreaLayout(PrefArea area, PrefPage page) {
  switch (area) {
    case A::Page:
      if (page == P::Transform) return {area, page, true, 420, 375};
      return {area, page, false, 450, 255};
    case A::FrameDetail: return {area, P::Frame, true, 420, 310};
    case A::TextPanel: return {area, P::Watermark, true, 420, 610};
    case A::PicturePanel: return {area, P::Watermark, true, 420, 310};
    case A::InputPanel: return {area, P::Input, false, 450, 215};
    case A::OutputPanel: return {area, P::Output, false, 450, 215};
  }
  // Reached only for a value outside the enumerators, which then gets the plain non-scrolling page
  // size.
  return {area, page, false, 450, 255};
}

// Each helper pairs the row's group with one of its keys and asks FindSetting; a missing key gives
// nullptr without a lookup.
const SettingDef* RowSetting(const PreferenceRow& row) {
  return row.key ? FindSetting(row.group, row.key) : nullptr;
}
const SettingDef* RowUnitSetting(const PreferenceRow& row) {
  return row.unitKey ? FindSetting(row.group, row.unitKey) : nullptr;
}
const SettingDef* RowListSetting(const PreferenceRow& row) {
  return row.listKey ? FindSetting(row.group, row.listKey) : nullptr;
}

// Maps a switch value to member activity per rule. Check-box rules want exactly 1, drop-down rules
// name the item indices that activate each role, and rules that only select a panel leave every
// member active.
bool RuleMemberActive(PrefRule rule, PrefRole role, int v) {
  const bool second = role == PrefRole::SecondMember;
  switch (rule) {
    case Rule::Rotation:
    case Rule::Resize:
    case Rule::Threshold:
      return v == 1;  // a check box counts only when exactly checked
    case Rule::Raw:
      // With kRawLoadAs, RGB48HS (4) or RGB48 (5) activates tone mapping, while RGB8 (1) or RGB16
      // (2) activates header size, width and height.
      return second ? (v == 4 || v == 5) : (v == 1 || v == 2);  // 48-bit : 8/16-bit
    case Rule::Frame:
    case Rule::TextScale:
    case Rule::PictureScale:
      return v == 1;
    case Rule::Watermark:
      // Members follow item 1, Watermark Text, and second members follow item 2, Watermark Image;
      // None (0) activates neither.
      return v == (second ? 2 : 1);
    case Rule::Timestamp:
      // Only File Timestamp item 2, Custom, enables the custom date.
      return v == 2;
    case Rule::None:
    case Rule::InputPanel:
    case Rule::OutputPanel:
      // Panel-choosing rules and None have no on or off state here, so they never deactivate a
      // member.
      return true;
  }
  return true;
}

// Rotation, Resize, Threshold, Raw, Timestamp and None fall to the default and only enable or
// disable their members.
bool RuleHides(PrefRule rule) {
  switch (rule) {
    case Rule::InputPanel:
    case Rule::OutputPanel:
    case Rule::Frame:
    case Rule::Watermark:
    case Rule::TextScale:
    case Rule::PictureScale:
      return true;
    default:
      return false;
  }
}

// Clamps in 64 bits before narrowing, so an input as large as LeadingInteger's cap still lands on
// a bound instead of wrapping.
int ClampSpin(const PreferenceRow& row, int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, row.minimum, row.maximum));
}
// For brightness (spin -100 to 100, offset 100), a spin of -40 is slider 60, and SpinFromSlider
// maps 60 back to -40; rows with offset 0 use the same number for both.
int SliderFromSpin(const PreferenceRow& row, int spin) { return spin + row.sliderOffset; }
int SpinFromSlider(const PreferenceRow& row, int slider) { return slider - row.sliderOffset; }

// Gamma stored as 1.5 shows as spin 150 with scale 100; a stored 12 becomes 1200 and stops at the
// maximum 999.
int SpinFromSetting(const PreferenceRow& row, double setting) {
  const double scaled = setting * row.scale;
  // NaN fails every comparison below and llround on it has no defined result, so it goes to the
  // minimum first.
  if (std::isnan(scaled)) return row.minimum;
  // Bounds are checked on the double before rounding, so huge or infinite settings never reach
  // llround, which has no representable result for them.
  if (scaled <= row.minimum) return row.minimum;
  if (scaled >= row.maximum) return row.maximum;
  return ClampSpin(row, std::llround(scaled));
}

// Gamma text goes through ReadDecimal and SpinFromSetting, so a read 1.5 becomes 150. Other text
// keeps its sign and leading digits, so on a brightness row "-40abc" gives -40 and "300" gives
// 100.
int SpinFromText(const PreferenceRow& row, const std::string& text) {
  if (row.control == C::GammaSpin) return SpinFromSetting(row, ReadDecimal(text));
  return ClampSpin(row, LeadingInteger(text));
}

// Gamma spins show hundredths as two decimals, so 150 gives "1.50" and 7 gives "0.07"; every other
// row shows the plain integer.
std::string SpinText(const PreferenceRow& row, int spin) {
  if (row.control != C::GammaSpin) return std::to_string(spin);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d.%02d", spin / 100, spin % 100);  // the range is positive
  return buffer;
}

// Text too long for int32 ends at a limit: "99999999999" gives 2147483647. LeadingInteger returns
// it unchanged below its cap, and the clamp then saturates.
int32_t NumericFieldValue(const std::string& text) {
  return static_cast<int32_t>(std::clamp<int64_t>(LeadingInteger(text), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Drops every non-digit, signs included, so pasting "1,024 px" adds "1024".
std::string DigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Both outputs are reset first, so a stored text that ParseByteSize rejects or reads as zero
// leaves an empty field with unit 0, bytes.
void ByteSizeParts(const std::string& stored, std::string& digits, int& unit) {
  digits.clear();
  unit = 0;
  uint64_t bytes = 0;
  if (!ParseByteSize(stored, bytes) || bytes == 0) return;
  const size_t first = stored.find_first_not_of(" \t");
  // The digits run from the first character that is not a space or tab to the first non-digit
  // after it; the rest is the unit text.
  const size_t end = stored.find_first_not_of("0123456789", first);
  digits = stored.substr(first, end == std::string::npos ? std::string::npos : end - first);
  // The unit text is cleaned and upper-cased, so "500 kib" gives digits "500" and letters "KIB".
  std::string letters = end == std::string::npos ? std::string() : CleanPreferenceText(stored.substr(end));
  for (char& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A unit written short ("K") is the same as its long form.
  if (letters == "K") letters = "KB";
  if (letters == "M") letters = "MB";
  // Index 0 is skipped, so a size without letters keeps unit 0. Other letters are compared with
  // each upper-cased unit, which makes "KIB" unit 3; letters that match no unit also leave 0 while
  // keeping the digits.
  for (size_t i = 1; i < std::size(kByteUnitLetters); ++i)
    if (letters == UpperCase(kByteUnitLetters[i])) unit = static_cast<int>(i);
}

// Inverse of ByteSizeParts. The digits are filtered again, so whatever reached the field is stored
// as a number.
std::string ByteSizeText(const std::string& digits, int unit) {
  const std::string number = DigitsOnly(digits);
  // An empty field and one of only zeros both store "0", since find_first_not_of finds no non-zero
  // digit in either.
  if (number.find_first_not_of('0') == std::string::npos) return "0";
  // The unit index is clamped to the table, so 7 counts as MiB and -1 counts as bytes.
  const size_t at = static_cast<size_t>(std::clamp<int>(unit, 0, static_cast<int>(std::size(kByteUnitLetters)) - 1));
  // Leading zeros are dropped, so digits "0500" with unit 1 store "500KB".
  return number.substr(number.find_first_not_of('0')) + kByteUnitLetters[at];
}

// Spaces are trimmed before the control characters are removed, so a space shielded by a trailing
// line feed survives: "  a\tb \n" becomes "ab ".
std::string CleanPreferenceText(const std::string& text) {
  std::string out;
  for (char c : TrimSpaces(text))
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// Example: "8, 24,,x " gives "8", "24" and "x".
std::vector<std::string> SplitPreferenceList(const std::string& list) {
  std::vector<std::string> entries;
  size_t start = 0;
  // The bound includes size() so the last piece after the final comma is still read; for an empty
  // list that one piece is empty and is skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = TrimSpaces(list.substr(start, comma - start));
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = comma + 1;
  }
  return entries;
}

// There is no check for an entry already present, so repeated appends repeat the entry.
std::string AppendPreferenceList(const std::string& list, const std::string& entry) {
  return list.empty() ? entry : list + "," + entry;
}

// Red comes from the lowest byte, so 0x0080FF gives "FF8000"; any bits above the third byte are
// ignored.
std::string ColourForm(uint32_t packed) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
  return buffer;
}

// Passes 0 as ParseHexColor's fallback, and ColourForm(0) is "000000".
std::string NormaliseColourText(const std::string& text) { return ColourForm(ParseHexColor(text, 0)); }

// Compared in upper case against the hex forms in kNamedColours, so "ff8000" gives the Preferences
// text for Orange. An unnamed colour keeps its text as given, only upper-cased.
std::string ColourName(const std::string& colourText) {
  const std::string upper = UpperCase(colourText);
  for (const auto& named : kNamedColours)
    if (upper == named[1]) return GetLanguageText("Preferences", named[0]);
  return GetLanguageText("Preferences", "Color") + " #" + upper;
}

// Both sides are masked to their low three bytes, so higher bits and the letter case of entries do
// not affect the match.
bool ColourListHolds(const std::string& list, uint32_t packedRgb) {
  for (const std::string& entry : SplitPreferenceList(list))
    if ((ParseHexColor(entry, 0) & 0xFFFFFF) == (packedRgb & 0xFFFFFF)) return true;
  return false;
}

std::string FontFamilyForSetting(const std::string& chooserFamily) {
  std::string name = chooserFamily;
  // Families offered by several foundries carry " [Foundry]"; the renderer knows the bare family.
  if (!name.empty() && name.back() == ']') {
    // A name that is only a bracket part, with " [" at position 0, is left whole because open must
    // be above 0.
    const size_t open = name.rfind(" [");
    if (open != std::string::npos && open > 0) name.erase(open);
  }
  // Commas are removed because font lists are stored comma-separated and split by
  // SplitPreferenceList, where a comma would break the name in two.
  std::erase(name, ',');
  return name;
}

// Only weight 700 counts as bold, so 600 or 800 give 0. The sums 0, 256, 512 and 768 are the
// kFontStyle item indices times 256.
int FontStyleValue(int weight, bool italic) { return (weight == 700 ? 256 : 0) + (italic ? 512 : 0); }

// Bold Italic (768) is item 3; a value outside that set, such as 100, gives -1.
int FontStyleItem(int styleValue) {
  for (int item = 0; item < static_cast<int>(std::size(kFontStyle)); ++item)
    if (item * 256 == styleValue) return item;
  return -1;
}

// Entries are trimmed but compared with case, so "arial" does not match "Arial".
bool FontListHolds(const std::string& list, const std::string& name) {
  const std::vector<std::string> entries = SplitPreferenceList(list);
  return std::find(entries.begin(), entries.end(), name) != entries.end();
}

// Nameless themes are removed first. A stable sort by case-folded file name then keeps themes that
// fold equal in their input order. The cut to kMaxListedThemes comes last, so the alphabetically
// first names are the ones kept.
std::vector<ThemeChoice> ThemeListItems(std::vector<ThemeChoice> themes) {
  std::erase_if(themes, [](const ThemeChoice& t) { return t.displayName.empty(); });
  std::stable_sort(themes.begin(), themes.end(), [](const ThemeChoice& a, const ThemeChoice& b) {
    return FoldCase(a.fileName) < FoldCase(b.fileName);
  });
  if (themes.size() > kMaxListedThemes) themes.resize(kMaxListedThemes);
  return themes;
}

// Matches file names exactly and with case; a stored theme missing from the list selects the first
// item.
int ThemeSelection(const std::vector<ThemeChoice>& items, const std::string& uiTheme) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].fileName == uiTheme) return static_cast<int>(i);
  return 0;
}

// The Auto item is not part of the result; DepthSelection and DepthFromSelection add it as index
// 0.
std::vector<std::string> DepthItems(const std::string& depths) { return SplitPreferenceList(depths); }

// Compares the decimal text of the stored depth with each item, so with items "8" and "24" a
// stored 24 selects 2 and a stored 16 gives -1.
int DepthSelection(const std::vector<std::string>& depthItems, int stored) {
  if (stored == 0) return 0;
  const std::string text = std::to_string(stored);
  for (size_t i = 0; i < depthItems.size(); ++i)
    if (depthItems[i] == text) return static_cast<int>(i) + 1;
  return -1;
}

// With items "8" and "24", selection 2 stores 24; 0, negatives and indices past the list store 0.
int DepthFromSelection(const std::vector<std::string>& depthItems, int selection) {
  if (selection <= 0 || selection > static_cast<int>(depthItems.size())) return 0;
  return NumericFieldValue(depthItems[static_cast<size_t>(selection) - 1]);
}

// C++ % keeps the dividend's sign, so a negative remainder is moved up by 60 to round down: 125
// gives 120 and -61 gives -120.
int32_t DateToMinute(int32_t date) {
  int32_t seconds = date % 60;
  if (seconds < 0) seconds += 60;
  return date - seconds;
}

// Gamma is compared exactly with 1.0f, so any value not exactly 1 counts as an adjustment; this is
// the derivation listed for Do Image Color Correction among the unexposed settings.
bool NeedsColorCorrection(int brightness, int contrast, float gamma, bool invert) {
  return brightness != 0 || contrast != 0 || gamma != 1.0f || invert;
}
