// Feeds arbitrary bytes to the update check's answer parsing, as a received
// answer (at most one receive buffer of it) and as a URL, and checks what the
// parsers promise about their results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/http.h"
#include "update/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string body = ResponseBody(input.substr(0, kReceiveBufferSize));
  if (body.size() > 3) std::abort();
  if (!body.empty() && body.front() == ' ') std::abort();  // trimmed before the cut, so only the front is sure
  if (body.find('\0') != std::string::npos) std::abort();
  const int number = ReadVersionNumber(body);
  if (number < -99 || number > 999) std::abort();  // three characters hold no more
  ReadVersionNumber(std::string(input));

  UrlParts parts;
  if (SplitUrl(input, parts)) {
    if (parts.host.empty() || parts.port < 1 || parts.port > 65535) std::abort();
    if (parts.path.empty() || parts.path.front() != '/') std::abort();
    if (parts.host.find_first_of(":/?#") != std::string::npos) std::abort();
    if (parts.path.find_first_of("?#") != std::string::npos) std::abort();
    const std::string request = HttpRequestText(parts, "");
    if (request.rfind("GET /", 0) != 0 || !request.ends_with("\r\n\r\n")) std::abort();
    size_t lines = 0;
    for (size_t at = request.find('\n'); at != std::string::npos; at = request.find('\n', at + 1)) ++lines;
    if (lines != 6) std::abort();  // five request lines and the empty one: nothing smuggled in
  }
  return 0;
}
