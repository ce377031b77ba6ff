// Which file the preview shows: the one a run of the input field converts
// first, found without building the run's whole input set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/run/first_input.h"

namespace gui {

struct PreviewInput {
  std::string path;               // empty when there is nothing to show
  std::string inputRoot;          // the folder of a folder run, else empty
  std::string relativeSubfolder;  // the file's folder below inputRoot
  std::string refusal;            // why nothing is shown; empty when cancelled
};

// Entries a folder's walk may visit before the preview gives up on it.
constexpr size_t kPreviewWalkEntries = 20000;

// The answers of earlier folder walks. A path typed with pauses, and every
// render while it stands, would walk its folder again each time: a folder is
// walked once per path, and again only when the time stamp of a folder on the
// way to its answer changed, or the file found is gone. One thread uses it;
// walks() may be read from any.
class PreviewWalks {
 public:
  FirstInput Find(const std::string& root, size_t maxEntries, const std::atomic<bool>& cancel);
  uint64_t walks() const { return walks_.load(); }

 private:
  struct Answer {
    size_t maxEntries = 0;
    std::vector<std::pair<std::string, int64_t>> stamps;  // folder, time stamp
    FirstInput first;
  };
  bool Holds(const Answer& answer, size_t maxEntries) const;
  std::map<std::string, Answer> answers_;
  std::atomic<uint64_t> walks_{0};
};

// The first file a run of the input field's `text` converts: a file as it
// is, or the first one a folder (alone or in a list) gives in the folder
// run's order. Stops early when `cancel` is set. With `walks`, a folder
// walked before is answered from there.
PreviewInput ResolvePreviewInput(const std::string& text, const std::atomic<bool>& cancel,
                                 size_t maxEntries = kPreviewWalkEntries, PreviewWalks* walks = nullptr);

}  // namespace gui
