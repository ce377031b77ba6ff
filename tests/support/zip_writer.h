// Builds ZIP archives in memory for tests of the theme package reader.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// A ZIP archive of `entries`, deflated unless `stored`; empty when libarchive fails.
inline std::string MakeZip(const std::vector<ZipEntry>& entries, bool stored = false) {
  size_t room = 1024 * 1024;
  for (const ZipEntry& e : entries) room += e.bytes.size() + 1024;
  std::vector<char> buffer(room);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, stored ? "zip:compression=store" : "zip:compression=deflate");
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the archive
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
    archive_write_free(a);
    return {};
  }
  for (const ZipEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    archive_write_header(a, entry);
    if (!e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

}  // namespace testing_support
