/*
 * Implements the TCP client over non-blocking POSIX sockets: Open resolves the host and hands each
 * address to ConnectOne until one connects, Send and Receive retry on EAGAIN by polling through
 * WaitFor, and Close releases the descriptor. Deadlines are absolute SteadyMilliseconds values, so
 * one deadline computed by the caller bounds a whole sequence of waits.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/tcp.h"

namespace platform {

namespace {

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool WaitFor(int fd, short events, int64_t deadlineMs) {
  for (;;) {
    const int64_t left = deadlineMs - SteadyMilliseconds();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // poll takes an int timeout, so a wait is cut into slices of at most 60000 ms and the loop
    // recomputes what is left; an EINTR also comes back here with the shorter remainder.
    const int ready = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the next call report the fault
  }
}

int ConnectOne(const addrinfo* a, int64_t deadlineMs) {
  // Non-blocking, so that connect returns at once and the caller's deadline, not the system's own
  // connect wait, bounds the attempt.
  const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadlineMs)) {
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT also signals a failed connect; only SO_ERROR tells success from refusal.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

int64_t SteadyMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // For example 12 s and 345678901 ns give 12345.
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TcpConnection::~TcpConnection() { Close(); }

bool TcpConnection::Open(const std::string& host, int port, int64_t deadlineMs) {
  Close();
  if (host.empty() || port <= 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  // All addresses share the one deadline, so a slow first address can leave no time for the rest.
  for (const addrinfo* a = found; a && fd_ < 0; a = a->ai_next) fd_ = ConnectOne(a, deadlineMs);
  freeaddrinfo(found);
  return fd_ >= 0;
}

bool TcpConnection::Send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
    // return of 0 falls to the last branch and fails.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A request is small; a peer that takes none of it for long is not worth waiting for.
      if (!WaitFor(fd_, POLLOUT, SteadyMilliseconds() + 10000)) return false;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return fd_ >= 0;
}

int64_t TcpConnection::Receive(char* into, size_t size, int64_t deadlineMs) {
  if (fd_ < 0) return kTcpFailed;
  for (;;) {
    // Reading before waiting returns data already buffered without a poll; a result of 0 is the
    // peer's close and equals kTcpClosed.
    const ssize_t got = recv(fd_, into, size, 0);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kTcpFailed;
    if (!WaitFor(fd_, POLLIN, deadlineMs)) return kTcpTimedOut;
  }
}

void TcpConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform
