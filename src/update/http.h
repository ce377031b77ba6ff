// A minimal HTTP/1.0 client: one GET, the first three characters of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The parts of a URL that a request needs.
struct UrlParts {
  std::string host;
  std::string path;  // always begins with "/"; the query is not part of it
  int port = 80;
};

// Splits `url`: the host follows "://" (and a user part ending in "@" that
// comes before the first "/"), up to ":", "/" or "?"; the port is the decimal
// number after ":" (80 when none is named); the path is "/" and what follows the
// first "/" behind the host, up to "?" or "#". False for an empty host, a
// port outside 1..65535, or a blank or control character in host or path.
bool SplitUrl(std::string_view url, UrlParts& parts);

// The request lines, each ending in CR LF, and the empty line that ends them.
std::string HttpRequestText(const UrlParts& parts, const std::string& agent);

// The agent sent when the caller names none.
inline constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)";
// At most this much of the answer is read.
inline constexpr size_t kReceiveBufferSize = 2048;
// The connection attempt, and separately the whole receive, end after this long.
inline constexpr int64_t kHttpLimitMs = 10000;

// The body of a received answer: the answer is read up to its first zero byte,
// the body is the text between the first "\r\n\r\n" and the next one (or the
// end); no "\r\n\r\n" gives the empty text. Blanks (U+0020) are trimmed from
// both ends and the first three characters kept.
std::string ResponseBody(std::string_view received);

// Fetches `url` with one HTTP/1.0 GET and returns ResponseBody of at most
// kReceiveBufferSize bytes of the answer; the empty text on any failure. Blocks
// the calling thread for at most about twice kHttpLimitMs plus name resolution:
// a peer that trickles bytes without end is cut off when the limit passes.
std::string HttpGet(const std::string& url, const std::string& agent);
