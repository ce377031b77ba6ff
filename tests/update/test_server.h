// A one-connection HTTP server on 127.0.0.1 for the update check's tests: it
// records the request it receives and then answers in one of a few ways.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

class TestHttpServer {
 public:
  enum class Manner {
    kAnswerAndClose,  // sends the answer, then closes
    kAnswerAndHold,   // sends the answer, then keeps the connection open
    kSilent,          // accepts and sends nothing until the client leaves
    kTrickle,         // sends the answer one byte at a time, every 50 ms, again and again
    kRefuse,          // the port is taken but nobody listens: the connection is refused
  };

  explicit TestHttpServer(Manner manner, std::string answer = {}) : manner_(manner), answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (manner_ == Manner::kRefuse) return;
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request as received, once the server has served it.
  std::string request() {
    if (thread_.joinable() && manner_ == Manner::kAnswerAndClose) thread_.join();
    return request_;
  }

 private:
  // Waits for `events`; false when the test is ending or 30 s passed.
  bool Ready(int fd, short events) {
    for (int i = 0; i < 600 && !stop_; ++i) {
      pollfd p{fd, events, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    if (!Ready(fd_, POLLIN)) return;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    char piece[512];
    while (request_.find("\r\n\r\n") == std::string::npos && Ready(client, POLLIN)) {
      const ssize_t got = recv(client, piece, sizeof piece, 0);
      if (got <= 0) break;
      request_.append(piece, static_cast<size_t>(got));
    }
    switch (manner_) {
      case Manner::kAnswerAndClose:
        send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        break;
      case Manner::kAnswerAndHold:
        send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        WaitForClientToLeave(client);
        break;
      case Manner::kSilent:
        WaitForClientToLeave(client);
        break;
      case Manner::kTrickle:
        for (size_t i = 0; !stop_; ++i) {
          if (send(client, &answer_[i % answer_.size()], 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
      case Manner::kRefuse:
        break;
    }
    close(client);
  }

  void WaitForClientToLeave(int client) {
    char piece[64];
    while (Ready(client, POLLIN) && recv(client, piece, sizeof piece, 0) > 0) {
    }
  }

  Manner manner_;
  std::string answer_;
  std::string request_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
