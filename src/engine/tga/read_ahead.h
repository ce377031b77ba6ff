// A stream (a pipe) read on a thread of its own, ahead of the one who takes
// its bytes: the taker's thread then spends its time on pixels, and the system
// calls of a pipe run beside it on another core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

class ReadAhead {
 public:
  // Reads `stream` from where it stands into a ring of `ringBytes`. Nothing
  // is read before the first Read.
  explicit ReadAhead(std::FILE* stream, size_t ringBytes = size_t{4} << 20);
  // Never waits on a read that may not return (a pipe whose writer stalls):
  // such a thread is left to end on its own, owning what it touches.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Copies up to `count` bytes, waiting for them to come; what has come is
  // handed over as it comes. Fewer only at the stream's end, or on an error,
  // which sets `error`.
  size_t Read(uint8_t* out, size_t count, bool& error);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
