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

std::string OpenableInputFile(const std::string& path) {
  if (path.empty()) return {};
  std::string absolute = path;
  if (absolute[0] != '/') {
    const std::string current = platform::CurrentFolder();
    if (current.empty()) return {};
    absolute = current + absolute;
  }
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
  if (platform::ExchangeLocalLine(socket, file, answer, kAnswerTimeoutMs) != platform::LocalExchange::kAnswered)
    return HandOverResult::kNoWindow;
  return answer == kTaken ? HandOverResult::kTaken : HandOverResult::kRefused;
}

HandOverResult HandOverAll(const std::vector<std::string>& inputs, int64_t waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (const std::string& input : inputs) {
    for (;;) {
      const HandOverResult result = HandOverToWindow(input);
      if (result == HandOverResult::kRefused) return result;
      if (result == HandOverResult::kTaken) break;
      if (Clock::now() >= deadline) return HandOverResult::kNoWindow;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  return HandOverResult::kTaken;
}

std::string AnswerHandOver(const std::string& line, std::string& file) {
  file.clear();
  if (line.empty() || line.size() > kMaxHandedPath || line[0] != '/') return kRefused;
  if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return kRefused;
  if (OpenableInput(line) != line) return kRefused;
  file = line;
  return kTaken;
}
