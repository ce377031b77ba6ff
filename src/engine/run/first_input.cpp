#include "engine/run/first_input.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/run/input_set.h"
#include "platform/platform.h"

namespace {

struct Walk {
  std::string root;
  size_t left;
  const std::atomic<bool>* cancel;
  FirstInput result;

  bool Stopped() {
    if (cancel && cancel->load()) result.outcome = FirstInput::Outcome::kCancelled;
    return result.outcome != FirstInput::Outcome::kNone;
  }

  // True once the walk is over: found, cancelled or out of entries.
  bool Folder(const std::string& folder) {
    namespace fs = std::filesystem;
    // A folder's entries in the order of the paths they lead to: a subfolder
    // sorts as its name with the separator, as the paths below it do.
    std::vector<std::pair<std::string, bool>> entries;
    std::error_code ec;
    for (fs::directory_iterator list(folder, ec), end; !ec && list != end; list.increment(ec)) {
      if (Stopped()) return true;
      if (left == 0) return result.outcome = FirstInput::Outcome::kTooLarge, true;
      --left;
      std::error_code typeError;
      const std::string name = list->path().filename().string();
      if (list->is_directory(typeError) && !list->is_symlink(typeError))
        entries.emplace_back(name + "/", true);
      else if (list->is_regular_file(typeError) && HasAcceptedInputExtension(name))
        entries.emplace_back(name, false);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
      const std::string path = folder + name;
      if (isFolder) {
        if (Folder(path)) return true;
      } else if (platform::FileSize(path) > 0) {
        result.outcome = FirstInput::Outcome::kFound;
        result.path = path;
        result.relativeSubfolder = RelativeSubfolder(path, root);
        return true;
      }
      if (Stopped()) return true;
    }
    return false;
  }
};

}  // namespace

FirstInput FindFirstInputFile(const std::string& root, size_t maxEntries, const std::atomic<bool>* cancel) {
  Walk walk{root, maxEntries, cancel, {}};
  walk.Folder(root);
  return walk.result;
}
