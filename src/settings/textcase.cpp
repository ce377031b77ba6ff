#include "settings/textcase.h"

// Only for the function types: the library is opened when first needed.
#include <glib.h>

#include <type_traits>

#include "platform/platform.h"

namespace {

// Names, keys and masks are nearly always ASCII, and loading GLib on every
// start would cost a small conversion more memory than everything else the
// program adds to the bare load-and-save. So GLib is opened the first time a
// text beyond ASCII is mapped. Without it, such text keeps its non-ASCII
// letters as they are.
struct UnicodeCase {
  decltype(&g_utf8_validate) validate;
  decltype(&g_utf8_strup) upper;
  decltype(&g_utf8_strdown) lower;
  decltype(&g_utf8_casefold) fold;
  decltype(&g_free) release;
};

const UnicodeCase* Glib() {
  static const UnicodeCase glib = [] {
    auto find = [](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          platform::SystemLibrarySymbol("libglib-2.0.so.0", name));
    };
    UnicodeCase loaded{};
    find(loaded.validate, "g_utf8_validate");
    find(loaded.upper, "g_utf8_strup");
    find(loaded.lower, "g_utf8_strdown");
    find(loaded.fold, "g_utf8_casefold");
    find(loaded.release, "g_free");
    return loaded;
  }();
  return glib.validate && glib.upper && glib.lower && glib.fold && glib.release ? &glib : nullptr;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The GLib mapping when the text goes beyond ASCII and is valid UTF-8.
using Mapping = decltype(&g_utf8_strup) UnicodeCase::*;

bool MapUnicode(std::string_view text, Mapping mapping, std::string& result) {
  if (IsAscii(text)) return false;
  const UnicodeCase* glib = Glib();
  const auto size = static_cast<gssize>(text.size());
  if (!glib || !glib->validate(text.data(), size, nullptr)) return false;
  gchar* mapped = (glib->*mapping)(text.data(), size);
  result = mapped;
  glib->release(mapped);
  return true;
}

// ASCII letters from..from+25 become to..to+25 where GLib does not map the text.
std::string MapCase(std::string_view text, Mapping mapping, char from, char to) {
  std::string result;
  if (MapUnicode(text, mapping, result)) return result;
  result = text;
  for (char& c : result)
    if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
  return result;
}

}  // namespace

std::string UpperCase(std::string_view text) { return MapCase(text, &UnicodeCase::upper, 'a', 'A'); }
std::string LowerCase(std::string_view text) { return MapCase(text, &UnicodeCase::lower, 'A', 'a'); }
std::string FoldCase(std::string_view text) { return MapCase(text, &UnicodeCase::fold, 'A', 'a'); }

std::string TitleCase(std::string_view text) {
  if (text.empty()) return std::string();
  // One whole character when the text is valid UTF-8, else one byte.
  size_t first = 1;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0xC0) {
    const UnicodeCase* glib = Glib();
    if (glib && glib->validate(text.data(), static_cast<gssize>(text.size()), nullptr))
      first = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  return UpperCase(text.substr(0, first)) + LowerCase(text.substr(first));
}
