// The graphical session from configuration to configuration, and the
// screenshot mode that builds the same window.
#pragma once

#include <QPixmap>
#include <QString>
#include <string>
#include <vector>

namespace gui {

class MainWindow;

// Tells the platform layer the size of the primary screen; a QApplication exists.
void RegisterDesktopSize();

// Loads config.ini and the language table, loads the icons, shows the main
// window and runs the event loop until the quit flag is set; then stores the
// window placement, empties the folder history when it is not kept, and saves
// config.ini. `inputs` (files or a folder) become the input once the window
// shows; files handed over by later starts are added while it runs. Returns
// the exit code.
int RunGraphicalSession(int argc, char** argv, const std::vector<std::string>& inputs);
// The same inside a QApplication that exists already.
int RunSession(const std::vector<std::string>& inputs);

// Builds the window with the sample entries, lets it settle for half a second,
// then saves velmora1.jpg and the 180-pixel-wide velmora1x.jpg into `folder`
// (empty: the current folder). Returns 0 when both were written.
int CaptureScreenshots(int argc, char** argv, const std::string& folder);

// The sample entries and focus walk of the screenshot window.
void FillScreenshotSamples(MainWindow& window);
// The screenshot as saved: the window with the maker's site drawn on it.
QPixmap MarkedScreenshot(const QPixmap& window, const QString& site);
// The height that keeps the aspect of a width × height picture scaled to
// `targetWidth` pixels, rounded half away from zero.
int ScaledHeight(int width, int height, int targetWidth);

}  // namespace gui
