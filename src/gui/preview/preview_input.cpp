#include "gui/preview/preview_input.h"

#include <sys/stat.h>

#include "engine/run/input_set.h"
#include "gui/window/input_list.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace gui {
namespace {

bool Takes(const std::string& path) { return platform::FileSize(path) > 0 && HasAcceptedInputExtension(path); }

// A folder's modification time in nanoseconds (it changes as entries come
// and go), with its identity; -1 when it cannot be read.
int64_t FolderStamp(const std::string& folder) {
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  return (static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) ^
         (static_cast<int64_t>(st.st_ino) << 1) ^ static_cast<int64_t>(st.st_dev);
}

// Enough for every path typed in a session; more starts afresh.
constexpr size_t kKeptAnswers = 256;

}  // namespace

bool PreviewWalks::Holds(const Answer& answer, size_t maxEntries) const {
  if (answer.maxEntries != maxEntries) return false;
  for (const auto& [folder, stamp] : answer.stamps)
    if (FolderStamp(folder) != stamp) return false;
  return answer.first.outcome != FirstInput::Outcome::kFound || Takes(answer.first.path);
}

FirstInput PreviewWalks::Find(const std::string& root, size_t maxEntries, const std::atomic<bool>& cancel) {
  if (const auto known = answers_.find(root); known != answers_.end() && Holds(known->second, maxEntries))
    return known->second.first;
  // Stamped before the walk: a change while it runs makes the answer stale.
  Answer answer;
  answer.maxEntries = maxEntries;
  answer.stamps.emplace_back(root, FolderStamp(root));
  ++walks_;
  answer.first = FindFirstInputFile(root, maxEntries, &cancel);
  if (answer.first.outcome == FirstInput::Outcome::kCancelled || answer.stamps.front().second < 0) return answer.first;
  // The folders on the way to the file found: a file put before it there changes their stamps.
  std::string folder = root;
  for (size_t start = 0, end; (end = answer.first.relativeSubfolder.find('/', start)) != std::string::npos;
       start = end + 1) {
    folder += answer.first.relativeSubfolder.substr(start, end + 1 - start);
    answer.stamps.emplace_back(folder, FolderStamp(folder));
  }
  if (answers_.size() >= kKeptAnswers) answers_.clear();
  answers_[root] = answer;
  return answer.first;
}

PreviewInput ResolvePreviewInput(const std::string& text, const std::atomic<bool>& cancel, size_t maxEntries,
                                 PreviewWalks* walks) {
  PreviewInput input;
  for (const std::string& path : ParseInputText(text)) {
    if (!platform::IsFolder(path)) {
      if (Takes(path)) return input.path = path, input;
      continue;
    }
    const std::string root = path.back() == '/' ? path : path + "/";
    const FirstInput first = walks ? walks->Find(root, maxEntries, cancel) : FindFirstInputFile(root, maxEntries, &cancel);
    switch (first.outcome) {
      case FirstInput::Outcome::kFound:
        input.path = first.path;
        input.inputRoot = root;
        input.relativeSubfolder = first.relativeSubfolder;
        return input;
      case FirstInput::Outcome::kNone: continue;
      case FirstInput::Outcome::kTooLarge:
        input.refusal = root + ": no file to show among its first " + std::to_string(maxEntries) + " entries";
        return input;
      case FirstInput::Outcome::kCancelled: return input;
    }
  }
  input.refusal = GetLanguageText("Msg", "Empty input files");
  return input;
}

}  // namespace gui
