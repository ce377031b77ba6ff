/*
 * Gives each icon helper a body that loads nothing and returns an empty icon, pixmap or theme
 * list, so callers build and run unchanged.
 */
#include "gui/icons_fallback.h"

namespace gui {
void LoadBuiltInIcons() {}
void ScanThemes() {}
void LoadThemeIcons(bool, bool, bool) {}
QIcon SmallIcon(const QString&) { return {}; }
QIcon ToolbarIcon(const QString&) { return {}; }
QPixmap LargeButtonPicture(const QString&) { return {}; }
QPixmap AboutBanner() { return {}; }
std::vector<std::pair<QString, QString>> InstalledThemes() { return {}; }
}  // namespace gui
