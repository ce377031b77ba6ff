// Which file the preview shows: the one a run of the input field converts
// first, found without building the run's whole input set.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace gui {

struct PreviewInput {
  std::string path;               // empty when there is nothing to show
  std::string inputRoot;          // the folder of a folder run, else empty
  std::string relativeSubfolder;  // the file's folder below inputRoot
  std::string refusal;            // why nothing is shown; empty when cancelled
};

// Entries a folder's walk may visit before the preview gives up on it.
constexpr size_t kPreviewWalkEntries = 20000;

// The first file a run of the input field's `text` converts: a file as it
// is, or the first one a folder (alone or in a list) gives in the folder
// run's order. Stops early when `cancel` is set.
PreviewInput ResolvePreviewInput(const std::string& text, const std::atomic<bool>& cancel,
                                 size_t maxEntries = kPreviewWalkEntries);

}  // namespace gui
