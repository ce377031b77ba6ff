// The entry points of the desktop-window module (velmora-gui.so). The
// executable opens the module only in graphical mode, so that a command-line
// run never loads the GUI toolkit.
#pragma once

extern "C" {

struct GuiEntryPoints {
  // The graphical session: configuration, language table, icons, the main
  // window and its event loop, then the window placement and the configuration
  // saved. The `inputCount` paths of `inputs` (files or a folder) become the
  // input, as if they had been handed over. Returns the exit code.
  int (*runWindow)(int argc, char** argv, const char* const* inputs, int inputCount);
  // Builds the window with sample entries and saves velmora1.jpg and
  // velmora1x.jpg into `folder` (empty: the current folder). Returns the exit code.
  int (*runScreenshots)(int argc, char** argv, const char* folder);
  // The small uninstall notice window. Returns the exit code.
  int (*showUninstallNotice)(int argc, char** argv);
};

// The module's one exported function; returns its table.
const GuiEntryPoints* VelmoraGuiEntryPoints();
}

inline constexpr const char* kGuiModuleFile = "velmora-gui.so";
inline constexpr const char* kGuiEntrySymbol = "VelmoraGuiEntryPoints";
// The Debian package that holds the module.
inline constexpr const char* kGuiPackageName = "velmora-gui";
