/*
 * Parses written byte sizes: a run of decimal digits, then an optional unit that is upper-cased
 * and matched against kUnits, with the result kept at or below 2^62.
 */
#include "settings/byte_size.h"

#include <cctype>

#include "settings/settings.h"

namespace {

struct Unit {
  const char* name;  // upper case
  uint64_t bytes;
};

// The empty name lets a bare number count as bytes.
constexpr Unit kUnits[] = {
    {"", 1}, {"B", 1}, {"K", 1000}, {"KB", 1000}, {"M", 1000000}, {"MB", 1000000}, {"KIB", 1024}, {"MIB", 1048576},
};

// Only blanks and tabs are trimmed; an all-blank text gives an empty string, which fails at the
// digit check.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool ParseByteSize(const std::string& text, uint64_t& bytes) {
  const std::string t = Trimmed(text);
  size_t i = 0;
  uint64_t number = 0;
  constexpr uint64_t kLargest = uint64_t{1} << 62;
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
    number = number * 10 + static_cast<uint64_t>(t[i] - '0');
    if (number > kLargest) return false;
  }
  if (i == 0) return false;
  // For example "2 MiB" gives the digits 2 and the unit "MIB", so 2 × 1048576 = 2097152 bytes.
  std::string unit = Trimmed(t.substr(i));
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Unit& u : kUnits) {
    if (unit != u.name) continue;
    // Dividing the limit instead of multiplying keeps the product at or below 2^62.
    if (number > kLargest / u.bytes) return false;
    bytes = number * u.bytes;
    return true;
  }
  return false;
}

// A text of "0" and one that is not a size both give 0.
uint64_t JpegByteLimit(const ConversionSettings& s) {
  uint64_t bytes = 0;
  return ParseByteSize(s.jpgMaxSize, bytes) ? bytes : 0;
}
