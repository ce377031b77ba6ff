#include "engine/run/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/product.h"
#include "engine/run/claims.h"
#include "engine/run/input_walk.h"
#include "engine/run/budget.h"
#include "engine/run/naming.h"
#include "engine/stages/overlay_module.h"
#include "engine/run/plan.h"
#include "engine/run/plain_stream.h"
#include "engine/run/prepare.h"
#include "engine/run/worker.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "settings/byte_size.h"

bool MemoryBudget::Acquire(uint64_t bytes, const std::function<bool()>& mayPass, std::string& refusal) {
  constexpr int kMiBShift = 20;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const platform::MemoryLimit limit = readLimit_ ? readLimit_() : platform::MemoryLimit{};
    if (inFlight_ == 0) {
      if (limit.limitBytes != 0 && bytes > limit.roomBytes()) {
        refusal = "needs about " + std::to_string((bytes + (uint64_t{1} << kMiBShift) - 1) >> kMiBShift) +
                  " MiB, the memory limit leaves " + std::to_string(limit.roomBytes() >> kMiBShift) + " MiB";
        return false;
      }
      usedWhenIdle_ = limit.usedBytes;
      break;
    }
    if (mayPass && mayPass()) break;
    // The files in flight may not have reached their peaks yet: they are
    // counted at their plans, above what the group used before they began.
    const uint64_t expected = std::max(limit.usedBytes, usedWhenIdle_ + inFlight_);
    if (own_ + inFlight_ + bytes <= budget_ && (limit.limitBytes == 0 || expected + bytes <= limit.limitBytes)) break;
    // Neighbours free memory without telling: look again soon.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  inFlight_ += bytes;
  return true;
}

void MemoryBudget::Release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_ -= std::min(bytes, inFlight_);
  }
  changed_.notify_all();
}

void MemoryBudget::SetOwnBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_ = bytes;
}

void MemoryBudget::Wake() {
  // Taking the mutex orders this call after any waiter's look at its predicate.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

uint64_t MemoryBudget::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

uint64_t DefaultMemoryBudget() {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  return std::clamp<uint64_t>(platform::PhysicalMemoryBytes() / 4, 256 * kMiB, 1024 * kMiB);
}

int WorkerCount(int requested, size_t files) {
  int count = requested > 0 ? requested : platform::UsableProcessorCount();
  count = std::min(count, kMaxJobs);
  if (files < static_cast<size_t>(count)) count = static_cast<int>(files);
  return std::max(count, 1);
}

namespace {

bool MarkShowsCounters(const ConversionSettings& s) {
  if (s.doWatermark != 1) return false;
  std::string text = s.text;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("%n%") != std::string::npos || text.find("%rnd%") != std::string::npos;
}

// One file of the input set on its way through the pool.
struct FileSlot {
  std::string inputPath;
  std::string relativeSubfolder;
  bool started = false;
  bool done = false;
  bool named = false;      // got as far as naming: a failure shows its path
  bool nameFinal = false;  // named at its turn, in outputPath
  bool skipped = false;    // its output was already up to date
  ConversionRun values;    // this file's own fields, for naming and the timestamp
  std::unique_ptr<platform::PendingFile> temp;  // the encoded image, awaiting its name
};

class Pool {
 public:
  Pool(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug)
      : run_(run),
        s_(s),
        progress_(progress),
        debug_(debug),
        budget_(DefaultMemoryBudget(), [] { return platform::ProcessMemoryLimit(); }) {
    walk_ = run.inputWalk;
    size_t files = run.inputFiles.size();
    if (!run.inputOrder.empty())
      files = static_cast<size_t>(std::count_if(run.inputOrder.begin(), run.inputOrder.end(),
                                                [&run](const std::string& path) { return run.inputFiles.count(path); }));
    if (!walk_) progress.totalCount = static_cast<int32_t>(files);
    // A walk's files are counted only as it meets them.
    jobs_ = WorkerCount(run.jobs, walk_ ? SIZE_MAX : files);
    // Files started but not yet named stay few, and so do their temporaries.
    window_ = static_cast<size_t>(jobs_ + std::min(jobs_, 16));
    markNeedsTurn_ = MarkShowsCounters(s);
    // An earlier output can only be found under a name that every run gives.
    skipUpToDate_ = s.skipUpToDate && MaskNamesAlike(s);
    // A name known from the file alone is claimed as the file starts, in input
    // order; any other when it is committed, in input order too.
    earlyClaims_ = MaskNamesAlike(s) && !MaskNeedsImage(s);
    streams_ = RunStreams(run, s);
    // Small files are made durable in groups, which name them a little later:
    // only where no name or mark counts the files before them, where there is
    // more than one, and not under -d, whose lines show each file as it is named.
    groupSync_ = !debug && MaskNamesAlike(s) && !markNeedsTurn_ && (walk_ || files > 1);
    byteLimit_ = JpegByteLimit(s);
    // One copy of the run-wide fields for the workers to start from.
    std::map<std::string, InputFileEntry> set;
    std::vector<std::string> order;
    set.swap(run.inputFiles);
    order.swap(run.inputOrder);
    base_ = run;
    set.swap(run.inputFiles);
    order.swap(run.inputOrder);
    listed_ = run.inputFiles.begin();
  }

  void Run() {
    std::vector<std::thread> threads;
    for (int i = 1; i < jobs_; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      FlushGroupLocked();
    }
    std::lock_guard<std::mutex> lock(progress_.progressMutex);
    progress_.convertedCount = successes_;
    progress_.finished = true;
  }

 private:
  void Work() {
    ConversionRun job = base_;
    for (;;) {
      size_t index;
      FileSlot* slot;  // stays put while later files join and earlier ones leave
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          if (progress_.held) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
            continue;
          }
          if (!progress_.keepRunning || inputEnded_) return;
          if (next_ < head_ + window_) break;
          // Woken when a file is named; the time-out notices a stop or a hold.
          turn_.wait_for(lock, std::chrono::milliseconds(50));
        }
        std::string path, relativeSubfolder;
        if (!NextInputLocked(path, relativeSubfolder)) {
          inputEnded_ = true;
          return;
        }
        index = next_++;
        slot = &slots_.emplace_back();
        slot->inputPath = std::move(path);
        slot->relativeSubfolder = std::move(relativeSubfolder);
        slot->started = true;
        {
          std::lock_guard<std::mutex> progressLock(progress_.progressMutex);
          progress_.currentIndex = static_cast<int32_t>(index + 1);
          progress_.currentFile = slot->inputPath;
        }
        AnnounceLocked();
        if (earlyClaims_ && !ClaimAtStartLocked(*slot, job)) {
          slot->done = true;
          CommitReadyLocked();
          continue;
        }
        budget_.SetOwnBytes(OwnBytesLocked());
      }
      Convert(index, *slot, job);
      std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
      CommitReadyLocked();
    }
  }

  // The debug line of the file next in line, once it has started: lines come
  // out in input order, each file's three together.
  void AnnounceLocked() {
    if (!debug_ || announced_ != head_ || slots_.empty() || !slots_.front().started) return;
    platform::WriteLine("Processing: " + slots_.front().inputPath);
    announced_ = head_ + 1;
  }

  void WaitForTurn(size_t index, ConversionRun& job) {
    ++turnWaiters_;
    budget_.Wake();
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] { return head_ == index; });
    --turnWaiters_;
    job.randomToken = run_.randomToken;
    job.sequenceNumber = run_.sequenceNumber;
  }

  // Whether the counters decide the folder the file lands in (a mask with "/").
  bool FolderNeedsCounters(ConversionRun& job) const {
    ConversionRun probe = job;
    probe.randomToken = 11111;
    probe.sequenceNumber = 1;
    const std::string first = platform::FolderPart(OutputFilePath(probe, s_));
    probe.randomToken = 22222;
    probe.sequenceNumber = 2;
    return platform::FolderPart(OutputFilePath(probe, s_)) != first;
  }

  // The next file of the run, in input order; false at the end.
  bool NextInputLocked(std::string& path, std::string& relativeSubfolder) {
    if (walk_) {
      const bool found = walk_->Next(path, relativeSubfolder);
      std::vector<std::string> unreadable = walk_->TakeUnreadable();
      std::lock_guard<std::mutex> lock(progress_.progressMutex);
      for (std::string& folder : unreadable) progress_.leftOut.push_back(std::move(folder));
      if (!found) progress_.totalCount = static_cast<int32_t>(walk_->taken());
      return found;
    }
    if (run_.inputOrder.empty()) {
      if (listed_ == run_.inputFiles.end()) return false;
      path = listed_->first;
      relativeSubfolder = listed_->second.relativeSubfolder;
      ++listed_;
      return true;
    }
    while (ordered_ < run_.inputOrder.size()) {
      const auto found = run_.inputFiles.find(run_.inputOrder[ordered_++]);
      if (found == run_.inputFiles.end()) continue;
      path = found->first;
      relativeSubfolder = found->second.relativeSubfolder;
      return true;
    }
    return false;
  }

  // What the run itself holds besides the files' own peaks: its claims, the
  // folders on the walk's way and the files between start and name.
  uint64_t OwnBytesLocked() const {
    return claims_.bytes() + (walk_ ? walk_->bytes() : 0) + slots_.size() * (sizeof(FileSlot) + 512);
  }

  void Convert(size_t index, FileSlot& slot, ConversionRun& job) {
    job.inputPath = slot.inputPath;
    job.relativeSubfolder = slot.relativeSubfolder;
    job.failure.clear();
    job.jpegQuality = s_.jpgQuality;  // until a byte limit chooses this file's
    if (skipUpToDate_ && !MaskNeedsImage(s_) && UpToDate(slot, job)) return;
    FilePlan plan;
    // Opened and checked once; its plan says how it goes and what it holds. A
    // piped input comes open, checked as far as it has arrived.
    PlainStream own;
    PlainStream& stream = job.pipedInput ? *job.pipedInput : own;
    if (NeedsOverlays(s_) && !job.overlays) {
      job.failure = "the overlay module is not loaded";
    } else if (stream.source.check.ok || OpenCheckedTarga(job.inputPath, streams_, stream.source, job.failure)) {
      // The plan measures a text watermark with the run's font, which is not
      // used by two threads at once.
      std::unique_lock<std::mutex> serial;
      if (jobs_ > 1 && s_.doWatermark == 1) serial = std::unique_lock<std::mutex>(markLock_);
      plan = PlanFile(job, s_, stream.source.check);
      serial = {};
      if (debug_)
        platform::WriteErrorLine(std::string(kShortName) + ": " + job.inputPath + ": " +
                                 (plan.streams ? "streamed" : "full path") + ", planned peak " +
                                 std::to_string((plan.peakBytes + (1 << 20) - 1) >> 20) + " MiB");
    }
    // The head of the line must not wait for files that wait for its turn.
    const auto mayPass = [&] { return headIndex_.load() == index && turnWaiters_.load() > 0; };
    if (!job.failure.empty() || !budget_.Acquire(plan.peakBytes, mayPass, job.failure)) {
      job.sourceDepth = 0;
      slot.values = job;
      return;
    }
    bool turnTaken = false;
    const auto takeTurn = [&] {
      WaitForTurn(index, job);
      turnTaken = true;
    };
    Bitmap bitmap;
    StreamStart start = StreamStart::kFullPath;
    if (plan.streams) {
      if (markNeedsTurn_) stream.beforeMark = takeTurn;
      stream.markLock = jobs_ > 1 ? &markLock_ : nullptr;
      start = StartPlainStream(job, s_, stream);
      stream.beforeMark = nullptr;
      stream.markLock = nullptr;
      slot.named = start == StreamStart::kReady;
    }
    if (start == StreamStart::kFullPath) {
      slot.named = ProcessDecodedImage(job, s_, DecodeCheckedSource(stream.source), bitmap,
                                       markNeedsTurn_ ? std::function<void()>(takeTurn) : nullptr,
                                       jobs_ > 1 ? &markLock_ : nullptr);
    }
    // A name that waits for the picture is known only now.
    if (slot.named && skipUpToDate_ && MaskNeedsImage(s_) && UpToDate(slot, job)) {
      bitmap.reset();
      budget_.Release(plan.peakBytes);
      return;
    }
    if (slot.named) {
      if (!turnTaken && FolderNeedsCounters(job)) takeTurn();
      // Counters are digits: the name checked here is the one committed.
      if (std::string why = NameLeavesOutputFolder(ExpandFilenameMask(job, s_)); !why.empty()) {
        job.failure = std::move(why);
        slot.named = false;
      }
    }
    if (slot.named) {
      const std::string path = OutputFilePath(job, s_);
      if (turnTaken) {
        job.outputPath = path;
        slot.nameFinal = true;
      }
      if (!earlyClaims_ && !MakeMirroredFolder(job)) slot.named = false;
      if (slot.named) {
        slot.temp = std::make_unique<platform::PendingFile>();
        slot.temp->SetSyncDeferred(groupSync_);
        const std::string folder = platform::FolderPart(path);
        SweepStaleTemporariesOnce(swept_, folder);
        if (!Encode(job, start == StreamStart::kReady ? &stream : nullptr, bitmap.get(), folder, *slot.temp))
          slot.temp.reset();
        // The quality a byte limit chose may be part of the name.
        if (slot.nameFinal) job.outputPath = OutputFilePath(job, s_);
      }
    }
    bitmap.reset();
    budget_.Release(plan.peakBytes);
    slot.values = job;
  }

  // Writes the file's temporary: the stream's rows or the bitmap, at the
  // quality set or, under a byte limit, at the highest that fits.
  bool Encode(ConversionRun& job, PlainStream* stream, FIBITMAP* bitmap, const std::string& folder,
              platform::PendingFile& temp) {
    if (byteLimit_ > 0 && job.outputFormatId == FIF_JPEG) {
      BudgetPicture picture{stream, stream ? nullptr : bitmap, job.outputFormatId, job.saveFlags};
      if (!stream && !bitmap) return job.failure = "the image could not be prepared for saving", false;
      BudgetOutcome outcome;
      const bool ok = FitToTemporary(picture, byteLimit_, folder, temp, outcome, job.failure);
      job.jpegQuality = outcome.quality;
      return ok;
    }
    if (stream) return StreamToTemporary(*stream, folder, temp, job.failure);
    return EncodeToTemporary(bitmap, job.outputFormatId, job.saveFlags, folder, temp, job.failure);
  }

  // The output name belongs to the first file of the run that wants it; a later
  // one fails, whatever is on disk: names in folders, not files, so that another
  // process writing into the folder at the same time never counts as this run,
  // while two spellings of one folder (links to it) still meet.
  bool ClaimLocked(ConversionRun& job) {
    const ClaimKey key = OutputClaimKey(NormalOutputName(job.outputPath));
    if (claims_.Claim(key, job.inputPath)) return true;
    const std::string holder = claims_.Holder(key);
    job.failure = "the output name " + job.outputPath + " was already given to " +
                  (holder.empty() ? std::string("an earlier file") : holder) + " in this run";
    return false;
  }

  // The mirrored tree is made as it is needed, and its own cause is told.
  bool MakeMirroredFolder(ConversionRun& job) {
    if (!s_.keepSubfolders || job.relativeSubfolder.empty()) return true;
    const std::string folder = job.outputFolder + job.relativeSubfolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    job.failure = "cannot create the folder " + folder + ": " + ec.message();
    return false;
  }

  bool ClaimAtStartLocked(FileSlot& slot, ConversionRun& job) {
    job.inputPath = slot.inputPath;
    job.relativeSubfolder = slot.relativeSubfolder;
    job.outputPath = OutputFilePath(job, s_);
    // The folder is claimed by its identity, so it must be there first.
    if (MakeMirroredFolder(job) && ClaimLocked(job)) return true;
    slot.named = slot.nameFinal = true;
    slot.values = job;
    return false;
  }

  // Only a whole JPEG counts: a run killed while writing, or a disk that filled,
  // may have left an empty or cut-off file with a fresh time.
  static bool WholeJpeg(const std::string& path) {
    std::string head, tail;
    return platform::ReadFileEnds(path, 2, head, tail) && head == "\xFF\xD8" && tail == "\xFF\xD9";
  }

  // Whether the file's output exists, is a whole JPEG and is not older than the
  // file: it is then left as it is, neither converted nor failed.
  bool UpToDate(FileSlot& slot, ConversionRun& job) {
    job.outputPath = OutputFilePath(job, s_);
    if (!platform::FileIsUpToDate(job.outputPath, job.inputPath) || !WholeJpeg(job.outputPath)) return false;
    slot.skipped = true;
    slot.values = job;
    return true;
  }

  // Names, commits and counts every finished file at the head of the line.
  void CommitReadyLocked() {
    while (!slots_.empty() && slots_.front().done) {
      Commit(slots_.front());
      slots_.pop_front();
      ++head_;
      headIndex_.store(head_);
      budget_.Wake();
      AnnounceLocked();
    }
    // A group is not held long: a slow file behind it, or the end of the
    // input, lets it go.
    if (!group_.empty() && (std::chrono::steady_clock::now() - groupStart_ >= kGroupAge || (inputEnded_ && slots_.empty())))
      FlushGroupLocked();
    turn_.notify_all();
  }

  void Commit(FileSlot& slot) {
    ConversionRun& job = slot.values;
    if (slot.named || slot.skipped) {
      job.randomToken = run_.randomToken;
      job.sequenceNumber = run_.sequenceNumber;
      if (!slot.nameFinal && !slot.skipped) job.outputPath = OutputFilePath(job, s_);
      if (!earlyClaims_ && !ClaimLocked(job)) {
        slot.named = true;
        slot.skipped = false;
        slot.temp.reset();
      }
    }
    if (slot.named && slot.temp && slot.temp->syncDeferred()) {
      // Named in its turn; its data is made durable, and the name given, with
      // the rest of its group.
      if (group_.empty()) groupStart_ = std::chrono::steady_clock::now();
      group_.push_back(std::move(slot));
      if (group_.size() >= kGroupFiles) FlushGroupLocked();
      return;
    }
    // Lines and counters stay in input order.
    FlushGroupLocked();
    if (slot.skipped) {
      run_.inputPath = job.inputPath;
      run_.relativeSubfolder = job.relativeSubfolder;
      run_.outputPath = job.outputPath;
      if (debug_) platform::WriteLine("Up to date: " + job.outputPath);
      std::lock_guard<std::mutex> lock(progress_.progressMutex);
      ++progress_.finishedCount;
      ++progress_.skippedCount;
      return;
    }
    Finish(slot, slot.named && slot.temp && CommitTemporary(*slot.temp, job.outputPath, job.inputPath, job.failure));
  }

  // Makes a group of small files durable together: one sync of each file
  // system for all their data, then their names, then one sync of each folder
  // for the names. No name ever points at data that is not on disk.
  void FlushGroupLocked() {
    if (group_.empty()) return;
    std::vector<std::string> folders;
    std::vector<uint64_t> devices;
    bool synced = true;
    std::string error;
    for (const FileSlot& slot : group_) {
      const std::string folder = platform::FolderPart(slot.values.outputPath);
      if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
      folders.push_back(folder);
      uint64_t device = 0, inode = 0;
      platform::FolderIdentity(folder, device, inode);
      if (std::find(devices.begin(), devices.end(), device) != devices.end()) continue;
      devices.push_back(device);
      synced = synced && platform::SyncFileSystem(folder, error);
    }
    platform::DurabilityStep();
    for (FileSlot& slot : group_) {
      ConversionRun& job = slot.values;
      // Where the one sync failed, each file is synced on its own, and fails alone.
      if (!synced && !platform::SyncFile(slot.temp->path(), error)) {
        job.failure = "cannot write the image to " + slot.temp->path() + ": " + error;
        slot.temp.reset();
        continue;
      }
      if (!CommitTemporary(*slot.temp, job.outputPath, job.inputPath, job.failure)) slot.temp.reset();
    }
    for (const std::string& folder : folders) {
      // The images are whole whatever happens now; only their names could be lost.
      platform::SyncFolder(folder, error);
      platform::DurabilityStep();
    }
    for (FileSlot& slot : group_) Finish(slot, slot.temp != nullptr);
    group_.clear();
  }

  // Counts a file that was named (or failed) in its turn.
  void Finish(FileSlot& slot, bool ok) {
    ConversionRun& job = slot.values;
    if (slot.named) {
      // Like the single worker, which leaves them as the last file set them.
      run_.outputPath = job.outputPath;
      run_.outputWidth = job.outputWidth;
      run_.outputHeight = job.outputHeight;
      run_.targetDepth = job.targetDepth;
      run_.jpegQuality = job.jpegQuality;
    }
    slot.temp.reset();  // removes what was not committed
    run_.inputPath = job.inputPath;
    run_.relativeSubfolder = job.relativeSubfolder;
    run_.sourceDepth = job.sourceDepth;
    run_.failure = job.failure;
    if (debug_) {
      platform::WriteLine("Saving As: " + run_.outputPath);
      if (ok && byteLimit_ > 0) platform::WriteLine("Chosen Quality: " + std::to_string(job.jpegQuality));
      platform::WriteLine(ok ? "OK" : "Not OK");
    }
    if (ok) {
      run_.randomToken = platform::RandomInt(1, 99999);
      ++run_.sequenceNumber;
      ++successes_;
      StampFileTime(job, s_);
      if (progress_.onConverted) progress_.onConverted(job.inputPath, job.outputPath);
    }
    std::lock_guard<std::mutex> lock(progress_.progressMutex);
    ++progress_.finishedCount;
    if (!ok) progress_.failures.push_back({job.inputPath, job.failure});
  }

  static constexpr size_t kGroupFiles = 48;
  static constexpr auto kGroupAge = std::chrono::milliseconds(200);

  ConversionRun& run_;
  const ConversionSettings& s_;
  ConversionProgress& progress_;
  const bool debug_;
  ConversionRun base_;
  InputWalk* walk_ = nullptr;
  std::map<std::string, InputFileEntry>::const_iterator listed_;  // the next file of a listed set
  size_t ordered_ = 0;                                             // the next of a list in given order
  int jobs_ = 1;
  size_t window_ = 1;
  bool markNeedsTurn_ = false;
  bool skipUpToDate_ = false;
  bool earlyClaims_ = false;
  bool streams_ = false;
  uint64_t byteLimit_ = 0;  // of every JPEG written; 0 for none
  MemoryBudget budget_;

  std::mutex mutex_;  // guards what follows, and the run's shared fields
  std::condition_variable turn_;
  size_t next_ = 0;       // next file to start
  size_t head_ = 0;       // next file to name and commit
  size_t announced_ = 0;  // files whose "Processing:" line is out
  std::deque<FileSlot> slots_;  // the files from head_ to next_
  std::vector<FileSlot> group_;  // named in turn, waiting for their group's sync
  std::chrono::steady_clock::time_point groupStart_;
  bool groupSync_ = false;       // small files leave their sync to a group
  bool inputEnded_ = false;
  std::atomic<size_t> headIndex_{0};  // head_, for the budget's look without the mutex
  std::atomic<int> turnWaiters_{0};   // files in flight that wait for their turn
  int32_t successes_ = 0;
  ClaimSet claims_;
  std::mutex markLock_;
  SweptFolders swept_;
};

}  // namespace

void RunWorkerPool(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug) {
  Pool(run, s, progress, debug).Run();
}
