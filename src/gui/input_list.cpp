/*
 * Turns the input field's text into paths and back, and fills a run's input set from it.
 * ParseInputText reads either one bare path or a series of quoted paths. InputListText writes a
 * list back in the form ParseInputText reads. FillInputSetFromText clears the run's input fields
 * first, then adds the list, the folder or the single file, and returns how many were added.
 */
#include "gui/input_list.h"

#include "engine/input_set.h"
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
  // Text that does not start with a quote is one path, spaces and all, so a bare path with spaces
  // stays whole.
  if (trimmed[0] != '"') return {trimmed};
  std::vector<std::string> paths;
  for (size_t at = 0; at < trimmed.size();) {
    if (IsBlank(trimmed[at])) {
      ++at;
      continue;
    }
    size_t end;
    std::string path;
    if (trimmed[at] == '"') {
      end = trimmed.find('"', at + 1);
      // An unclosed quote runs to the end: the text "a b without a closing quote gives the one
      // path a b.
      if (end == std::string::npos) end = trimmed.size();
      path = trimmed.substr(at + 1, end - at - 1);
      at = end + 1;
    } else {
      end = at;
      while (end < trimmed.size() && !IsBlank(trimmed[end]) && trimmed[end] != '"') ++end;
      path = trimmed.substr(at, end - at);
      at = end;
    }
    path = Trimmed(path);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

std::string InputListText(const std::vector<std::string>& paths) {
  // A single path is written bare, so it reads back whole even when it holds spaces.
  if (paths.size() == 1) return paths.front();
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += ' ';
    text += '"' + path + '"';
  }
  return text;
}

int FillInputSetFromText(ConversionRun& run, const std::string& text, std::vector<std::string>& unreadable) {
  const std::vector<std::string> paths = ParseInputText(text);
  run.inputFiles.clear();
  run.inputOrder.clear();
  run.inputRoot.clear();
  run.inputPath = paths.size() == 1 ? paths.front() : std::string();
  if (paths.size() > 1) return AddInputList(run, paths);
  if (paths.empty()) return 0;
  if (platform::IsFolder(run.inputPath)) {
    // The root always ends in exactly one slash: /data gives /data/, and /data/ stays as it is.
    run.inputRoot = run.inputPath.back() == '/' ? run.inputPath : run.inputPath + "/";
    run.inputPath.clear();
    return AddInputFolder(run, unreadable);
  }
  return AddInputFile(run, run.inputPath) ? 1 : 0;
}
