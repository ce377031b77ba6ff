/*
 * Each Help and Converter entry here returns at once without effect, and the uninstall notice
 * returns exit code 0.
 */
#include "gui/small_dialogs.h"

#include "gui/main_window.h"

namespace gui {

void ShowAboutBox(MainWindow&) {}
void ShowConverterFinder(MainWindow&) {}
void OpenUserManual(MainWindow&) {}
void SendFeedback(MainWindow&) {}
void VisitHomepage(MainWindow&) {}
void CheckForUpdateNow(MainWindow&) {}
void ScheduledUpdateCheck(MainWindow&) {}
int RunUninstallNotice() { return 0; }

}  // namespace gui
