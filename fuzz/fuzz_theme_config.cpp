// theme.cfg reading. Input layout: section name, NUL, key name, NUL, then the
// raw bytes of a theme.cfg; missing parts are empty.
//
// Besides the sanitizers, it checks what holds for any input: a value holds no
// tab, line break or "=", has no blank at either end, and is found only when the
// text holds the section header; a picture file name always names a PNG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/themes/theme_config.h"
#include "settings/ini.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_theme_config: %s\n", what);
  std::abort();
}

std::string_view NextPart(std::string_view& rest) {
  const size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view section = NextPart(rest);
  const std::string_view key = NextPart(rest);
  const std::string text = DecodeIniText(rest);

  const std::string value = ThemeConfigValue(text, section, key);
  Require(value.find_first_of("\t\r\n=") == std::string::npos, "value holds a tab, line break or '='");
  Require(value.empty() || (value.front() != ' ' && value.back() != ' '), "value keeps a blank at an end");
  if (!value.empty())
    Require(Lower(text).find(Lower("[" + std::string(section) + "]")) != std::string::npos,
            "value found without its section header");

  for (int pixels : {16, 24, 32, 48, 64})
    Require(Lower(ThemePictureFile(value, pixels)).find(".png") != std::string::npos, "picture file is no PNG");

  // The name scan on the same bytes, and the standard lookups the program makes.
  const std::string name = ThemeDisplayName(rest);
  Require(name.find_first_of("\t\r\n=") == std::string::npos, "display name holds a tab, line break or '='");
  for (const char* s : {"Theme", "Buttons", "Icons"})
    for (const char* k : {"Name", "Convert", "Add", "About"}) ThemeConfigValue(text, s, k);
  return 0;
}
