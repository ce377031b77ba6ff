// The module's one exported symbol: the table the executable calls through.
#include "app/gui_module.h"

#include "gui/window/session.h"
#include "gui/dialogs/small_dialogs.h"

#include <QApplication>
#include <string>
#include <vector>

namespace {

// Copies inputCount C strings into owned text before the session starts.
int RunWindow(int argc, char** argv, const char* const* inputs, int inputCount) {
  std::vector<std::string> paths;
  for (int i = 0; i < inputCount; ++i) paths.emplace_back(inputs[i]);
  return gui::RunGraphicalSession(argc, argv, paths);
}

// A null folder goes on as empty text.
int RunScreenshots(int argc, char** argv, const char* folder) {
  return gui::CaptureScreenshots(argc, argv, folder ? folder : "");
}

// The QApplication is built before any dialog and lives until the notice returns.
int ShowUninstallNotice(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::RegisterDesktopSize();
  return gui::RunUninstallNotice();
}

// Positional: the order follows the fields of GuiEntryPoints.
const GuiEntryPoints kEntryPoints = {RunWindow, RunScreenshots, ShowUninstallNotice};

}  // namespace

// Unmangled and visible, so the executable finds it by this name.
extern "C" __attribute__((visibility("default"))) const GuiEntryPoints* VelmoraGuiEntryPoints() { return &kEntryPoints; }
