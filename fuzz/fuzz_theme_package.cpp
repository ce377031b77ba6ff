// Theme packages: arbitrary bytes as a ZIP archive file, read whole as a theme is
// loaded and for its theme.cfg alone as the list of themes reads it; then, when it
// reads, its theme.cfg through the name scan and every picture lookup the program
// makes.
//
// Besides the sanitizers, it checks what holds for any input: a refused archive
// leaves no entries behind, and no kept entry is empty or beyond the bounds,
// whatever sizes the archive claims; and a package read whole gives the list
// the same theme.cfg (the list, reading the first of twin entries, may find it
// empty where the whole read keeps the first one with bytes).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/themes/theme_config.h"
#include "gui/themes/theme_package.h"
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
  static const int fd = memfd_create("theme.zip", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  ThemePackage package;
  const bool read = ReadThemePackageFile(path, package);
  std::string listed;
  const bool listRead = ReadThemePackageEntryFile(path, "theme.cfg", listed);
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
  Require(listRead, "the list refuses a package read whole");
  Require(cfg ? listed.empty() || listed == *cfg : listed.empty(), "the list reads another theme.cfg");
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
