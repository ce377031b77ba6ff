// The preferences dialog as the main window opens it.
#pragma once

namespace gui {

class MainWindow;

inline constexpr int kPreferencesGeneralPage = 0;
inline constexpr int kPreferencesOutputPage = 3;

// Opens the preferences dialog on `startPage` (Preferences... opens General,
// the Options... button the Output page).
void ShowPreferencesDialog(MainWindow& window, int startPage);

}  // namespace gui
