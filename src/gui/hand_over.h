// The open window's end of opening a file from the desktop: a later start hands
// it a file path over a local socket, and the window adds the file.
#pragma once

#include <memory>

class QLocalServer;

namespace gui {

class MainWindow;

// Listens at the window's socket in the user's runtime folder (closed to other
// users). Each connection may send one line: the absolute path of an existing
// file of an accepted type or of a folder, at most kMaxHandedPath bytes. An
// accepted path is added as MainWindow::AddHandedInput adds it (paths of one
// burst join one list) and the window comes to the front; the answer is "ok",
// else "refused" (also while a conversion runs or a dialog is open). Null when
// the socket cannot be made: the window then works without it.
std::unique_ptr<QLocalServer> ListenForHandOvers(MainWindow& window);

}  // namespace gui
