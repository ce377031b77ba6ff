// Reading theme packages: ZIP archives of theme.cfg and PNG pictures that come
// from outside the program. Free of Qt, so that it can be fuzzed alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Bounds for outside input. A theme holds a few dozen small pictures; an
// archive beyond these is refused whole rather than unpacked into memory.
inline constexpr int64_t kThemePackageMaxBytes = 32 * 1024 * 1024;   // the archive file
inline constexpr int64_t kThemeEntryMaxBytes = 4 * 1024 * 1024;      // one entry, unpacked
inline constexpr int64_t kThemeUnpackedMaxBytes = 32 * 1024 * 1024;  // all entries, unpacked
inline constexpr int kThemeMaxEntries = 4096;

struct ThemePackage {
  // Entry name exactly as stored (letter case counts) -> unpacked bytes.
  // Empty entries and folders are not kept; of two entries with one name, the first.
  std::map<std::string, std::string> entries;
};

// Unpacks a whole ZIP archive held in memory. The archive is checked in full
// before anything is kept: false, with `package` emptied, when the bytes are
// not a ZIP archive, an entry is damaged, cut short, encrypted or fails its
// checksum, or any bound above is crossed, whatever sizes the archive claims.
bool ReadThemePackage(std::string_view bytes, ThemePackage& package);

// Reads the archive file at `path` as ReadThemePackage does; false also when
// the file is missing, empty, a folder, unreadable or beyond kThemePackageMaxBytes.
bool ReadThemePackageFile(const std::string& path, ThemePackage& package);

// Reads only the entry `name` of the archive file at `path`, without unpacking
// the others: what a listing of packages needs. `bytes` stays empty when the
// archive holds no such regular entry. False when the file is not a readable
// ZIP archive within kThemePackageMaxBytes or bounds, or the entry is damaged
// or beyond kThemeEntryMaxBytes. A package that
// passes here may still be refused whole by ReadThemePackageFile.
bool ReadThemePackageEntryFile(const std::string& path, const std::string& name, std::string& bytes);

// The entry's bytes, or nullptr when the package holds no such entry.
const std::string* ThemePackageEntry(const ThemePackage& package, const std::string& name);
