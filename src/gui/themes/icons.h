// The three icon sets of the window (large buttons, small icons, toolbar
// icons), filled with the built-in pictures and replaceable by a theme package
// from the gfx/ folder. Pictures are looked up by name each time a control is
// built, so controls built after a theme change show the new pictures.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace gui {

// Fills all three sets and the about box banner with the built-in pictures.
void LoadBuiltInIcons();

// Lists the theme packages (NAME.zip) of the theme folder. Call once after
// LoadBuiltInIcons; a missing folder gives an empty list.
void ScanThemes();

// Reloads the chosen sets from the package named by the UI Theme setting; the
// toolbar set at the UI Size setting's pixel size. When that package is gone,
// UI Theme becomes the theme listed last. A picture is replaced only when the
// package reads soundly and the picture's file is there and decodes; otherwise
// every picture keeps what it had.
void LoadThemeIcons(bool largeButtons, bool smallIcons, bool toolbarIcons);

// Installed themes in the order of their keys (case-insensitive): first the
// key (the package's file name without ".zip", what UI Theme stores), second
// the display name, which is empty when the package names none.
std::vector<std::pair<QString, QString>> InstalledThemes();

// Toolbar icon edge in pixels for a UI Size code: 0 16, 1 24, 2 32, 3 48,
// 4 64, anything else 16.
int ToolbarIconPixels(int uiSize);

QIcon SmallIcon(const QString& name);
// At the UI Size setting's pixel size, scaled when the picture has another size.
QIcon ToolbarIcon(const QString& name);
QPixmap LargeButtonPicture(const QString& name);
QPixmap AboutBanner();

// Theme folder: gfx/ beside the executable when it exists, else
// ../share/velmora/gfx/ relative to it; ends in "/". Tests point it elsewhere
// with SetThemeFolder (an empty text restores the default).
std::string ThemeFolder();
void SetThemeFolder(const std::string& folder);

}  // namespace gui
