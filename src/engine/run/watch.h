// A folder kept converted: which Targa files of a tree its writers have
// finished, found from the system's change events or, where those do not
// arrive, by listing the tree again at an interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/folder_events.h"

// Whether a file is ready to convert, by its own header and size.
enum class TargaReadiness : uint8_t {
  kWhole,     // passes the check: converted now
  kArriving,  // ends before its header says: its writer may not be done
  kBroken,    // fails for another reason: converted now, and fails with its reason
};
TargaReadiness ReadinessOf(const std::string& path);

struct WatchOptions {
  // Seconds between listings; 0 for change events (polling all the same
  // where they may not arrive).
  double pollSeconds = 0;
};

inline constexpr double kFallbackPollSeconds = 2.0;
// A file still short of what its header promises is handed over, to fail with
// its reason, when no write has touched it for this long.
inline constexpr std::chrono::seconds kArrivingPatience{10};

struct FolderWatch {
  using Clock = std::chrono::steady_clock;
  std::string root;  // ends in "/"
  double pollSeconds = 0;  // > 0 while polling
  std::unique_ptr<platform::FolderEvents> events;
  std::unordered_map<int, std::string> folders;  // watch -> folder, ending in "/"
  // Files found short of their header's promise, and when.
  std::map<std::string, Clock::time_point> arriving;
  // While polling: each accepted file's size and time at the last listing, by
  // a hash of its path, and whether that state was handed over.
  struct Seen {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool handed = false;
    bool present = false;
  };
  std::unordered_map<uint64_t, Seen> seen;
  Clock::time_point nextListing{};
  // Wall time (ns) before the last complete look: after lost events, files
  // changed since are looked at again.
  int64_t syncedNs = 0;
  // Why the watch turned from events to listings while it ran; for the user,
  // who takes it and empties it.
  std::string note;
};

// Starts watching `root` (a folder ending in "/") and every folder below it,
// before anything is listed, so that no file that lands from now on is
// missed. Falls back to polling where events may not arrive or cannot be had;
// `note` then says why. False, with `note`, when the root cannot be watched.
bool StartFolderWatch(FolderWatch& watch, const std::string& root, const WatchOptions& options, std::string& note);

// Waits up to `timeoutMs` and appends to `ready` the accepted files finished
// since the last call: closed after writing or moved in (seen unchanged over
// one interval when polling), then whole or broken by their own header; a
// file in new subfolders too. Each file once per call, in the order found.
void CollectReadyFiles(FolderWatch& watch, int timeoutMs, std::vector<std::string>& ready);
