// A local (Unix domain) socket client: one line to a process of this user that
// listens at a path, and its one-line answer. Every wait is bounded.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class LocalExchange {
  kAnswered,    // `answer` holds the line that came back, without its line end
  kNoListener,  // nothing listens at the path (missing, stale or not a socket)
  kNoAnswer,    // connected, but the line could not be sent or no full answer came in time
};

// Connects to the socket at `path`, sends `line` and "\n", and reads one line
// of answer of at most `maxAnswer` bytes, all within `timeoutMs`.
LocalExchange ExchangeLocalLine(const std::string& path, const std::string& line, std::string& answer,
                                int64_t timeoutMs, size_t maxAnswer = 256);

}  // namespace platform
