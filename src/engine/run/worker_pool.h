// Several files converted at once, with the names, counters and lines of one
// worker taking them in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "engine/run/run.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Caps the memory of the files in flight. A worker asks for its file's planned
// peak before the file starts, and waits while the files in flight and its own
// would pass the budget or what the memory limit leaves (read afresh at every
// look, for neighbours in the group come and go), unless nothing else is in
// flight or `mayPass` says its file must not wait. A file that needs more than
// the limit leaves even alone is refused instead of being left to the kernel.
class MemoryBudget {
 public:
  using LimitReader = std::function<platform::MemoryLimit()>;
  MemoryBudget(uint64_t bytes, LimitReader readLimit) : budget_(bytes), readLimit_(std::move(readLimit)) {}
  // True once `bytes` are granted; false, with `refusal`, for a file too large
  // for the limit.
  bool Acquire(uint64_t bytes, const std::function<bool()>& mayPass, std::string& refusal);
  void Release(uint64_t bytes);
  // What the run itself holds (its claims, its walk, its files in line): charged
  // against the budget beside the files in flight.
  void SetOwnBytes(uint64_t bytes);
  // Lets waiting workers look at `mayPass` again.
  void Wake();
  uint64_t inFlight() const;

 private:
  const uint64_t budget_;
  const LimitReader readLimit_;
  uint64_t inFlight_ = 0;
  uint64_t own_ = 0;
  uint64_t usedWhenIdle_ = 0;  // the group's usage before the files in flight began
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

// The budget of a run: a quarter of the machine's memory, between 256 MiB and
// 1 GiB. A memory limit is watched besides, file by file.
uint64_t DefaultMemoryBudget();

// Number of workers for `files` files when `requested` were asked for (0: one
// per processor this process may use: its affinity and CPU quota); at least 1, at most kMaxJobs and never more than files.
inline constexpr int kMaxJobs = 32;
int WorkerCount(int requested, size_t files);

// The conversion worker for any number of files: run.jobs workers decode,
// transform and encode in parallel, each image into a temporary file; the files
// are then named and committed strictly in input order, so `%n%`, `%rnd%`, the
// debug lines, the counters and the progress record are those of one worker.
// When the watermark shows `%n%` or `%rnd%`, or they shape the output folder, a
// file waits for its turn before that step. Each output name (normalised) is
// claimed by the first file of the run, in input order, that wants it, before
// the file is converted or judged up to date; a later file wanting it fails. Keep Subfolders creates the
// relative subfolders below the output folder as needed.
// With Skip Up To Date and a mask that names files alike in every run, a file
// whose output exists, is a whole JPEG and is not older is skipped: counted in
// progress.skippedCount, neither converted nor failed, and given no %n%.
void RunWorkerPool(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug);
