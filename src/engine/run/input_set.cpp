#include "engine/run/input_set.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/formats.h"
#include "engine/run/input_walk.h"
#include "platform/platform.h"

namespace {
std::function<void(const std::string&)>& AddedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void SetInputFileAddedHook(std::function<void(const std::string&)> hook) { AddedHook() = std::move(hook); }

std::string RelativeSubfolder(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return {};
  const std::string folder = platform::FolderPart(path);
  // Only the leading root goes: removing the root's text wherever it appears
  // would also cut it out of subfolders that happen to repeat it.
  if (folder.compare(0, root.size(), root) != 0) return {};
  return folder.substr(root.size());
}

bool HasAcceptedInputExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& accepted = AcceptedInputExtensions();
  return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

bool AddInputFile(ConversionRun& run, const std::string& path) {
  if (platform::FileSize(path) == 0) return false;
  if (!HasAcceptedInputExtension(path)) return false;
  run.inputFiles.clear();
  run.inputOrder.clear();
  InputFileEntry& entry = run.inputFiles[path];
  entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
  entry.present = 1;
  if (!run.commandLine && AddedHook()) AddedHook()(path);
  return true;
}

int AddInputList(ConversionRun& run, const std::vector<std::string>& paths) {
  run.inputFiles.clear();
  run.inputOrder.clear();
  for (const std::string& path : paths) {
    if (path.empty() || platform::FileSize(path) == 0 || !HasAcceptedInputExtension(path)) continue;
    if (run.inputFiles.count(path)) continue;
    InputFileEntry& entry = run.inputFiles[path];
    entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
    entry.present = 1;
    run.inputOrder.push_back(path);
  }
  return static_cast<int>(run.inputFiles.size());
}

int AddInputFolder(ConversionRun& run, std::vector<std::string>& unreadable) {
  run.inputFiles.clear();
  run.inputOrder.clear();
  InputWalk walk(run.inputRoot);
  std::string path, relativeSubfolder;
  while (walk.Next(path, relativeSubfolder)) {
    InputFileEntry& entry = run.inputFiles[path];
    entry.relativeSubfolder = relativeSubfolder;
    entry.present = 1;
  }
  for (std::string& folder : walk.TakeUnreadable()) unreadable.push_back(std::move(folder));
  return static_cast<int>(run.inputFiles.size());
}
