// Growable bytes in an anonymous mapping of their own.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace platform {

// Unmaps the pages through clear(), so a PageBytes owns its mapping from the first growing Write
// until it is destroyed, cleared or moved from.
PageBytes::~PageBytes() { clear(); }

// The source is left with no mapping and zero sizes, so its own destructor unmaps nothing that now
// belongs here.
PageBytes::PageBytes(PageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      position_(std::exchange(other.position_, 0)) {}

PageBytes& PageBytes::operator=(PageBytes&& other) noexcept {
  // Without this check a self-move would unmap its own pages in clear() and then take back the
  // zeroed fields.
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

void PageBytes::clear() {
  // capacity_ is the mapped length, which is what munmap must be given, not size_.
  if (data_) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

bool PageBytes::Write(const void* bytes, size_t count) {
  // Refuses a write whose end would wrap past SIZE_MAX, before any position is computed.
  if (count > SIZE_MAX - position_) return false;
  const size_t end = position_ + count;
  if (end > capacity_) {
    // Doubling keeps the number of moves small; the kernel moves pages, not bytes.
    const size_t want = std::max<size_t>({end, capacity_ * 2, size_t{1} << 20});
    // Example: with 1 MiB mapped, a write ending at 1.5 MiB asks for max(1.5, 2, 1) = 2 MiB.
    // mremap may move the pages, so data_ is taken from its result.
    void* grown = data_ ? mremap(data_, capacity_, want, MREMAP_MAYMOVE)
                        : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = want;
  }
  // A seek past the end leaves zeros between, as a file would.
  if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
  std::memcpy(data_ + position_, bytes, count);
  position_ = end;
  // A write after a seek back inside the data overwrites bytes without shrinking size_.
  size_ = std::max(size_, end);
  return true;
}

// With a tap, the stream has no seek callback, and each chunk goes to the tap only after it is
// stored. Without one, the cookie is this object itself, so it must outlive the FILE.
std::FILE* PageBytes::OpenWriter(Tap tap) {
  cookie_io_functions_t io{};
  if (tap) {
    struct Tapped {
      PageBytes* bytes;
      Tap tap;
    };
    io.write = [](void* cookie, const char* bytes, size_t count) -> ssize_t {
      auto& t = *static_cast<Tapped*>(cookie);
      if (!t.bytes->Write(bytes, count)) return -1;
      t.tap(reinterpret_cast<const uint8_t*>(bytes), count);
      return static_cast<ssize_t>(count);
    };
    io.close = [](void* cookie) {
      delete static_cast<Tapped*>(cookie);
      return 0;
    };
    auto* cookie = new Tapped{this, std::move(tap)};
    std::FILE* file = fopencookie(cookie, "w", io);
    // The close callback never runs for a stream that failed to open, so the cookie is freed here.
    if (!file) delete cookie;
    return file;
  }
  io.write = [](void* cookie, const char* bytes, size_t count) -> ssize_t {
    return static_cast<PageBytes*>(cookie)->Write(bytes, count) ? static_cast<ssize_t>(count) : -1;
  };
  io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    PageBytes& self = *static_cast<PageBytes*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(self.position_)
                                                                     : static_cast<off64_t>(self.size_);
    // Example: size_ 100 with SEEK_END and offset -150 gives -150 < -100, so the seek fails and
    // the position stays.
    if (*offset < -base) return -1;
    // The position may pass size_; the next Write zero-fills the gap.
    self.position_ = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(self.position_);
    return 0;
  };
  return fopencookie(this, "w", io);
}

}  // namespace platform
