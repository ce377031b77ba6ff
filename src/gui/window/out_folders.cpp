/*
 * Keeps the recent output folders as one tab-separated string in the settings. OutFolderEntry cuts
 * out field i and trims its blanks, SameOutFolder compares two entries by a CRC-32 of their
 * upper-cased text, and RememberOutFolder rebuilds the whole string with the new folder first.
 */
#include "gui/window/out_folders.h"

#include <zlib.h>

#include "settings/textcase.h"

namespace gui {
namespace {

uint32_t Fingerprint(const std::string& text) {
  const std::string upper = UpperCase(text);
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(upper.data()), static_cast<uInt>(upper.size())));
}

}  // namespace

std::string OutFolderEntry(const std::string& history, int i) {
  if (i < 0) return {};
  size_t start = 0;
  for (int field = 0; field < i; ++field) {
    // Each pass moves past one tab, so asking for entry 3 of "a\tb" runs out on the second pass
    // and gives an empty string.
    start = history.find('\t', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  size_t end = history.find('\t', start);
  if (end == std::string::npos) end = history.size();
  while (start < end && history[start] == ' ') ++start;
  while (end > start && history[end - 1] == ' ') --end;
  return history.substr(start, end - start);
}

bool SameOutFolder(const std::string& a, const std::string& b) { return Fingerprint(a) == Fingerprint(b); }

bool RememberOutFolder(ConversionSettings& s, const std::string& folder) {
  if (folder.empty()) return false;
  const int limit = s.outFoldersNumber;
  std::string history = folder;
  int kept = 1;
  for (int i = 0; i < limit; ++i) {
    const std::string entry = OutFolderEntry(s.recentOutFolders, i);
    // Empty fields, earlier mentions of folder and anything past the limit are skipped. Because
    // kept starts at 1, a limit of 3 gives folder plus at most two older entries, and a limit of 0
    // or less gives folder alone.
    if (entry.empty() || kept > limit - 1 || SameOutFolder(entry, folder)) continue;
    history += '\t' + entry;
    ++kept;
  }
  s.recentOutFolders = history;
  return true;
}

}  // namespace gui
