// Reading theme.cfg, the text file of a theme package that names the theme
// and the pictures it supplies. Free of Qt, so that it can be fuzzed alone.
#pragma once

#include <string>
#include <string_view>

// The value of `key` in `section` of theme.cfg text (UTF-8, as DecodeIniText
// gives it). The section header "[section]" is found anywhere in the text and
// ends at the next "["; the key is the first line inside it that begins with
// `key` (so `Name` also matches a line "NameColor=..."). Both are matched
// without regard to ASCII letter case. The value is what stands between the
// line's first "=" and the next one, without tabs, line breaks, or blanks at
// either end. Empty when the section or the key is missing.
std::string ThemeConfigValue(std::string_view text, std::string_view section, std::string_view key);

// The archive entry that a theme.cfg value names for pictures of `pixels`
// size: a value containing ".png" (in any letter case) is a file name as it
// is; any other value is a base name, completed as base_PIXELS.png.
std::string ThemePictureFile(std::string_view value, int pixels);

// Only this much of theme.cfg is read to find a theme's display name.
inline constexpr size_t kThemeNameScanBytes = 255;

// The display name in the raw bytes of theme.cfg: Name of section Theme,
// read from at most the first kThemeNameScanBytes bytes, up to the first
// zero byte, decoded as the INI files are.
std::string ThemeDisplayName(std::string_view themeCfgBytes);
