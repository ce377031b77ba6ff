/*
 * Carries a path opened from the desktop from a second start of the program to the window that is
 * already open, and checks it on the window's side. A second start calls HandOverAll, which keeps
 * calling HandOverToWindow. HandOverToWindow escapes the path with HandOverLine and sends it to
 * the socket that WindowSocketPath names. The window passes each line it receives to
 * AnswerHandOver, which unescapes it with HandOverPath and checks it with OpenableInput. The
 * window's reply is only ever kTaken or kRefused.
 */
#include "app/desktop_open.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/formats.h"
#include "core/product.h"
#include "engine/run/input_set.h"
#include "platform/local_socket.h"
#include "platform/platform.h"

namespace {

constexpr const char* kTaken = "ok";
constexpr const char* kRefused = "refused";
// The window answers from its event loop; a busy one (a progress dialog is
// modal) still answers within this.
constexpr int64_t kAnswerTimeoutMs = 5000;

}  // namespace

// Each escaped byte becomes three characters, for example a newline becomes "%0A" and "%" becomes
// "%25". The line can therefore be at most three times the path's length, which is why
// kMaxHandedLine is 3 * kMaxHandedPath.
std::string HandOverLine(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%') {
      line += '%';
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

bool HandOverPath(const std::string& line, std::string& path) {
  path.clear();
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) return false;  // only ever sent escaped
    if (line[i] != '%') {
      path += line[i];
      continue;
    }
    // A "%" needs two hex digits after it, so index i + 2 must still fall inside the line.
    if (i + 2 >= line.size()) return false;
    const int high = hex(line[i + 1]), low = hex(line[i + 2]);
    // Only upper-case digits are accepted, since HandOverLine writes no others, and "%00" is
    // refused because a path cannot hold NUL.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string OpenableInputFile(const std::string& path) {
  if (path.empty()) return {};
  std::string absolute = path;
  if (absolute[0] != '/') {
    const std::string current = platform::CurrentFolder();
    if (current.empty()) return {};
    absolute = current + absolute;
  }
  // A size of zero or less rejects an empty file as well as a path that cannot be read as a file.
  if (!HasAcceptedInputExtension(absolute) || platform::FileSize(absolute) <= 0) return {};
  return absolute;
}

std::string OpenableInput(const std::string& path) {
  if (path.empty()) return {};
  if (platform::IsFolder(path)) {
    if (path[0] == '/') return path;
    const std::string current = platform::CurrentFolder();
    return current.empty() ? std::string() : current + path;
  }
  return OpenableInputFile(path);
}

std::string WindowSocketPath(std::string& error) {
  const std::string folder = platform::UserRuntimeFolder(kShortName, error);
  if (folder.empty()) return {};
  return folder + "/" + TitleText() + ".socket";
}

HandOverResult HandOverToWindow(const std::string& file) {
  std::string error;
  const std::string socket = WindowSocketPath(error);
  if (socket.empty()) return HandOverResult::kNoWindow;
  std::string answer;
  if (platform::ExchangeLocalLine(socket, HandOverLine(file), answer, kAnswerTimeoutMs) !=
      platform::LocalExchange::kAnswered)
    return HandOverResult::kNoWindow;
  return answer == kTaken ? HandOverResult::kTaken : HandOverResult::kRefused;
}

HandOverResult HandOverAll(const std::vector<std::string>& inputs, int64_t waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (const std::string& input : inputs) {
    for (;;) {
      const HandOverResult result = HandOverToWindow(input);
      // One refusal stops the whole hand-over, and the remaining inputs are never sent.
      if (result == HandOverResult::kRefused) return result;
      if (result == HandOverResult::kTaken) break;
      // All inputs share one deadline, so a long wait for the first file leaves less time for the
      // rest.
      if (Clock::now() >= deadline) return HandOverResult::kNoWindow;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  return HandOverResult::kTaken;
}

std::string AnswerHandOver(const std::string& line, std::string& file) {
  file.clear();
  std::string path;
  if (line.size() > kMaxHandedLine || !HandOverPath(line, path)) return kRefused;
  if (path.empty() || path.size() > kMaxHandedPath || path[0] != '/') return kRefused;
  // The path is already absolute here, so OpenableInput returns it unchanged only when it names an
  // existing folder or an accepted input file.
  if (OpenableInput(path) != path) return kRefused;
  file = path;
  return kTaken;
}
