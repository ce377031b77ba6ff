#include "engine/run/input_walk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/run/input_set.h"
#include "platform/platform.h"

namespace {

// Why a file of an accepted name is no file to convert; empty when it is one,
// or when it is something else (a folder behind a link, a device) to pass by.
std::string WhyNotTaken(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec)) && !fs::exists(fs::status(path, ec)))
    return "a link to " + fs::read_symlink(path, ec).string() + ", which does not exist";
  return fs::is_regular_file(fs::status(path, ec)) ? platform::WhyNoFileToRead(path) : std::string();
}

}  // namespace

InputWalk::InputWalk(std::string root, WalkFilter keep) : root_(std::move(root)), keep_(std::move(keep)) {
  Enter(root_);
}

void InputWalk::Enter(const std::string& folder) {
  namespace fs = std::filesystem;
  Level level;
  level.folder = folder;
  std::error_code ec;
  fs::directory_iterator list(folder, ec), end;
  if (ec) {
    unreadable_.push_back(folder);
    return;
  }
  for (; list != end; list.increment(ec)) {
    if (ec) {
      // What was read before the failure is still converted.
      unreadable_.push_back(folder);
      break;
    }
    std::error_code typeError;
    const std::string name = list->path().filename().string();
    const bool isFolder = list->is_directory(typeError) && !list->is_symlink(typeError);
    // A link to nothing is kept, to be named.
    if (!isFolder && !((list->is_regular_file(typeError) || list->is_symlink(typeError)) && HasAcceptedInputExtension(name)))
      continue;
    level.order.push_back(static_cast<uint32_t>(level.names.size()));
    level.names += name;
    if (isFolder) level.names += '/';
    level.names += '\0';
  }
  const char* names = level.names.data();
  // Bytes compared as unsigned, as the paths of a listed set are.
  std::sort(level.order.begin(), level.order.end(),
            [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
  level.names.shrink_to_fit();
  levels_.push_back(std::move(level));
}

bool InputWalk::Next(std::string& path, std::string& relativeSubfolder) {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.order.size()) {
      levels_.pop_back();
      continue;
    }
    const char* name = level.names.data() + level.order[level.next++];
    const size_t length = std::strlen(name);
    if (name[length - 1] == '/') {
      const std::string folder = level.folder + name;
      Enter(folder);  // may move `level`
      continue;
    }
    path = level.folder + name;
    relativeSubfolder = level.folder.substr(root_.size());
    if (platform::FileSize(path) <= 0) {
      if (std::string why = WhyNotTaken(path); !why.empty() && (!keep_ || keep_(path, relativeSubfolder)))
        passedOver_.push_back({path, relativeSubfolder, std::move(why)});
      continue;
    }
    if (keep_ && !keep_(path, relativeSubfolder)) continue;
    ++taken_;
    return true;
  }
  return false;
}

std::vector<std::string> InputWalk::TakeUnreadable() {
  std::vector<std::string> taken;
  taken.swap(unreadable_);
  return taken;
}

std::vector<PassedOverFile> InputWalk::TakePassedOver() {
  std::vector<PassedOverFile> taken;
  taken.swap(passedOver_);
  return taken;
}

uint64_t InputWalk::bytes() const {
  uint64_t total = sizeof(*this);
  for (const Level& level : levels_)
    total += sizeof(level) + level.folder.capacity() + level.names.capacity() + level.order.capacity() * sizeof(uint32_t);
  return total;
}
