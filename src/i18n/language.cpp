/*
 * Holds the interface texts. A built-in list of key and text pairs, split by _GROUP_ markers and
 * ended by _END_, is loaded into upper-cased arrays sorted within each group, then overridden from
 * an INI language file. GetLanguageText upper-cases the group and key it is given, tries the last
 * group used before searching all groups, and scans from the first key sharing the wanted key's
 * first character. A missing group, a missing key, or a key that starts above character 255 gives
 * kNoStringError.
 */
#include "i18n/language.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/ini.h"
#include "settings/textcase.h"

namespace {

// Entries of a group may stand in any order here: loading sorts them.
// clang-format off
constexpr LanguagePair kPairs[] = {
    {"_GROUP_", "Menu"},
    {"File", "File"},
    {"New", "New"},
    {"Open", "Open..."},
    {"Save As", "Save As..."},
    {"Select Input File", "Add Input File..."},
    {"Select Input Files", "Add Input Files..."},
    {"Select Input Folder", "Add Input Folder..."},
    {"Delete Input Files", "Delete Files From the List"},
    {"Select Output Folder", "Select Output Folder..."},
    {"Output Format Options", "Options..."},
    {"Import Input Files", "Import Files..."},
    {"Export Input Files", "Export Files..."},
    {"Exit", "Exit"},
    {"Edit", "Edit"},
    {"Copy", "Copy"},
    {"Delete", "Delete"},
    {"Select All", "Select All"},
    {"Converter", "Converter"},
    {"Convert", "Convert"},
    {"Preview", "Preview"},
    {"Custom Converter", "Find a File Converter..."},
    {"Preferences", "Preferences..."},
    {"Help", "Help"},
    {"Manual", "User Manual..."},
    {"Send Feedback", "Send Feedback"},
    {"Visit Homepage", "Visit the Program's Homepage"},
    {"Check For New Version", "Check For a New Version"},
    {"About", "About..."},

    {"_GROUP_", "General"},
    {"Input File", "Input File:"},
    {"Input Files", "Input Files:"},
    {"Filename", "Filename"},
    {"Output Folder", "Output Folder:"},
    {"Output Format", "Output Format:"},
    {"Convert", "Convert"},
    {"Ready", "Ready"},
    {"Preparing", "Preparing..."},
    {"Importing", "Importing..."},
    {"Converting", "Converting..."},

    {"_GROUP_", "Preview"},
    {"Fit", "Fit"},
    {"Actual Size", "100 %"},
    {"Original", "Original"},
    {"Original Tip", "Click to show the input as decoded, or hold to show it while held"},
    {"Bits", "%s1% bit"},
    {"Bytes", "%s1% bytes"},
    {"Quality", "quality %s1%"},
    {"Encoding", "encoding..."},
    {"Rendering", "Rendering..."},

    {"_GROUP_", "Msg"},
    {"Error", "Error"},
    {"Warning", "Warning"},
    {"Insufficient memory", "Insufficient Memory"},
    {"Unable to open file", "Unable to open the file: %s1%!"},
    {"Unable to save file", "Unable to save the file: %s1%!"},
    {"Empty input files", "No input file(s) found. Please, add valid file(s) and try again!"},
    {"Empty input folder", "The input folder's field is empty. Please, check the existed input folder and try again!"},
    {"Invalid input folder", "The following input folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the input path and try again!"},
    {"Empty output folder", "The output folder's field is empty. Please, select existed output folder and try again!"},
    {"Invalid output folder", "The following output folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the output path and try again!"},
    {"Invalid width", "Invalid resize width value!"},
    {"Invalid height", "Invalid resize height value!"},
    {"Invalid conversion type", "Invalid conversion type!"},
    {"Invalid watermark font", "Unable to load selected font for a watermark: %s1%"},
    {"Empty watermark image", "Selected watermark image is invalid/empty!"},
    {"Invalid watermark image", "Unable to load selected file as a watermark image: %s1%"},
    {"Import complete", "Import complete, new files added: %s1%"},
    {"Import is not complete", "Import stopped"},
    {"Export complete", "Export complete, entries saved: %s1%"},
    {"Export is not complete", "Export stopped"},
    {"Conversion complete", "Conversion complete"},
    {"Conversion is not complete", "Conversion stopped"},
    {"Progress", "(%s1%/%s2%)"},
    {"Files converted", "Files converted: %s1% of %s2%"},
    {"Files skipped", "Files skipped (up to date): %s1%"},
    {"New Update", "New Update"},
    {"New Update Text", "A new version of Varnello TGA to JPG is available! Are you ready to download it right now?"},
    {"No Update", "No Update"},
    {"No Update Text", "There is no update of Varnello TGA to JPG yet. You're using the most recent version."},
    {"Check for Updates", "Check for Updates"},
    {"Ask check for updates", "Do you want to check for updates?"},
    {"Reset to Defaults", "Reset to Defaults"},
    {"Ask reset to defaults", "Are you sure you want to reset all your settings to the default values?"},
    {"Internet connection problems", "Internet connection problems!"},
    {"Ask overwrite file", "The file already exist. Do you want to overwrite it?"},
    {"Clean recent files", "Clean Recent Files"},
    {"Ask clean recent files", "Do you want to clean the recent files list?"},
    {"Ask continue to find", "No matches of %s1% found!\r\n\r\nDo you want to search from the start of the list?"},
    {"Ask break import", "Do you want to break the import?"},
    {"Ask break export", "Do you want to break the export?"},
    {"Ask break conversion", "Do you want to break the conversion?"},
    {"Empty extensions", "Please, fill all required fields and try again!"},

    {"_GROUP_", "Dialog"},
    {"Select Input Files", "Select Input Files"},
    {"Select Input Folder", "Select Input Folder"},
    {"Select Output Folder", "Select Output Folder"},
    {"Import Input Files", "Import Input Files From A List"},
    {"Export Input Files", "Export Input Files"},
    {"Select Watermark Image", "Select Watermark Image"},
    {"All Supported Files", "All Supported Files"},
    {"Text Files", "Text Files"},
    {"All Files", "All Files"},
    {"Import Progress", "Importing"},
    {"Export Progress", "Exporting"},
    {"Convert Progress", "Converting"},
    {"OK", "OK"},
    {"Cancel", "Cancel"},
    {"Help", "Help"},
    {"Defaults", "Defaults"},

    {"_GROUP_", "Preferences"},
    {"Title", "Preferences..."},
    {"None", "None"},
    {"Auto", "Auto"},
    {"General", "General"},
    {"Language", "Language:"},
    {"Check for Updates", "Check for Updates:"},
    {"Every day", "Every day"},
    {"Every week", "Every week"},
    {"Every month", "Every month"},
    {"Every 3 months", "Every 3 months"},
    {"Every 6 months", "Every 6 months"},
    {"Never", "Never"},
    {"Save window position", "Save Window's Coords:"},
    {"Interface", "Interface"},
    {"UI Theme", "Theme:"},
    {"UI Size", "Icon Size:"},
    {"Small", "Small"},
    {"Medium", "Medium"},
    {"Large", "Large"},
    {"Extra Large", "Extra Large"},
    {"Huge", "Huge"},
    {"Input", "Input"},
    {"Input Format", "Input Format:"},
    {"Header Size", "Header Size:"},
    {"Bytes", "bytes"},
    {"Load As", "Load As:"},
    {"RGB8", "RGB 8-bit"},
    {"RGB16", "RGB 16-bit"},
    {"RGB24", "RGB 24-bit"},
    {"RGB48HS", "RGB 48-bit (HS)"},
    {"RGB48", "RGB 48-bit"},
    {"BGRA", "BGR 32-bit"},
    {"RGBA", "RGB 32-bit"},
    {"Frame Loading", "Frame Loading:"},
    {"All Frames", "All"},
    {"First Frame", "First"},
    {"Middle Frame", "Middle"},
    {"Last Frame", "Last"},
    {"Random Frame", "Random"},
    {"Tone Mapping", "HDR Tone Mapping:"},
    {"Linear", "Linear"},
    {"Adaptive Logarithmic", "Adaptive Logarithmic"},
    {"DR Reduction", "DR Reduction"},
    {"Gradient Domain", "Gradient Domain"},
    {"Output", "Output"},
    {"Output Format", "Output Format:"},
    {"Bits Per Pixel", "Bits Per Pixel:"},
    {"Compression", "Compression:"},
    {"RLE", "RLE"},
    {"ZIP", "ZIP"},
    {"PIZ", "PIZ Wavelet"},
    {"PXR24", "PXR24"},
    {"B44", "B44"},
    {"ZLIB1", "ZLib Level 1"},
    {"ZLIB6", "ZLib Level 6"},
    {"ZLIB9", "ZLib Level 9"},
    {"CCITTFAX3", "CCITT Group 3 Fax"},
    {"CCITTFAX4", "CCITT Group 4 Fax"},
    {"PACKBITS", "PackBits"},
    {"DEFLATE", "Deflate (ZLib)"},
    {"ADOBEDEFLATE", "Adobe Deflate"},
    {"LZW", "LZW"},
    {"JPEG", "JPEG"},
    {"LOGLUV", "LogLuv"},
    {"Color Table", "Color Table:"},
    {"Exact", "Exact"},
    {"Color Model", "Color Model:"},
    {"RGB", "RGB"},
    {"CMYK", "CMYK"},
    {"LAB", "LAB"},
    {"Image Quality", "Image Quality:"},
    {"Chroma Subsampling", "Chroma Subsampling:"},
    {"Largest File Size", "Largest file size:"},
    {"KB", "KB"},
    {"MB", "MB"},
    {"KiB", "KiB"},
    {"MiB", "MiB"},
    {"Low", "Low"},
    {"Medium", "Medium"},
    {"High", "High"},
    {"Save As", "Save As:"},
    {"Baseline Standard", "Baseline Standard"},
    {"Baseline Simple", "Baseline Simple"},
    {"Baseline Optimized", "Baseline Optimized"},
    {"Progressive", "Progressive"},
    {"Interlaced", "Interlaced:"},
    {"Transform", "Transform"},
    {"Image Rotation", "Image Rotation:"},
    {"Rotation Type", "Rotation Type:"},
    {"Simple Rotation", "Simple"},
    {"Advanced Rotation", "Advanced"},
    {"Rotation Angle", "Rotation Angle:"},
    {"Background Color", "Background Color:"},
    {"Image Resize", "Image Resize:"},
    {"Image Width", "Image Width:"},
    {"Image Height", "Image Height:"},
    {"Pixels", "pixels"},
    {"Percent", "percent"},
    {"Keep Aspect Ratio", "Keep Proportions:"},
    {"Resize Type", "Resize Type:"},
    {"All Images", "All Images"},
    {"Large Images", "Large Images"},
    {"Resize Algorithm", "Resize Algorithm:"},
    {"Box", "Box"},
    {"Bilinear", "Bilinear"},
    {"Bspline", "B-Spline"},
    {"Bicubic", "Bicubic"},
    {"Catmullrom", "Catmull-Rom Spline"},
    {"Lanczos", "Lanczos"},
    {"Image Flip Horizontal", "Flip Horizontal:"},
    {"Image Flip Vertical", "Flip Vertical:"},
    {"Adjustment", "Adjustment"},
    {"Image Brightness", "Image Brightness:"},
    {"Image Contrast", "Image Contrast:"},
    {"Image Gamma", "Gamma Correction:"},
    {"Image Invert", "Invert Image:"},
    {"Image Greyscale", "Greyscale Image:"},
    {"Image Threshold", "Image Threshold:"},
    {"Threshold Level", "Threshold Level:"},
    {"Frame", "Frame"},
    {"Frame Type", "Frame:"},
    {"Frame Solid", "Solid Color"},
    {"Left", "Left:"},
    {"Right", "Right:"},
    {"Top", "Top:"},
    {"Bottom", "Bottom:"},
    {"Left Color", "Left Color:"},
    {"Right Color", "Right Color:"},
    {"Top Color", "Top Color:"},
    {"Bottom Color", "Bottom Color:"},
    {"Watermark", "Watermark"},
    {"Watermark Type", "Watermark:"},
    {"Watermark Text", "Text"},
    {"Watermark Image", "Image"},
    {"Text", "Text:"},
    {"Image", "Image:"},
    {"Font", "Font:"},
    {"Font Size", "Font Size:"},
    {"Points", "points"},
    {"Font Leading", "Font Leading:"},
    {"Font Color", "Font Color:"},
    {"Color", "Color"},
    {"Black", "Black"},
    {"Silver", "Silver"},
    {"Gray", "Gray"},
    {"White", "White"},
    {"Maroon", "Maroon"},
    {"Red", "Red"},
    {"Purple", "Purple"},
    {"Fuchsia", "Fuchsia"},
    {"Green", "Green"},
    {"Lime", "Lime"},
    {"Olive", "Olive"},
    {"Yellow", "Yellow"},
    {"Navy", "Navy"},
    {"Blue", "Blue"},
    {"Teal", "Teal"},
    {"Aqua", "Aqua"},
    {"Orange", "Orange"},
    {"Brown", "Brown"},
    {"Violet", "Violet"},
    {"Font Style", "Font Style:"},
    {"Regular", "Regular"},
    {"Bold", "Bold"},
    {"Italic", "Italic"},
    {"Bold Italic", "Bold Italic"},
    {"Font Effect", "Font Effect:"},
    {"Underline", "Underline"},
    {"Strikeout", "Strikethrough"},
    {"Antialiasing", "Antialiasing:"},
    {"Text Alignment", "Text Alignment:"},
    {"Align Left", "Left"},
    {"Align Center", "Center"},
    {"Align Right", "Right"},
    {"Text Padding", "Text Padding:"},
    {"Text Opacity", "Text Opacity:"},
    {"Background Opacity", "Background Opacity:"},
    {"Opacity", "Opacity:"},
    {"Boundary", "Boundary:"},
    {"Bound Image", "Image"},
    {"Bound Frame", "Frame"},
    {"Position", "Position:"},
    {"Top-Left", "Top-Left"},
    {"Top-Center", "Top-Center"},
    {"Top-Right", "Top-Right"},
    {"Middle-Left", "Middle-Left"},
    {"Middle-Center", "Middle-Center"},
    {"Middle-Right", "Middle-Right"},
    {"Bottom-Left", "Bottom-Left"},
    {"Bottom-Center", "Bottom-Center"},
    {"Bottom-Right", "Bottom-Right"},
    {"X-Offset", "X-Offset:"},
    {"Y-Offset", "Y-Offset:"},
    {"Size", "Size:"},
    {"Fixed", "Fixed"},
    {"Proportional", "Proportional"},
    {"Fit", "Fit"},
    {"Fill", "Fill"},
    {"Scale", "Scale:"},
    {"Advanced", "Advanced"},
    {"Filename Mask", "Filename Mask:"},
    {"File Timestamp", "File Timestamp:"},
    {"Current", "Current"},
    {"Original", "Original"},
    {"Custom", "Custom"},
    {"Custom Timestamp", "Custom Timestamp:"},
    {"Out Folders History", "Output Folders History:"},
    {"Clean On Exit", "Clean on Exit"},
    {"Keep Folders", "Keep Recent"},
    {"Out Folders Number", "Output Folders Number:"},
    {"Keep Subfolders", "Keep Subfolders:"},
    {"Skip Up To Date", "Skip Up To Date:"},
    {"Export", "Export"},
    {"Txt", "TXT"},
    {"Txt Export", "Export to TXT"},
    {"Csv Export", "Export to CSV"},
    {"Csv", "CSV"},
    {"Csv Delimiter", "CSV Delimiter:"},
    {"Privacy", "Privacy"},
    {"Clean Recent Files", "Clean Recent Files List on Exit"},

    {"_GROUP_", "About"},
    {"Title", "About..."},
    {"Version", "Version:"},
    {"Website", "Web:"},
    {"Email", "E-mail:"},

    {"_GROUP_", "Custom-Converter"},
    {"Title", "Find a File Converter"},
    {"From", "From:"},
    {"To", "To:"},
    {"Search", "Search"},

    {"_GROUP_", "Uninstall"},
    {"Title", "Uninstall"},
    {"Uninstall Text", "Full Uninstall - Visit Uninstall Center"},
    {"Next", "Next"},

    {"_END_", ""},
};
// clang-format on

struct LanguageGroup {
  // Upper-cased from the marker's text, so a lookup finds the group whatever case the caller uses.
  std::string name;  // upper-cased
  // Indexes into LanguageTable's keys and texts. A marker followed at once by another marker or by
  // _END_ leaves the group empty, with last below first.
  int first = 0, last = -1;  // inclusive run of entry indexes; last = first - 1 when empty
  // Filled by SortGroup and indexed by FirstCharacterCode, whose result never exceeds 255. 0 means
  // no key starts with that character, since index 0 is the blank slot.
  std::array<int, 256> firstLetter{};  // first entry whose key begins with that character, or 0
};

// Index 0 of all three arrays is unused, so that 0 can mean "none".
struct LanguageTable {
  // Parallel arrays: keys[i] is the upper-cased key of texts[i].
  std::vector<std::string> keys, texts;
  // groups[0] is a placeholder, so a group index of 0 means not found.
  std::vector<LanguageGroup> groups;
};

// Replaced as a whole by each LoadLanguageTable and read by every GetLanguageText.
LanguageTable gTable;
// Survives a rebuild: the group order never changes, so the index keeps its meaning.
// Only a hint, checked against the group's name before use, so relaxed atomic loads
// and stores let the preview's render thread and the GUI thread look texts up at once.
std::atomic<int> gCurrentGroup{0};

// Character code of the first character of a UTF-8 key, or -1 when the key is
// empty or begins with a character above code 255.
int FirstCharacterCode(const std::string& key) {
  if (key.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(key[0]);
  // An ASCII byte is its own code.
  if (b0 < 0x80) return b0;
  // Only two-byte forms led by C2 or C3 encode characters 0x80 to 0xFF, so any other non-ASCII
  // start gives -1. For example, C3 89 gives (0x03 << 6) | 0x09 = 0xC9.
  if ((b0 == 0xC2 || b0 == 0xC3) && key.size() > 1 && (static_cast<unsigned char>(key[1]) & 0xC0) == 0x80)
    return ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(key[1]) & 0x3F);
  return -1;
}

void SortGroup(LanguageTable& table, LanguageGroup& group) {
  // An empty group is left alone; its firstLetter stays all 0, so every lookup in it fails.
  if (group.last < group.first) return;
  // Ordinal order of "KEY" U+0001 "text": by key, a key before every longer key it
  // is a prefix of, equal keys by text.
  std::vector<std::pair<std::string, std::string>> run;
  // Keys and texts are moved out as pairs, so each text stays with its key through the sort.
  for (int i = group.first; i <= group.last; ++i)
    run.emplace_back(std::move(table.keys[i]), std::move(table.texts[i]));
  std::sort(run.begin(), run.end());
  // previous starts at -1, so the first key with a valid code always sets its character's entry.
  int previous = -1;
  for (int i = group.first; i <= group.last; ++i) {
    auto& [key, text] = run[static_cast<size_t>(i - group.first)];
    table.keys[i] = std::move(key);
    table.texts[i] = std::move(text);
    const int code = FirstCharacterCode(table.keys[i]);
    // The sort puts keys with the same first character next to each other, so only the first index
    // of each run is stored. For keys ADVANCED then ALL IMAGES, A gets the index of ADVANCED.
    if (code >= 0 && code != previous) group.firstLetter[static_cast<size_t>(code)] = i;
    previous = code;
  }
}

// Runs after SortGroup, so the file changes texts only, never order or firstLetter. If two keys of
// a group are equal, both take the value FindIniKey returns.
void ApplyLanguageFile(LanguageTable& table, const std::string& path) {
  IniDocument doc;
  // An empty path, or a file ReadIniFile cannot read, leaves every built-in text in place.
  if (path.empty() || !ReadIniFile(path, doc)) return;
  for (size_t g = 1; g < table.groups.size(); ++g) {
    const LanguageGroup& group = table.groups[g];
    if (group.last < group.first) continue;
    const IniGroup* section = FindIniGroup(doc, group.name);
    // A group the file has no section for keeps its built-in texts, as does each key the section
    // lacks.
    if (!section) continue;
    for (int i = group.first; i <= group.last; ++i)
      if (const IniKey* key = FindIniKey(section, table.keys[i])) table.texts[i] = key->value;
  }
}

}  // namespace

// The pairs as written: markers included, unsorted and in their written case.
std::span<const LanguagePair> BuiltInLanguagePairs() { return kPairs; }

// Each call rebuilds the table from kPairs, so a new file replaces every text of the previous
// load, and an empty path restores the built-in texts.
void LoadLanguageTable(const std::string& languageFile) {
  LanguageTable table;
  // The blank first slots come before any pair, so real entries and groups start at index 1.
  table.keys.emplace_back();
  table.texts.emplace_back();
  table.groups.emplace_back();
  for (const LanguagePair& pair : kPairs) {
    // _END_ stops the load; no pair after it is read.
    if (std::strcmp(pair.key, "_END_") == 0) break;
    if (std::strcmp(pair.key, "_GROUP_") == 0) {
      LanguageGroup group;
      group.name = UpperCase(pair.text);
      // A group starts at the next free index, and each entry that follows moves its last up to
      // itself.
      group.first = static_cast<int>(table.keys.size());
      table.groups.push_back(std::move(group));
      continue;
    }
    // Keys are stored upper-cased to match the upper-cased keys GetLanguageText searches for.
    table.keys.push_back(UpperCase(pair.key));
    table.texts.emplace_back(pair.text);
    table.groups.back().last = static_cast<int>(table.keys.size()) - 1;
  }
  for (size_t g = 1; g < table.groups.size(); ++g) {
    LanguageGroup& group = table.groups[g];
    // A group with no entries still has last = -1 from its initializer. It is set to first - 1, so
    // a group starting at 40 gets last 39, and the empty test last < first still holds.
    if (group.last < group.first) group.last = group.first - 1;
    SortGroup(table, group);
  }
  // The table is completed before the language file is applied, so the file's texts never affect
  // sorting.
  ApplyLanguageFile(table, languageFile);
  // gTable changes only here, after the new table is complete. gCurrentGroup keeps its value
  // because every load builds the groups in the same kPairs order.
  gTable = std::move(table);
}

std::string GetLanguageText(const std::string& group, const std::string& key) {
  // Both names are upper-cased as the table's are, so "msg" and "Msg" find the same group.
  const std::string wantedGroup = UpperCase(group);
  const std::string wantedKey = UpperCase(key);
  const auto groupCount = static_cast<int>(gTable.groups.size());
  // The group used last is tried first. It is only a hint: a stale or out-of-range index, or one
  // whose name differs, falls back to the full search.
  int groupIndex = gCurrentGroup.load(std::memory_order_relaxed);
  if (groupIndex <= 0 || groupIndex >= groupCount || gTable.groups[groupIndex].name != wantedGroup) {
    groupIndex = 0;
    for (int g = 1; g < groupCount; ++g)
      if (gTable.groups[g].name == wantedGroup) {
        groupIndex = g;
        break;
      }
    // The result is stored even when it is 0, so after a lookup in a missing group the next lookup
    // searches again.
    gCurrentGroup.store(groupIndex, std::memory_order_relaxed);
  }
  // An unknown group gives kNoStringError rather than an empty string.
  if (groupIndex == 0) return kNoStringError;
  const LanguageGroup& current = gTable.groups[groupIndex];
  const int code = FirstCharacterCode(wantedKey);
  // A key that is empty, or starts above character 255, has no firstLetter slot and so is never
  // found.
  if (code < 0) return kNoStringError;
  // The run is sorted, so the scan from the first key with this letter can stop
  // at the first key above the wanted one.
  for (int i = current.firstLetter[static_cast<size_t>(code)]; i > 0 && i <= current.last; ++i) {
    // std::string::compare orders the keys as std::sort did, so order < 0 means the wanted key
    // sorts before keys[i] and cannot appear later in the run.
    const int order = wantedKey.compare(gTable.keys[i]);
    // With equal keys, such as the two MEDIUM entries of the Preferences group, the first in
    // sorted order is returned; equal keys were sorted by text.
    if (order == 0) return gTable.texts[i];
    if (order < 0) break;
  }
  // Also reached when the scan runs past the group's last key without a match.
  return kNoStringError;
}
