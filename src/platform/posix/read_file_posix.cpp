/*
 * Reads a whole file up to a byte cap, or just its first and last bytes, accepting only regular
 * files. Both open the path without blocking, so a FIFO at the path fails the regular-file check
 * instead of stalling.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/read_file.h"

namespace platform {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

// bytes is cleared first. A file over maxBytes fails and leaves a partial read in bytes.
bool ReadWholeFile(const std::string& path, int64_t maxBytes, std::string& bytes) {
  bytes.clear();
  // Opened without waiting: a FIFO put where a settings file belongs would
  // otherwise hold the start until something writes to it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "rb"));
  // Before fdopen succeeds the descriptor still needs its own close; after it, FileCloser closes
  // it with the stream.
  if (!file) return close(fd), false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    bytes.append(buffer, n);
    if (static_cast<int64_t>(bytes.size()) > maxBytes) return false;
  }
  return !std::ferror(file.get());
}

bool ReadFileEnds(const std::string& path, size_t count, std::string& head, std::string& tail) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  // The file must hold at least twice count, so head and tail never overlap: a count of 4 needs 8
  // bytes.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(2 * count);
  head.assign(count, '\0');
  tail.assign(count, '\0');
  ok = ok && pread(fd, head.data(), count, 0) == static_cast<ssize_t>(count) &&
       pread(fd, tail.data(), count, st.st_size - static_cast<off_t>(count)) == static_cast<ssize_t>(count);
  close(fd);
  return ok;
}

}  // namespace platform
