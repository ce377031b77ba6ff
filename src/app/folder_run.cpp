#include "app/folder_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/product.h"
#include "engine/run/input_walk.h"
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

// "[#######.......]  12/100  0:03  left 0:21", cut to the terminal's width; a
// total not yet known (the walk goes on) shows as "12/…".
std::string ProgressBar(int done, int total, double elapsed, int width) {
  std::string tail = "  " + std::to_string(done) + "/" + (total >= 0 ? std::to_string(total) : "\u2026") + "  " +
                     Duration(elapsed);
  if (done > 0 && done < total) tail += "  left " + Duration(elapsed / done * (total - done));
  const int barWidth = std::max(10, std::min(40, width - 3 - static_cast<int>(tail.size())));
  const int filled = total > 0 ? barWidth * done / total : 0;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), '.') + "]" + tail;
  // One line only: a wrapped bar could not be redrawn in place.
  if (static_cast<int>(line.size()) >= width) line.resize(static_cast<size_t>(std::max(width - 1, 0)));
  return line;
}

void WriteDebugSizing(const ConversionRun& run) {
  const int workers = WorkerCount(run.jobs, run.inputWalk ? SIZE_MAX : run.inputFiles.size());
  const platform::MemoryLimit limit = platform::ProcessMemoryLimit();
  std::string line = std::string(kShortName) + ": " + std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
                     ", memory budget " + std::to_string(DefaultMemoryBudget() >> 20) + " MiB";
  if (limit.limitBytes) line += ", the memory limit leaves " + std::to_string(limit.roomBytes() >> 20) + " MiB";
  platform::WriteErrorLine(line);
}

// Tells what the worker has met since the last look: folders left out (an
// error of the run, told even under -q) and files that failed. What was told
// is let go, so that a long run holds nothing per file.
struct Reporter {
  int foldersLeftOut = 0;

  void Drain(ConversionProgress& progress) {
    std::vector<ConversionProgress::Failure> failures;
    std::vector<std::string> leftOut;
    {
      std::lock_guard<std::mutex> lock(progress.progressMutex);
      failures.swap(progress.failures);
      leftOut.swap(progress.leftOut);
    }
    for (const std::string& folder : leftOut)
      platform::WriteErrorLine(std::string(kShortName) + ": " + folder + ": cannot be read, its files are left out");
    foldersLeftOut += static_cast<int>(leftOut.size());
    for (const auto& f : failures) platform::WriteErrorLine(std::string(kShortName) + ": " + f.inputPath + ": " + f.reason);
  }
};

// A walk stopped early is only counted to its end, so that the totals say how
// many files were not converted.
void CountTheRest(ConversionRun& run, ConversionProgress& progress) {
  if (!run.inputWalk || progress.totalCount >= 0) return;
  std::string path, relativeSubfolder;
  while (run.inputWalk->Next(path, relativeSubfolder)) {
  }
  progress.totalCount = static_cast<int32_t>(run.inputWalk->taken());
  for (std::string& folder : run.inputWalk->TakeUnreadable()) progress.leftOut.push_back(std::move(folder));
}

}  // namespace

int RunFolderConversion(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug,
                        bool quiet) {
  if (debug) WriteDebugSizing(run);
  // A walked folder is counted as it is read.
  const bool bar = !quiet && (run.inputWalk || run.inputFiles.size() > 1) && platform::ErrorIsTerminal();
  const Clock::time_point start = Clock::now();
  const auto showBar = [&] {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int done, total;
    {
      std::lock_guard<std::mutex> lock(progress.progressMutex);
      done = progress.finishedCount;
      total = progress.totalCount;
    }
    platform::ShowStatusLine(ProgressBar(done, total, elapsed, platform::ErrorTerminalWidth()));
  };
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
  Reporter reporter;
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
    reporter.Drain(progress);
    if (bar) showBar();
  }
  worker.join();
  platform::EndGracefulStop();
  if (bar) {
    // The last state is shown once, however short the run, before the totals.
    showBar();
    platform::ShowStatusLine("");
  }
  CountTheRest(run, progress);
  reporter.Drain(progress);
  const int notStarted = progress.totalCount - progress.finishedCount;
  if (stopAsked && notStarted > 0)
    platform::WriteErrorLine(std::string(kShortName) + ": stopped on request; " + std::to_string(notStarted) +
                             (notStarted == 1 ? " file was" : " files were") + " not converted");
  return reporter.foldersLeftOut;
}
