#include "gui/themes/theme_config.h"

#include "settings/ini.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of the first occurrence of `needle` at or after `from`, ASCII
// letters compared without regard to case; npos when there is none. Bytes
// beyond ASCII only ever match themselves, so UTF-8 text stays intact.
size_t FindFolded(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && LowerAscii(text[at + i]) == LowerAscii(needle[i])) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ThemeConfigValue(std::string_view text, std::string_view section, std::string_view key) {
  const std::string header = "[" + std::string(section) + "]";
  const size_t start = FindFolded(text, header, 0);
  if (start == std::string_view::npos) return {};
  size_t end = text.find('[', start + header.size());
  if (end == std::string_view::npos) end = text.size();

  const std::string lineStart = "\r\n" + std::string(key);
  const size_t found = FindFolded(text, lineStart, start);
  if (found == std::string_view::npos || found >= end) return {};

  // Theme files end every line in CR LF; a last line without one runs to the end.
  const size_t lineBegin = found + 2;
  size_t lineEnd = text.find("\r\n", lineBegin);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  const std::string_view line = text.substr(lineBegin, lineEnd - lineBegin);

  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view raw = line.substr(equals + 1);
  raw = raw.substr(0, raw.find('='));

  std::string value;
  for (char c : raw)
    if (c != '\t' && c != '\r' && c != '\n') value += c;
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

std::string ThemePictureFile(std::string_view value, int pixels) {
  std::string lower(value);
  for (char& c : lower) c = LowerAscii(c);
  if (lower.find(".png") != std::string::npos) return std::string(value);
  return std::string(value) + "_" + std::to_string(pixels) + ".png";
}

std::string ThemeDisplayName(std::string_view themeCfgBytes) {
  std::string_view head = themeCfgBytes.substr(0, kThemeNameScanBytes);
  head = head.substr(0, head.find('\0'));
  return ThemeConfigValue(DecodeIniText(head), "Theme", "Name");
}
