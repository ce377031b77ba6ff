#include "engine/run/watch.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "engine/run/input_set.h"
#include "engine/tga/tga_decode.h"
#include "platform/platform.h"

namespace {

using Clock = FolderWatch::Clock;
using platform::FolderEvent;

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint64_t PathHash(const std::string& path) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Lists `folder` depth first, each folder sorted; calls `onFolder` for a
// folder before its entries are read and `onFile` for each accepted file.
// Links to folders are not followed, as in the folder run.
void ListTree(const std::string& folder, const std::function<bool(const std::string&)>& onFolder,
              const std::function<void(const std::string&)>& onFile) {
  namespace fs = std::filesystem;
  if (!onFolder(folder)) return;
  std::error_code ec;
  std::vector<std::string> files, folders;
  for (fs::directory_iterator list(folder, ec), end; !ec && list != end; list.increment(ec)) {
    const std::string path = folder + list->path().filename().string();
    std::error_code typeError;
    if (list->is_directory(typeError) && !list->is_symlink(typeError))
      folders.push_back(path + "/");
    else if (list->is_regular_file(typeError) && HasAcceptedInputExtension(path))
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& file : files) onFile(file);
  for (const std::string& sub : folders) ListTree(sub, onFolder, onFile);
}

// What one call gathers: each file once, in the order found.
struct Gathered {
  std::vector<std::string>& ready;
  std::set<std::string> taken;
  void Add(const std::string& path) {
    if (taken.insert(path).second) ready.push_back(path);
  }
};

// A finished file: taken when whole or broken, kept aside while it arrives.
void Examine(FolderWatch& w, const std::string& path, Gathered& out) {
  // Gone again before it was looked at: a writer's scratch name, say.
  if (platform::FileSize(path) < 0) {
    w.arriving.erase(path);
    return;
  }
  switch (ReadinessOf(path)) {
    case TargaReadiness::kWhole:
    case TargaReadiness::kBroken:
      w.arriving.erase(path);
      out.Add(path);
      break;
    case TargaReadiness::kArriving:
      w.arriving[path] = Clock::now();
      break;
  }
}

// Files that stayed short for a while are handed over: they fail with their
// reason and are named, instead of waiting unseen for ever.
void HandOverStalled(FolderWatch& w, Gathered& out) {
  const Clock::time_point now = Clock::now();
  for (auto it = w.arriving.begin(); it != w.arriving.end();) {
    if (now - it->second < kArrivingPatience) {
      ++it;
      continue;
    }
    if (platform::FileSize(it->first) >= 0) out.Add(it->first);
    it = w.arriving.erase(it);
  }
}

bool WatchFolder(FolderWatch& w, const std::string& folder) {
  const int id = w.events->Add(folder);
  if (id < 0) return false;
  w.folders[id] = folder;
  return true;
}

// Watches `folder` and the folders below it, each before it is listed, and
// gives their files to `onFile`. False when the system's limit of watches is
// reached.
bool WatchTree(FolderWatch& w, const std::string& folder, const std::function<void(const std::string&)>& onFile) {
  bool all = true;
  ListTree(
      folder,
      [&](const std::string& f) {
        if (WatchFolder(w, f)) return true;
        // A folder gone meanwhile, or one that cannot be read (the run names
        // it), is left out; only the system's limit ends the events.
        all = all && !w.events->limitReached();
        return false;
      },
      onFile);
  return all;
}

// Starts listing instead of events. At the start what is there is the first
// run's to convert (`handed`); when events end later, any of it may be new.
void StartPolling(FolderWatch& w, double seconds, bool handed) {
  w.events.reset();
  w.folders.clear();
  w.pollSeconds = seconds;
  ListTree(
      w.root, [](const std::string&) { return true; },
      [&](const std::string& path) {
        FolderWatch::Seen& seen = w.seen[PathHash(path)];
        seen.handed = handed;
        seen.present = true;
        platform::RegularFileStamp(path, seen.size, seen.modifiedNs);
      });
  w.nextListing = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void ListAgain(FolderWatch& w, Gathered& out) {
  for (auto& entry : w.seen) entry.second.present = false;
  ListTree(
      w.root, [](const std::string&) { return true; },
      [&](const std::string& path) {
        uint64_t size = 0;
        int64_t modified = 0;
        if (!platform::RegularFileStamp(path, size, modified)) return;
        const auto [it, fresh] = w.seen.try_emplace(PathHash(path));
        FolderWatch::Seen& seen = it->second;
        seen.present = true;
        // A file is taken once it stood still for a whole interval.
        if (fresh || seen.size != size || seen.modifiedNs != modified) {
          seen = {size, modified, false, true};
          // Its writer is at work: the patience with a short file starts again.
          if (!fresh) w.arriving.erase(path);
          return;
        }
        if (seen.handed) return;
        const TargaReadiness state = ReadinessOf(path);
        if (state == TargaReadiness::kArriving) {
          const auto [since, first] = w.arriving.try_emplace(path, Clock::now());
          if (first || Clock::now() - since->second < kArrivingPatience) return;
          w.arriving.erase(since);
        }
        seen.handed = true;
        out.Add(path);
      });
  std::erase_if(w.seen, [](const auto& entry) { return !entry.second.present; });
  std::erase_if(w.arriving, [](const auto& entry) { return platform::FileSize(entry.first) < 0; });
}

void CollectByListing(FolderWatch& w, int timeoutMs, Gathered& out) {
  const Clock::time_point now = Clock::now();
  if (now < w.nextListing) {
    std::this_thread::sleep_for(std::min<Clock::duration>(w.nextListing - now, std::chrono::milliseconds(timeoutMs)));
    if (Clock::now() < w.nextListing) return;
  }
  ListAgain(w, out);
  w.nextListing =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w.pollSeconds));
}

// After lost events, every file changed since the last complete look is
// looked at again, and every folder watched again.
bool Recover(FolderWatch& w, int64_t sinceNs, Gathered& out) {
  constexpr int64_t kSlackNs = 1000000000;  // file times lag the clock by a tick
  return WatchTree(w, w.root, [&](const std::string& path) {
    uint64_t size = 0;
    int64_t modified = 0;
    if (platform::RegularFileStamp(path, size, modified) && modified >= sinceNs - kSlackNs) Examine(w, path, out);
  });
}

// False when events can no longer be trusted to tell everything.
bool Apply(FolderWatch& w, const FolderEvent& e, int64_t sinceNs, Gathered& out) {
  if (e.kind == FolderEvent::Kind::kOverflow) return Recover(w, sinceNs, out);
  const auto folder = w.folders.find(e.watch);
  if (folder == w.folders.end()) return true;
  if (e.kind == FolderEvent::Kind::kFolderRemoved) {
    w.folders.erase(folder);
    return true;
  }
  const std::string path = folder->second + e.name;
  switch (e.kind) {
    case FolderEvent::Kind::kFileFinished:
      if (HasAcceptedInputExtension(path)) Examine(w, path, out);
      break;
    case FolderEvent::Kind::kFileGone:
      w.arriving.erase(path);
      break;
    case FolderEvent::Kind::kFolderAdded:
      // Watched before it is listed: a file landing meanwhile is seen either way.
      return WatchTree(w, path + "/", [&](const std::string& file) { Examine(w, file, out); });
    case FolderEvent::Kind::kFolderGone: {
      const std::string prefix = path + "/";
      for (auto it = w.folders.begin(); it != w.folders.end();) {
        if (it->second.compare(0, prefix.size(), prefix) != 0) {
          ++it;
          continue;
        }
        w.events->Remove(it->first);
        it = w.folders.erase(it);
      }
      std::erase_if(w.arriving, [&](const auto& entry) { return entry.first.compare(0, prefix.size(), prefix) == 0; });
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

TargaReadiness ReadinessOf(const std::string& path) {
  CheckedTarga source;
  std::string failure;
  if (OpenCheckedTarga(path, false, source, failure)) return TargaReadiness::kWhole;
  return source.check.endsEarly ? TargaReadiness::kArriving : TargaReadiness::kBroken;
}

bool StartFolderWatch(FolderWatch& w, const std::string& root, const WatchOptions& options, std::string& note) {
  w.root = root;
  w.syncedNs = WallNs();
  if (!platform::IsFolder(root)) {
    note = root + ": not a folder that can be watched";
    return false;
  }
  if (options.pollSeconds > 0) {
    StartPolling(w, options.pollSeconds, true);
    return true;
  }
  const std::string every = " every " + std::to_string(static_cast<int>(kFallbackPollSeconds)) + " seconds";
  if (platform::ChangeEventsMayNotArrive(root)) {
    note = root + ": change events may not arrive on this file system; it is listed again" + every;
    StartPolling(w, kFallbackPollSeconds, true);
    return true;
  }
  w.events = std::make_unique<platform::FolderEvents>();
  if (w.events->ok() && WatchTree(w, root, [](const std::string&) {})) return true;
  note = root + ": change events cannot be had (" + w.events->error() + "); it is listed again" + every;
  StartPolling(w, kFallbackPollSeconds, true);
  return true;
}

void CollectReadyFiles(FolderWatch& w, int timeoutMs, std::vector<std::string>& ready) {
  Gathered out{ready, {}};
  if (!w.events) return CollectByListing(w, timeoutMs, out);
  const int64_t sinceNs = w.syncedNs;
  w.syncedNs = WallNs();
  std::vector<FolderEvent> events;
  bool whole = w.events->Wait(timeoutMs, events);
  for (size_t i = 0; whole && i < events.size(); ++i) whole = Apply(w, events[i], sinceNs, out);
  // The event source failed, or a new folder found the system's limit of
  // watches: from now on the tree is listed.
  if (!whole) {
    w.note = w.root + ": change events cannot be had any longer (" + w.events->error() +
             "); it is listed again every " + std::to_string(static_cast<int>(kFallbackPollSeconds)) + " seconds";
    return StartPolling(w, kFallbackPollSeconds, false);
  }
  HandOverStalled(w, out);
}
