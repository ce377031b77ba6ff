/*
 * Builds a run's input list from one file, a list of paths, or a folder tree. Each call first
 * clears run.inputFiles and run.inputOrder. A kept path has an accepted extension, compared in
 * lowercase, and files of size 0 are skipped. Each entry records its subfolder below run.inputRoot
 * and is marked present. Only AddInputList fills inputOrder. AddInputFolder walks the tree with an
 * explicit stack, reports folders it cannot list, and can explain the files it passes over.
 */
#include "engine/run/input_set.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/formats.h"
#include "platform/platform.h"

namespace {
// A function-local static: the hook exists before first use and is shared by every run in the
// process.
std::function<void(const std::string&)>& AddedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void SetInputFileAddedHook(std::function<void(const std::string&)> hook) { AddedHook() = std::move(hook); }

// With root "in/" and a path whose folder part is "in/x/", the result is "x/". A path outside the
// root, or an empty argument, gives "".
std::string RelativeSubfolder(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return {};
  const std::string folder = platform::FolderPart(path);
  // Only the leading root goes: removing the root's text wherever it appears
  // would also cut it out of subfolders that happen to repeat it.
  if (folder.compare(0, root.size(), root) != 0) return {};
  return folder.substr(root.size());
}

bool HasAcceptedInputExtension(const std::string& path) {
  const std::string name = platform::NamePart(path);
  // The last dot decides, so "a.tar.png" is checked as "png"; a name without a dot is never
  // accepted.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& accepted = AcceptedInputExtensions();
  return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

bool AddInputFile(ConversionRun& run, const std::string& path) {
  if (platform::FileSize(path) == 0) return false;
  if (!HasAcceptedInputExtension(path)) return false;
  // One file replaces the whole list, and inputOrder stays empty.
  run.inputFiles.clear();
  run.inputOrder.clear();
  InputFileEntry& entry = run.inputFiles[path];
  entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
  entry.present = 1;
  // The hook is told only outside command-line runs.
  if (!run.commandLine && AddedHook()) AddedHook()(path);
  return true;
}

int AddInputList(ConversionRun& run, const std::vector<std::string>& paths) {
  run.inputFiles.clear();
  run.inputOrder.clear();
  for (const std::string& path : paths) {
    if (path.empty() || platform::FileSize(path) == 0 || !HasAcceptedInputExtension(path)) continue;
    // A repeated path keeps its first position; the returned count is the distinct files kept.
    if (run.inputFiles.count(path)) continue;
    InputFileEntry& entry = run.inputFiles[path];
    entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
    entry.present = 1;
    run.inputOrder.push_back(path);
  }
  return static_cast<int>(run.inputFiles.size());
}

namespace {

// Why an entry of an accepted extension is no file to convert; empty when it is one.
std::string WhyPassedOver(const std::filesystem::directory_entry& entry, const std::string& path) {
  std::error_code ec;
  // A link to a missing target is reported with that target. A regular file gets the platform's
  // reason it cannot be read, which may be empty. Any other kind of entry yields "" and is passed
  // over silently.
  if (entry.is_symlink(ec) && !std::filesystem::exists(entry.status(ec)))
    return "a link to " + std::filesystem::read_symlink(entry.path(), ec).string() + ", which does not exist";
  return entry.is_regular_file(ec) ? platform::WhyNoFileToRead(path) : std::string();
}

}  // namespace

int AddInputFolder(ConversionRun& run, std::vector<std::string>& unreadable,
                   std::vector<PassedOverFile>* passedOver) {
  namespace fs = std::filesystem;
  run.inputFiles.clear();
  run.inputOrder.clear();
  std::vector<std::string> folders{run.inputRoot};
  while (!folders.empty()) {
    // Folders are taken from the back of the stack, so the walk is depth-first.
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator list(folder, ec), end;
    if (ec) {
      unreadable.push_back(folder);
      continue;
    }
    for (; list != end; list.increment(ec)) {
      // A listing error keeps the entries already added from this folder and records the folder as
      // unreadable.
      if (ec) {
        unreadable.push_back(folder);
        break;
      }
      // Entry names are joined to the folder text as given, so each path keeps
      // the root's spelling and RelativeSubfolder finds it.
      const std::string path = folder + list->path().filename().string();
      std::error_code typeError;
      // Links to folders are not followed: a link back up the tree would never end.
      if (list->is_directory(typeError) && !list->is_symlink(typeError)) {
        folders.push_back(path + "/");
        continue;
      }
      if (!HasAcceptedInputExtension(path)) continue;
      // Empty or unreadable files and non-regular entries are skipped. A reason is gathered only
      // when passedOver is given and WhyPassedOver finds one.
      if (!list->is_regular_file(typeError) || platform::FileSize(path) <= 0) {
        if (passedOver)
          if (std::string why = WhyPassedOver(*list, path); !why.empty())
            passedOver->push_back({path, RelativeSubfolder(path, run.inputRoot), std::move(why)});
        continue;
      }
      InputFileEntry& entry = run.inputFiles[path];
      entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
      entry.present = 1;
    }
  }
  return static_cast<int>(run.inputFiles.size());
}
