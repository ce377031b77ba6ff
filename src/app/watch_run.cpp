#include "app/watch_run.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/product.h"
#include "engine/run/input_set.h"
#include "engine/run/naming.h"
#include "engine/run/worker_pool.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace {

// How long one look for events may wait: the longest a stop request waits.
constexpr int kLookMs = 100;

void ReportFailures(ConversionProgress& progress, size_t& reported) {
  std::vector<ConversionProgress::Failure> failures;
  {
    std::lock_guard<std::mutex> lock(progress.progressMutex);
    failures.assign(progress.failures.begin() + static_cast<long>(reported), progress.failures.end());
    reported = progress.failures.size();
  }
  for (const auto& f : failures) platform::WriteErrorLine(std::string(kShortName) + ": " + f.inputPath + ": " + f.reason);
}

// Whether the file's output is a whole JPEG written after the file last
// changed: a close seen while the first run converted it, or a second event
// for the same write. Strictly newer only: a rewrite within the clock's tick
// of the last conversion is converted again.
bool AlreadyConverted(const ConversionRun& run, const ConversionSettings& s, const std::string& path) {
  if (!MaskNamesAlike(s) || MaskNeedsImage(s)) return false;
  ConversionRun probe;
  probe.inputPath = path;
  probe.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
  probe.outputFolder = run.outputFolder;
  probe.outputExtension = run.outputExtension;
  const std::string output = OutputFilePath(probe, s);
  if (output == path || !platform::FileIsUpToDate(output, path) || platform::FileIsUpToDate(path, output)) return false;
  std::string head, tail;
  return platform::ReadFileEnds(output, 2, head, tail) && head == "\xFF\xD8" && tail == "\xFF\xD9";
}

// Converts `files` as one folder run does, stopping the start of new files on
// a stop request.
void ConvertBatch(ConversionRun& run, const ConversionSettings& s, const std::vector<std::string>& files, bool debug,
                  bool quiet) {
  if (AddInputList(run, files) == 0) return;
  ConversionProgress progress;
  if (!quiet) progress.onConverted = ShowConverted;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    RunWorkerPool(run, s, progress, debug);
    ended.store(true);
  });
  size_t reported = 0;
  while (!ended.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (platform::StopRequested() && progress.keepRunning.load()) {
      std::lock_guard<std::mutex> lock(progress.progressMutex);
      progress.keepRunning = false;
    }
    ReportFailures(progress, reported);
  }
  worker.join();
  ReportFailures(progress, reported);
  const int notStarted = static_cast<int>(run.inputFiles.size()) - progress.finishedCount;
  if (notStarted > 0)
    platform::WriteErrorLine(std::string(kShortName) + ": stopped on request; " + std::to_string(notStarted) +
                             (notStarted == 1 ? " file was" : " files were") + " not converted");
  run.inputFiles.clear();
  run.inputOrder.clear();
}

}  // namespace

void ShowConverted(const std::string& input, const std::string& output) {
  platform::WriteLine("Converted: " + input + " -> " + output);
}

bool BeginFolderWatch(FolderWatch& watch, const std::string& root, double pollSeconds, bool quiet) {
  platform::BeginGracefulStop();
  std::string note;
  const bool started = StartFolderWatch(watch, root, WatchOptions{pollSeconds}, note);
  if (!started) {
    platform::EndGracefulStop();
    platform::WriteErrorLine(std::string(kShortName) + ": " + note);
  } else if (!quiet && !note.empty()) {
    platform::WriteErrorLine(std::string(kShortName) + ": " + note);
  }
  return started;
}

void KeepFolderConverted(FolderWatch& watch, ConversionRun& run, const ConversionSettings& s,
                         const std::function<bool(const std::string&)>& belongs, bool debug, bool quiet) {
  // The first run's list is not needed again.
  run.inputFiles.clear();
  run.inputOrder.clear();
  // A file is converted when it changed after its output was written; the
  // skip of --update was the first run's.
  ConversionSettings each = s;
  each.skipUpToDate = false;
  if (!quiet && !platform::StopRequested()) platform::WriteLine("Watching: " + watch.root);
  std::vector<std::string> ready;
  while (!platform::StopRequested()) {
    ready.clear();
    CollectReadyFiles(watch, kLookMs, ready);
    if (!watch.note.empty()) {
      platform::WriteErrorLine(std::string(kShortName) + ": " + watch.note);
      watch.note.clear();
    }
    std::erase_if(ready, [&](const std::string& path) { return !belongs(path) || AlreadyConverted(run, s, path); });
    if (!ready.empty()) ConvertBatch(run, each, ready, debug, quiet);
  }
  platform::EndGracefulStop();
}
