#include "app/folder_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/product.h"
#include "engine/run/worker.h"
#include "engine/run/worker_pool.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// "[#######.......]  12/100  0:03  left 0:21", cut to the terminal's width.
std::string ProgressBar(int done, int total, double elapsed, int width) {
  std::string tail = "  " + std::to_string(done) + "/" + std::to_string(total) + "  " + Duration(elapsed);
  if (done > 0 && done < total) tail += "  left " + Duration(elapsed / done * (total - done));
  const int barWidth = std::max(10, std::min(40, width - 3 - static_cast<int>(tail.size())));
  const int filled = total > 0 ? barWidth * done / total : 0;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), '.') + "]" + tail;
  // One line only: a wrapped bar could not be redrawn in place.
  if (static_cast<int>(line.size()) >= width) line.resize(static_cast<size_t>(std::max(width - 1, 0)));
  return line;
}

}  // namespace

void RunFolderConversion(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug,
                         bool quiet) {
  const int total = static_cast<int>(run.inputFiles.size());
  if (debug) {
    const int workers = WorkerCount(run.jobs, run.inputFiles.size());
    const platform::MemoryLimit limit = platform::ProcessMemoryLimit();
    std::string line = std::string(kShortName) + ": " + std::to_string(workers) +
                       (workers == 1 ? " worker" : " workers") + ", memory budget " +
                       std::to_string(DefaultMemoryBudget() >> 20) + " MiB";
    if (limit.limitBytes) line += ", the memory limit leaves " + std::to_string(limit.roomBytes() >> 20) + " MiB";
    platform::WriteErrorLine(line);
  }
  const bool bar = !quiet && total > 1 && platform::ErrorIsTerminal();
  const Clock::time_point start = Clock::now();
  platform::BeginGracefulStop();
  bool stopAsked = false;
  std::mutex endMutex;
  std::condition_variable endSignal;
  bool ended = false;
  std::thread worker([&] {
    ConversionWorker(run, s, progress, debug);
    std::lock_guard<std::mutex> lock(endMutex);
    ended = true;
    endSignal.notify_all();
  });
  size_t reported = 0;
  for (bool running = true; running;) {
    {
      std::unique_lock<std::mutex> lock(endMutex);
      running = !endSignal.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; });
    }
    if (!stopAsked && platform::StopRequested()) {
      stopAsked = true;
      std::lock_guard<std::mutex> lock(progress.progressMutex);
      progress.keepRunning = false;
    }
    int done;
    std::vector<ConversionProgress::Failure> failures;
    {
      std::lock_guard<std::mutex> lock(progress.progressMutex);
      done = progress.finishedCount;
      failures.assign(progress.failures.begin() + static_cast<long>(reported), progress.failures.end());
      reported = progress.failures.size();
    }
    for (const auto& f : failures) platform::WriteErrorLine(std::string(kShortName) + ": " + f.inputPath + ": " + f.reason);
    if (bar) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      platform::ShowStatusLine(ProgressBar(done, total, elapsed, platform::ErrorTerminalWidth()));
    }
  }
  worker.join();
  platform::EndGracefulStop();
  if (bar) {
    // The last state is shown once, however short the run, before the totals.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    platform::ShowStatusLine(ProgressBar(progress.finishedCount, total, elapsed, platform::ErrorTerminalWidth()));
    platform::ShowStatusLine("");
  }
  for (size_t i = reported; i < progress.failures.size(); ++i)
    platform::WriteErrorLine(std::string(kShortName) + ": " + progress.failures[i].inputPath + ": " +
                             progress.failures[i].reason);
  const int notStarted = total - progress.finishedCount;
  if (stopAsked && notStarted > 0)
    platform::WriteErrorLine(std::string(kShortName) + ": stopped on request; " + std::to_string(notStarted) +
                             (notStarted == 1 ? " file was" : " files were") + " not converted");
}
