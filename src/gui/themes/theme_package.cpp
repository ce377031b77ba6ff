#include "gui/themes/theme_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>

#include "platform/platform.h"
#include "platform/read_file.h"

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Unpacks the current entry into `out`, counting every byte against the
// bounds as it arrives: the sizes in a ZIP header are the sender's word only.
bool ReadEntryData(archive* a, std::string& out, int64_t& unpackedTotal) {
  char buffer[65536];
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n < 0) return false;  // damaged data, a bad checksum, encryption
    if (n == 0) return true;
    unpackedTotal += n;
    if (static_cast<int64_t>(out.size()) + n > kThemeEntryMaxBytes || unpackedTotal > kThemeUnpackedMaxBytes)
      return false;
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool ReadAll(archive* a, ThemePackage& package) {
  int64_t unpackedTotal = 0;
  for (int count = 0;; ++count) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
    if (count >= kThemeMaxEntries) return false;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kThemeEntryMaxBytes) return false;

    std::string data;
    // Every entry is read through, so that damage anywhere refuses the package.
    if (!ReadEntryData(a, data, unpackedTotal)) return false;
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG || data.empty()) continue;
    package.entries.emplace(name, std::move(data));
  }
}

}  // namespace

bool ReadThemePackage(std::string_view bytes, ThemePackage& package) {
  package = {};
  if (bytes.empty() || static_cast<int64_t>(bytes.size()) > kThemePackageMaxBytes) return false;
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return false;
  // ZIP alone, read through its central directory: no other container, no
  // outer compression filter, and an archive without its directory (cut
  // short) is refused instead of read as far as it goes.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return false;
  if (!ReadAll(a.get(), package)) {
    package = {};
    return false;
  }
  return true;
}

bool ReadThemePackageFile(const std::string& path, ThemePackage& package) {
  package = {};
  const int64_t size = platform::FileSize(path);
  if (size <= 0 || size > kThemePackageMaxBytes) return false;
  std::string bytes;
  if (!platform::ReadWholeFile(path, kThemePackageMaxBytes, bytes)) return false;
  return ReadThemePackage(bytes, package);
}

bool ReadThemePackageEntryFile(const std::string& path, const std::string& name, std::string& bytes) {
  bytes.clear();
  const int64_t size = platform::FileSize(path);
  if (size <= 0 || size > kThemePackageMaxBytes) return false;
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return false;
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK) return false;
  int64_t unpackedTotal = 0;
  // The end is looked for before the count, as the whole read does: an archive of
  // exactly kThemeMaxEntries entries is within the bounds.
  for (int count = 0;; ++count) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) return true;  // a sound archive without the entry
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
    if (count >= kThemeMaxEntries) return false;
    const char* entryName = archive_entry_pathname(entry);
    if (entryName == nullptr || name != entryName || archive_entry_filetype(entry) != AE_IFREG) continue;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kThemeEntryMaxBytes) return false;
    if (!ReadEntryData(a.get(), bytes, unpackedTotal)) {
      bytes.clear();
      return false;
    }
    return true;
  }
}

const std::string* ThemePackageEntry(const ThemePackage& package, const std::string& name) {
  const auto it = package.entries.find(name);
  return it == package.entries.end() ? nullptr : &it->second;
}
