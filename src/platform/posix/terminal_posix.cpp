// The machine's size, the status line on a terminal's standard error, and the
// stop requested by an interruption of a run of many files.
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace platform {

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

int UsableProcessorCount() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  if (const int quota = ProcessorQuota(); quota > 0) count = std::min(count, quota);
  return count;
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int ErrorTerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

namespace {

std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string gStatus;  // guarded by ConsoleMutex

void EraseStatusLocked() {
  if (gStatus.empty()) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void DrawStatusLocked() {
  if (gStatus.empty()) return;
  std::fputs(gStatus.c_str(), stderr);
  std::fflush(stderr);
}

std::atomic<bool> gGraceful{false};
std::atomic<bool> gStopRequested{false};
std::atomic<int> gDepth{0};  // runs under way that asked for graceful stops
struct sigaction gPrevious[2];
constexpr int kStopSignals[2] = {SIGINT, SIGTERM};

extern "C" void RequestStop(int signal) {
  // Later signals find the handlers that were there before: a second one ends
  // the process as it would have.
  for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  gStopRequested.store(true);
  (void)signal;
}

}  // namespace

void WriteConsoleLine(std::FILE* stream, const std::string& line) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  EraseStatusLocked();
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  DrawStatusLocked();
}

void ShowStatusLine(const std::string& text) {
  if (!ErrorIsTerminal()) return;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  EraseStatusLocked();
  gStatus = text;
  DrawStatusLocked();
}

void BeginGracefulStop() {
  // A run inside a longer one (the first run of a watch) keeps the outer
  // one's handlers and whatever stop was asked already.
  if (gDepth.fetch_add(1) > 0) return;
  gStopRequested.store(false);
  struct sigaction action{};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 2; ++i) {
    sigaction(kStopSignals[i], nullptr, &gPrevious[i]);
    // A signal the process was started with ignored stays ignored.
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &action, nullptr);
  }
  gGraceful.store(true);
}

void EndGracefulStop() {
  if (gDepth.load() == 0 || gDepth.fetch_sub(1) > 1) return;
  if (!gGraceful.exchange(false)) return;
  for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

bool StopRequested() { return gStopRequested.load(); }

}  // namespace platform
