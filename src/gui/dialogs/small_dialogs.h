// The Help and Converter menu entries beside the preferences: about box,
// converter finder, user manual, feedback mail, homepage, update checks, and
// the uninstall notice of -U.
#pragma once

#include <QString>
#include <string>

#include "update/update_check.h"

class QWidget;

namespace gui {

class MainWindow;

// The about box: title, version, notice and the maker's two addresses. A link
// click opens its address and leaves the box open; OK, Enter and Escape close
// it. Modal, owned by the window (object name "aboutBox"), deleted on close.
void ShowAboutBox(MainWindow& window);

// The converter finder (object name "converterFinder"): Search opens the
// maker's search for a converter between the two cleaned extensions, after the
// dialog has hidden; focus starts in From. Modal, deleted on close.
void ShowConverterFinder(MainWindow& window);
// A finder field as the search uses it: lower case, cut to its first 12
// characters, then only the ASCII letters and digits kept.
QString CleanExtensionField(const QString& text);

// F1: the user manual shipped with the program, opened with the shell.
void OpenUserManual(MainWindow& window);
// Where the shipped manual lies: docs/manual.html beside the executable, else
// ../share/velmora/docs/manual.html relative to it (the installed layout).
std::string UserManualPath();
// A new mail to the maker's support mailbox, subject "<title> Feedback".
void SendFeedback(MainWindow& window);
void VisitHomepage(MainWindow& window);

// The update check's boxes, questions and shell through the prompt seam.
UpdateFace DesktopUpdateFace(QWidget* parent);
// The Check For a New Version entry: asks the maker's site on a thread of its
// own and reports through the prompt seam once the answer is in. The window
// stays usable meanwhile; while a check runs, another does nothing.
void CheckForUpdateNow(MainWindow& window);
// Run once at start-up, unless in screenshot mode: the scheduled question
// comes only once the window has been painted, so it never stands over an
// empty frame; the check on Yes runs as CheckForUpdateNow's.
void ScheduledUpdateCheck(MainWindow& window);
// Whether the window's check is waiting for the site.
bool UpdateCheckRunning(MainWindow& window);
// Fetch threads not yet ended, the window's or a closed window's.
int UpdateFetchesInFlight();

// The -U window (object name "uninstallNotice"): Next opens the uninstall page
// when the box is still checked; Next or closing ends it. Returns the exit
// code, 0. A QApplication exists.
int RunUninstallNotice();

}  // namespace gui
