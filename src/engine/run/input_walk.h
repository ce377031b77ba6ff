// The files below a folder, met one at a time in the order a run takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/run/input_set.h"

// Whether a file the walk met belongs to the run (a shard keeps its share).
using WalkFilter = std::function<bool(const std::string& path, const std::string& relativeSubfolder)>;

// Walks the tree below `root` (a folder ending in "/") depth first, each folder
// read whole and sorted with a subfolder spelt as its name and the separator,
// so that files come out in the byte order of their whole paths, the order of
// a listed set, while only the folders on the current way are held. Takes what
// a folder run converts: accepted extensions, not empty, links to files but not
// links to folders (a link back up the tree would never end).
class InputWalk {
 public:
  explicit InputWalk(std::string root, WalkFilter keep = {});
  // The next file, spelt with the root as given, and its folder below the
  // root; false once the tree is walked.
  bool Next(std::string& path, std::string& relativeSubfolder);
  // Folders that could not be read, met since the last call; their files are
  // left out.
  std::vector<std::string> TakeUnreadable();
  bool finished() const { return levels_.empty(); }
  // Files of an accepted name that are no file to convert (empty, a link to
  // nothing), met since the last call, with the filter's leave.
  std::vector<PassedOverFile> TakePassedOver();
  // Files given so far.
  size_t taken() const { return taken_; }
  // The memory the walk holds now, for the run's budget.
  uint64_t bytes() const;

 private:
  // One folder on the way: its entries' names in one block, in order.
  struct Level {
    std::string folder;
    std::string names;            // each name ends in '\0'; a subfolder's in "/"
    std::vector<uint32_t> order;  // where each name starts, sorted by name
    size_t next = 0;
  };
  void Enter(const std::string& folder);

  std::string root_;
  WalkFilter keep_;
  std::vector<Level> levels_;
  std::vector<std::string> unreadable_;
  std::vector<PassedOverFile> passedOver_;
  size_t taken_ = 0;
};
