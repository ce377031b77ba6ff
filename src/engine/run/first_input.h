// The file a folder run converts first, found without listing the whole tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct FirstInput {
  enum class Outcome { kFound, kNone, kTooLarge, kCancelled };
  Outcome outcome = Outcome::kNone;
  std::string path;               // the file, spelt with the root as given
  std::string relativeSubfolder;  // its folder below the root
};

// Looks below `root` (a folder ending in "/") for the file AddInputFolder
// would put first: the least path in byte order among the accepted, non-empty
// files, links to folders not followed. Folders are entered in that same
// order and the search stops at the first match, so only the folders on the
// way are listed. Gives up (kTooLarge) after `maxEntries` entries, and stops
// (kCancelled) as soon as `cancel` is set. Unreadable folders are passed over.
FirstInput FindFirstInputFile(const std::string& root, size_t maxEntries, const std::atomic<bool>* cancel = nullptr);
