/*
 * Turns the window's typed fields into a ConversionRun and returns the first reason not to start,
 * as a RunRefusal whose text comes from the language table's Msg group. CheckRunRequest fills the
 * run and checks the input and output folder, then hands over to SettingsRefusal for the checks
 * that need only the settings. PreparationRefusal maps what the run's preparation reported to a
 * refusal in the same form.
 */
#include "gui/window/run_request.h"

#include "app/messages.h"
#include "core/formats.h"
#include "gui/window/input_list.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace {

std::string Message(const char* key) { return GetLanguageText("Msg", key); }

}  // namespace

std::optional<RunRefusal> CheckRunRequest(const RunRequest& request, const ConversionSettings& s, ConversionRun& run,
                                          std::vector<std::string>& unreadable) {
  unreadable.clear();
  FillInputSetFromText(run, request.inputText, unreadable);
  // A folder or a list runs on every core; one file keeps its one worker.
  run.jobs = run.inputFiles.size() > 1 || !run.inputRoot.empty() ? 0 : 1;
  run.outputExtension = request.formatKey;
  std::string folder = request.outputFolder;

  if (run.inputFiles.empty()) return RunRefusal{Message("Empty input files")};
  if (folder.empty()) return RunRefusal{Message("Empty output folder")};
  // The slash is added before the run keeps the folder and before the folder test, so both the run
  // and the error message carry it; "/out" becomes "/out/".
  if (folder.back() != '/') folder += '/';
  run.outputFolder = folder;
  // The folder is stored in the run even when the refusal follows.
  if (!platform::IsFolder(folder)) return RunRefusal{FormatMessageText(Message("Invalid output folder"), folder)};
  return SettingsRefusal(s, run.outputExtension);
}

std::optional<RunRefusal> SettingsRefusal(const ConversionSettings& s, const std::string& formatKey) {
  if (s.doImageResize && s.imageWidth == 0) return RunRefusal{Message("Invalid width")};
  if (s.doImageResize && s.imageHeight == 0) return RunRefusal{Message("Invalid height")};
  if (!IsOutputExtension(formatKey)) return RunRefusal{Message("Invalid conversion type")};
  // The false keeps the status bar at Preparing for both watermark refusals, as RunRefusal's
  // stoppedStatus describes.
  if (s.doWatermark == 2 && s.image.empty()) return RunRefusal{Message("Empty watermark image"), false};
  // Any size of 0 or less is refused, so an empty picture file fails as well.
  if (s.doWatermark == 2 && platform::FileSize(s.image) <= 0)
    return RunRefusal{FormatMessageText(Message("Invalid watermark image"), s.image), false};
  return std::nullopt;
}

std::optional<RunRefusal> PreparationRefusal(PrepareResult result, const std::string& detail,
                                             const ConversionSettings& s) {
  switch (result) {
    case PrepareResult::kReady:
      return std::nullopt;
    case PrepareResult::kNoOverlayModule:
      // This text is built here rather than taken from the language table, and detail follows it
      // after a line break.
      return RunRefusal{"Frames and watermarks need the overlay module, which cannot be loaded:\n" + detail};
    case PrepareResult::kNoWatermarkFont:
      return RunRefusal{FormatMessageText(Message("Invalid watermark font"), s.font), false};
  }
  // Reached only for a value outside the three listed cases, which then counts as ready.
  return std::nullopt;
}
