#include "gui/preview/preview_input.h"

#include "engine/run/first_input.h"
#include "engine/run/input_set.h"
#include "gui/window/input_list.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace gui {
namespace {

bool Takes(const std::string& path) { return platform::FileSize(path) > 0 && HasAcceptedInputExtension(path); }

}  // namespace

PreviewInput ResolvePreviewInput(const std::string& text, const std::atomic<bool>& cancel, size_t maxEntries) {
  PreviewInput input;
  for (const std::string& path : ParseInputText(text)) {
    if (!platform::IsFolder(path)) {
      if (Takes(path)) return input.path = path, input;
      continue;
    }
    const std::string root = path.back() == '/' ? path : path + "/";
    const FirstInput first = FindFirstInputFile(root, maxEntries, &cancel);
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
