// Change events of folders: what a watched tree tells of files finished,
// folders made and things gone, without listing it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FolderEvent {
  enum class Kind : uint8_t {
    kFileFinished,   // a file closed after writing, or moved in
    kFileGone,       // a file deleted or moved out
    kFolderAdded,    // a folder made or moved in
    kFolderGone,     // a folder moved out of the watched one
    kFolderRemoved,  // the watched folder itself is gone: its watch has ended
    kOverflow,       // events were lost: what changed must be found by listing
  };
  Kind kind = Kind::kFileFinished;
  int watch = -1;    // the watch of the folder the event happened in
  std::string name;  // the entry's name in that folder; empty for the last two kinds
};

// One owner of the system's change events for any number of folders.
class FolderEvents {
 public:
  FolderEvents();
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;
  // False, with the cause in error(), when the system gives no change events.
  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  // The watch of `folder` (the same one again for a folder already watched);
  // -1, with the cause in error(), when it cannot be watched.
  int Add(const std::string& folder);
  // Whether the last Add failed for the system's limit of watches, not for
  // that folder (which may be unreadable, or gone).
  bool limitReached() const { return limitReached_; }
  void Remove(int watch);
  // Waits up to `timeoutMs` for events and appends every one that has come;
  // false on an error of the event source.
  bool Wait(int timeoutMs, std::vector<FolderEvent>& events);

 private:
  int fd_ = -1;
  std::string error_;
  bool limitReached_ = false;
};

// Whether changes to files below `folder` may happen without an event: on
// network and user-space file systems another machine writes unseen.
bool ChangeEventsMayNotArrive(const std::string& folder);

// Size and modification time (nanoseconds) of a regular file; false when it
// is not one or cannot be read.
bool RegularFileStamp(const std::string& path, uint64_t& size, int64_t& modifiedNs);

}  // namespace platform
