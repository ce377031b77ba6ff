/*
 * Implements ExchangeLocalLine over a non-blocking Unix stream socket. It connects (retrying while
 * the listener's queue is full), sends the line, then reads until a line end. One deadline,
 * computed once, bounds every step together.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/local_socket.h"
#include "platform/tcp.h"

namespace platform {

namespace {

// Closes the socket on each return path.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Waits for `events` until the deadline; false when it passed first or the wait failed.
bool WaitFor(int fd, short events, int64_t deadlineMs) {
  // The remaining time is recomputed after each interrupted poll, so retries never wait past the
  // deadline.
  for (;;) {
    const int64_t left = deadlineMs - SteadyMilliseconds();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

LocalExchange ExchangeLocalLine(const std::string& path, const std::string& line, std::string& answer,
                                int64_t timeoutMs, size_t maxAnswer) {
  answer.clear();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero byte that the zeroed address supplies.
  if (path.empty() || path.size() >= sizeof address.sun_path) return LocalExchange::kNoListener;
  std::memcpy(address.sun_path, path.data(), path.size());

  const int64_t deadline = SteadyMilliseconds() + timeoutMs;
  Descriptor socketFd{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (socketFd.fd < 0) return LocalExchange::kNoListener;
  // A listener whose queue is full answers EAGAIN: try again until the deadline.
  // Any other failure means that nobody listens there.
  while (connect(socketFd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EAGAIN && errno != EINTR) return LocalExchange::kNoListener;
    if (SteadyMilliseconds() >= deadline) return LocalExchange::kNoAnswer;
    // Pauses 10 ms between connection attempts.
    usleep(10000);
  }

  const std::string message = line + "\n";
  for (size_t sent = 0; sent < message.size();) {
    if (!WaitFor(socketFd.fd, POLLOUT, deadline)) return LocalExchange::kNoAnswer;
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE.
    const ssize_t n = send(socketFd.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return LocalExchange::kNoAnswer;
    sent += static_cast<size_t>(n);
  }

  for (;;) {
    if (!WaitFor(socketFd.fd, POLLIN, deadline)) return LocalExchange::kNoAnswer;
    char buffer[256];
    const ssize_t n = recv(socketFd.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // n == 0 means the peer closed before a line end.
    if (n <= 0) return LocalExchange::kNoAnswer;
    answer.append(buffer, static_cast<size_t>(n));
    const size_t end = answer.find('\n');
    if (end != std::string::npos) {
      // Drops the line end and anything read after it.
      answer.resize(end);
      return LocalExchange::kAnswered;
    }
    // Checked only when no line end has come yet, so it bounds what is kept while waiting.
    if (answer.size() > maxAnswer) return LocalExchange::kNoAnswer;
  }
}

}  // namespace platform
