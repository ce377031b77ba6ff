/*
 * Turns the input field's text into paths and back, and fills a ConversionRun's input set from
 * them. ParseInputText and InputListText are inverses over the quoting rules. FillInputSetFromText
 * picks the route: several paths go to FillInputList, one folder to AddInputFolder through
 * inputRoot, one file to AddInputFile. Both fillers clear inputFiles and inputOrder first and keep
 * them in step, one order entry per distinct file.
 */
#include "gui/window/input_list.h"

#include "engine/run/input_set.h"
#include "platform/platform.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> ParseInputText(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return {};
  if (trimmed[0] != '"') return {trimmed};
  std::vector<std::string> paths;
  // Example: "/a/b c" x gives two paths, /a/b c from the quotes and x as a bare run.
  for (size_t at = 0; at < trimmed.size();) {
    if (IsBlank(trimmed[at])) {
      ++at;
      continue;
    }
    size_t end;
    std::string path;
    if (trimmed[at] == '"') {
      for (++at; at < trimmed.size() && trimmed[at] != '"'; ++at) {
        // Only a backslash before a quote or a backslash is dropped; any other backslash stays, as
        // in a Windows-style name.
        const bool escaped = trimmed[at] == '\\' && at + 1 < trimmed.size() &&
                             (trimmed[at + 1] == '"' || trimmed[at + 1] == '\\');
        path += trimmed[escaped ? ++at : at];
      }
      // Steps past the closing quote; an unclosed quote leaves at past the end, which ends the
      // loop.
      ++at;
    } else {
      end = at;
      while (end < trimmed.size() && !IsBlank(trimmed[end]) && trimmed[end] != '"') ++end;
      path = trimmed.substr(at, end - at);
      at = end;
    }
    // Empty quotes "" add no path.
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

std::string InputListText(const std::vector<std::string>& paths) {
  // Kept bare only when parsing gives it back: " a" is quoted, so its leading blank survives.
  if (paths.size() == 1 && !paths.front().empty() && paths.front()[0] != '"' && Trimmed(paths.front()) == paths.front())
    return paths.front();
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += ' ';
    text += '"';
    for (char c : path) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

int FillInputList(ConversionRun& run, const std::vector<std::string>& paths, std::vector<std::string>& leftOut) {
  run.inputFiles.clear();
  run.inputOrder.clear();
  auto add = [&run](const std::string& path, const std::string& subfolder) {
    // On a repeated path the first position and subfolder stay.
    if (!run.inputFiles.emplace(path, InputFileEntry{}).second) return;  // a repeated path counts once
    InputFileEntry& entry = run.inputFiles[path];
    entry.relativeSubfolder = subfolder;
    entry.present = 1;
    run.inputOrder.push_back(path);
  };
  for (const std::string& path : paths) {
    if (platform::IsFolder(path)) {
      // A folder's files in its folder run's order, each with its subfolder below it.
      ConversionRun folder;
      // A scratch run, so the folder's own inputRoot does not touch `run`.
      folder.inputRoot = path.back() == '/' ? path : path + "/";
      AddInputFolder(folder, leftOut);
      for (const auto& [file, entry] : folder.inputFiles) add(file, entry.relativeSubfolder);
    } else if (platform::FileSize(path) > 0 && HasAcceptedInputExtension(path)) {
      add(path, std::string());
    } else {
      leftOut.push_back(path);
    }
  }
  return static_cast<int>(run.inputFiles.size());
}

int FillInputSetFromText(ConversionRun& run, const std::string& text, std::vector<std::string>& unreadable) {
  const std::vector<std::string> paths = ParseInputText(text);
  run.inputFiles.clear();
  run.inputOrder.clear();
  run.inputRoot.clear();
  // inputPath is kept only for a single path; inputRoot is cleared so a previous folder run leaves
  // nothing behind.
  run.inputPath = paths.size() == 1 ? paths.front() : std::string();
  if (paths.size() > 1) return FillInputList(run, paths, unreadable);
  if (paths.empty()) return 0;
  if (platform::IsFolder(run.inputPath)) {
    // The folder moves from inputPath to inputRoot, always ending in "/".
    run.inputRoot = run.inputPath.back() == '/' ? run.inputPath : run.inputPath + "/";
    run.inputPath.clear();
    return AddInputFolder(run, unreadable);
  }
  return AddInputFile(run, run.inputPath) ? 1 : 0;
}
