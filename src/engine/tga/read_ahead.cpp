#include "engine/tga/read_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

struct ReadAhead::Shared {
  std::FILE* stream = nullptr;
  // A read of this stream may never return: a pipe, a terminal, a socket.
  bool mayBlock = false;
  std::unique_ptr<uint8_t[]> ring;
  size_t size = 0;

  std::mutex mutex;
  std::condition_variable changed;
  uint64_t written = 0;  // bytes put into the ring since the start
  uint64_t taken = 0;    // bytes taken out of it
  bool reading = false;
  bool ended = false;
  bool failed = false;
  bool stopped = false;

  // One read into `out`: what the stream has now, up to `count`. A stream with
  // a descriptor is read with read(2), so that a thread left in it holds no
  // stdio lock at exit.
  ssize_t ReadOnce(uint8_t* out, size_t count) const {
    const int fd = fileno(stream);
    if (fd < 0) {
      const size_t n = std::fread(out, 1, count, stream);
      return n == 0 && std::ferror(stream) ? -1 : static_cast<ssize_t>(n);
    }
    for (;;) {
      const ssize_t n = ::read(fd, out, count);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  void Run() {
    // Reads wait for a quarter of the ring to be free, so that a slow taker
    // is not answered with many small reads.
    const size_t least = std::max<size_t>(1, size / 4);
    for (;;) {
      size_t at = 0, room = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopped || size - (written - taken) >= least; });
        if (stopped) return;
        at = static_cast<size_t>(written % size);
        room = std::min(size - static_cast<size_t>(written - taken), size - at);
        reading = true;
      }
      const ssize_t n = ReadOnce(ring.get() + at, room);
      std::lock_guard lock(mutex);
      reading = false;
      if (n > 0) written += static_cast<uint64_t>(n);
      if (n <= 0) (n < 0 ? failed : ended) = true;
      changed.notify_all();
      if (n <= 0) return;
    }
  }
};

ReadAhead::ReadAhead(std::FILE* stream, size_t ringBytes) : shared_(std::make_shared<Shared>()) {
  shared_->stream = stream;
  shared_->size = std::max<size_t>(ringBytes, 1);
  struct stat st {};
  const int fd = fileno(stream);
  shared_->mayBlock = fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  bool leave = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    leave = shared_->reading && shared_->mayBlock;
    shared_->changed.notify_all();
  }
  if (leave) {
    // It holds its own share of the state and reads nothing more once its
    // read returns.
    thread_.detach();
  } else {
    thread_.join();
  }
}

size_t ReadAhead::Read(uint8_t* out, size_t count, bool& error) {
  Shared& s = *shared_;
  size_t done = 0;
  std::unique_lock lock(s.mutex);
  if (!thread_.joinable()) {
    s.ring.reset(new uint8_t[s.size]);
    thread_ = std::thread([shared = shared_] { shared->Run(); });
  }
  while (done < count) {
    s.changed.wait(lock, [&s] { return s.written > s.taken || s.ended || s.failed; });
    if (s.written == s.taken) {
      error = s.failed;
      break;
    }
    const size_t at = static_cast<size_t>(s.taken % s.size);
    const size_t n = std::min({count - done, static_cast<size_t>(s.written - s.taken), s.size - at});
    // The writer never touches bytes not yet taken, so they are copied unlocked.
    lock.unlock();
    std::memcpy(out + done, s.ring.get() + at, n);
    lock.lock();
    s.taken += n;
    done += n;
    s.changed.notify_all();
  }
  return done;
}
