// A TCP client connection: the one network facility the program uses (the
// update check). Every wait is bounded by a deadline on the monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Milliseconds on a clock that never jumps; only differences mean anything.
int64_t SteadyMilliseconds();

inline constexpr int64_t kTcpClosed = 0;     // the peer closed the connection
inline constexpr int64_t kTcpFailed = -1;    // the connection broke
inline constexpr int64_t kTcpTimedOut = -2;  // the deadline passed first

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves `host` (a name or a dotted address) and connects to `port`,
  // trying each address in turn until one answers or `deadlineMs` passes.
  // Name resolution itself is the system's and is not bounded.
  bool Open(const std::string& host, int port, int64_t deadlineMs);
  // Sends all of `bytes`; false when the connection could not take them.
  bool Send(std::string_view bytes);
  // Waits until data arrives or `deadlineMs` passes, then receives up to
  // `size` bytes: the count, kTcpClosed, kTcpFailed or kTcpTimedOut.
  int64_t Receive(char* into, size_t size, int64_t deadlineMs);
  void Close();
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
