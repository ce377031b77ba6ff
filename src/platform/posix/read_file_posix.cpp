#include <cstdio>
#include <memory>

#include "platform/read_file.h"

namespace platform {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool ReadWholeFile(const std::string& path, int64_t maxBytes, std::string& bytes) {
  bytes.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    bytes.append(buffer, n);
    if (static_cast<int64_t>(bytes.size()) > maxBytes) return false;
  }
  return !std::ferror(file.get());
}

}  // namespace platform
