// Empty pictures under the icon helpers' names, until the icon sets exist.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <utility>
#include <vector>

namespace gui {
void LoadBuiltInIcons();
void ScanThemes();
void LoadThemeIcons(bool largeButtons, bool smallIcons, bool toolbarIcons);
QIcon SmallIcon(const QString& name);
QIcon ToolbarIcon(const QString& name);
QPixmap LargeButtonPicture(const QString& name);
QPixmap AboutBanner();
std::vector<std::pair<QString, QString>> InstalledThemes();
}  // namespace gui
