// What the window checks before a conversion run starts, apart from any widget:
// the fields as typed, the settings, and the answer the user is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/run/prepare.h"
#include "engine/run/run.h"
#include "settings/settings.h"

// The window's three fields as they stand when Convert is pressed.
struct RunRequest {
  std::string inputText;  // one file or folder, or a quoted list of files
  std::string outputFolder;
  std::string formatKey;
};

// Why a run does not start: the warning's text, and whether the status bar
// then says "Conversion stopped" (otherwise it keeps "Preparing...").
struct RunRefusal {
  std::string message;
  bool stoppedStatus = true;
};

// Fills the run from the request (input set, worker count, output folder
// ending in "/", output extension) and checks it, first refusal wins: input
// files, output folder field, output folder, resize width, resize height,
// output format, watermark picture named, watermark picture readable. Folders
// that cannot be read, and list entries that give no file, are named in
// `unreadable`. Reads the file system but starts nothing: no module, no font,
// no sweep.
std::optional<RunRefusal> CheckRunRequest(const RunRequest& request, const ConversionSettings& s, ConversionRun& run,
                                          std::vector<std::string>& unreadable);

// The checks of CheckRunRequest that read only the settings and the output
// format, in its order; the preview makes them too.
std::optional<RunRefusal> SettingsRefusal(const ConversionSettings& s, const std::string& formatKey);

// The refusal for what the run's preparation found (the overlay module, then
// the watermark font); nothing for kReady.
std::optional<RunRefusal> PreparationRefusal(PrepareResult result, const std::string& detail,
                                             const ConversionSettings& s);
