// The Help and Converter menu entries beside the preferences: about box,
// converter finder, user manual, feedback mail, homepage, update checks, and
// the uninstall notice of -U.
#pragma once

namespace gui {

class MainWindow;

void ShowAboutBox(MainWindow& window);
void ShowConverterFinder(MainWindow& window);
// F1: the user manual shipped with the program, opened with the shell.
void OpenUserManual(MainWindow& window);
// A new mail to the maker's support mailbox, subject "<title> Feedback".
void SendFeedback(MainWindow& window);
void VisitHomepage(MainWindow& window);
// The Check For a New Version entry: asks the maker's site and reports.
void CheckForUpdateNow(MainWindow& window);
// Run once after the main window is shown, unless in screenshot mode.
void ScheduledUpdateCheck(MainWindow& window);
// The -U window; returns the exit code. A QApplication exists.
int RunUninstallNotice();

}  // namespace gui
