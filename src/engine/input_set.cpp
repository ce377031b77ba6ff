/*
 * Adds files to a conversion run's input list. It keeps only files whose size is not zero and
 * whose extension is an accepted input extension, and it records each file's folder relative to
 * the run's input root. A hook, held once for the whole process, hears of each added file in runs
 * not started from the command line.
 */
#include "engine/input_set.h"

#include <algorithm>
#include <cctype>

#include "core/formats.h"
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
  const size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (folder.find(root) == std::string::npos) return {};
  // Removes every occurrence of the root: path "/in/a/b.tga" with root "/in/" gives the folder
  // "/in/a/", then "a/".
  for (size_t at; (at = folder.find(root)) != std::string::npos;) folder.erase(at, root.size());
  return folder;
}

bool AddInputFile(ConversionRun& run, const std::string& path) {
  if (platform::FileSize(path) == 0) return false;
  const size_t dot = path.rfind('.');
  // The extension is the text after the last dot, lower-cased, so "B.TGA" matches "tga"; a path
  // with no dot gets an empty extension.
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& accepted = AcceptedInputExtensions();
  if (std::find(accepted.begin(), accepted.end(), extension) == accepted.end()) return false;
  run.inputFiles.clear();
  InputFileEntry& entry = run.inputFiles[path];
  entry.relativeSubfolder = RelativeSubfolder(path, run.inputRoot);
  entry.present = 1;
  if (!run.commandLine && AddedHook()) AddedHook()(path);
  return true;
}
