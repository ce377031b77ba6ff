/*
 * Fetches a short reply over plain HTTP. SplitUrl turns the address into host, port and path,
 * HttpRequestText builds a GET request from them, and HttpGet opens the connection, sends the
 * request and collects the reply under a time limit. ResponseBody then cuts the raw reply down to
 * at most three characters of its body. A failure at any step yields an empty string.
 */
#include "update/http.h"

#include "platform/tcp.h"

bool SplitUrl(std::string_view url, UrlParts& parts) {
  parts = UrlParts{};
  const size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const size_t at = rest.find('@');
  // A user part before the host is dropped only when its '@' comes before the first '/', or when
  // there is no '/'.
  if (at != std::string_view::npos && at < rest.find('/')) rest.remove_prefix(at + 1);

  const size_t hostEnd = rest.find_first_of(":/?#");
  parts.host = std::string(rest.substr(0, hostEnd));
  rest = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);

  // Digits are read up to the first non-digit, and passing 65535 fails at once. A ':' with no
  // digits leaves port 0, which the final check rejects.
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    int64_t port = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      port = port * 10 + (rest[digits] - '0');
      if (port > 65535) return false;
      ++digits;
    }
    parts.port = static_cast<int>(port);
    rest.remove_prefix(digits);
  }

  // A query or fragment is never sent, and a "/" inside one starts no path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  parts.path = std::string(1, '/').append(path);
  // A blank or control character would end the request line or start a header of its own.
  auto printable = [](const std::string& text) {
    for (const unsigned char c : text)
      if (c <= ' ' || c == 0x7F) return false;
    return true;
  };
  return !parts.host.empty() && parts.port >= 1 && parts.port <= 65535 && printable(parts.host) &&
         printable(parts.path);
}

std::string HttpRequestText(const UrlParts& parts, const std::string& agent) {
  return "GET " + parts.path + " HTTP/1.0\r\n" +
         "Host: " + parts.host + "\r\n" +
         "Accept: */*\r\n" +
         "User-Agent: " + (agent.empty() ? std::string(kDefaultAgent) : agent) + "\r\n" +
         "Connection: close\r\n" +
         "\r\n";
}

std::string ResponseBody(std::string_view received) {
  received = received.substr(0, received.find('\0'));
  const size_t start = received.find("\r\n\r\n");
  if (start == std::string_view::npos) return {};
  // For a body of "  1.2.3 \r\n", cutting at a later blank line leaves it whole. Trimming spaces
  // leaves "1.2.3 \r\n", and the result is "1.2".
  std::string_view body = received.substr(start + 4);
  body = body.substr(0, body.find("\r\n\r\n"));
  const size_t first = body.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  body = body.substr(first, body.find_last_not_of(' ') - first + 1);
  return std::string(body.substr(0, 3));
}

std::string HttpGet(const std::string& url, const std::string& agent) {
  UrlParts parts;
  if (url.empty() || !SplitUrl(url, parts)) return {};

  platform::TcpConnection connection;
  if (!connection.Open(parts.host, parts.port, platform::SteadyMilliseconds() + kHttpLimitMs)) return {};
  connection.Send(HttpRequestText(parts, agent));  // a refused request shows as no answer

  // One deadline for the whole receive, so that a peer sending a byte now and
  // then cannot hold the caller beyond it.
  const int64_t deadline = platform::SteadyMilliseconds() + kHttpLimitMs;
  std::string received(kReceiveBufferSize, '\0');
  size_t used = 0;
  // Stops when the buffer is full or when Receive returns zero or less. Any reply beyond
  // kReceiveBufferSize bytes is dropped.
  while (used < received.size()) {
    const int64_t got = connection.Receive(received.data() + used, received.size() - used, deadline);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  connection.Close();
  return ResponseBody(std::string_view(received.data(), used));
}
