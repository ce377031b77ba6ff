// Theme packages: arbitrary bytes as a ZIP archive, then, when it reads, its
// theme.cfg through the name scan and every picture lookup the program makes.
//
// Besides the sanitizers, it checks what holds for any input: a refused archive
// leaves no entries behind, and no kept entry is empty or beyond the bounds,
// whatever sizes the archive claims.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/theme_config.h"
#include "gui/theme_package.h"
#include "settings/ini.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_theme_package: %s\n", what);
  std::abort();
}

constexpr const char* kNames[] = {"Convert", "New", "Add", "OutFolder", "FavFolder", "Help", "About"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ThemePackage package;
  const bool read = ReadThemePackage(std::string_view(reinterpret_cast<const char*>(data), size), package);
  if (!read) {
    Require(package.entries.empty(), "a refused archive keeps entries");
    return 0;
  }
  int64_t total = 0;
  for (const auto& [name, bytes] : package.entries) {
    Require(!bytes.empty(), "an empty entry is kept");
    Require(static_cast<int64_t>(bytes.size()) <= kThemeEntryMaxBytes, "an entry beyond the bound is kept");
    total += static_cast<int64_t>(bytes.size());
  }
  Require(total <= kThemeUnpackedMaxBytes, "the entries together exceed the bound");

  const std::string* cfg = ThemePackageEntry(package, "theme.cfg");
  if (cfg == nullptr) return 0;
  ThemeDisplayName(*cfg);
  const std::string text = DecodeIniText(*cfg);
  for (const char* section : {"Buttons", "Icons"})
    for (const char* name : kNames) {
      const std::string value = ThemeConfigValue(text, section, name);
      if (!value.empty()) ThemePackageEntry(package, ThemePictureFile(value, 32));
    }
  return 0;
}
