// The open window's end of opening a file from the desktop: a later start hands
// it a path over a local socket, and the window adds it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace gui {

class MainWindow;

// Listens at the window's socket in the user's runtime folder (closed to other
// users). Each connection may send one line: the absolute path of an existing
// file of an accepted type or of a folder, at most kMaxHandedPath bytes. An
// accepted path is answered "ok" at once and added as
// MainWindow::AddHandedInput adds it (paths of one burst join one list), and
// the window comes to the front; other lines are answered "refused". Paths
// that come before the window is there, or while a conversion runs or a
// dialog is open, wait and join the field once those have closed.
class HandOverServer : public QObject {
 public:
  // Null when the socket cannot be made: the window then works without it.
  static std::unique_ptr<HandOverServer> Listen();
  ~HandOverServer() override;

  // The window that takes the paths, from now on.
  void Serve(MainWindow& window);
  // Paths waiting for the window.
  const QStringList& waiting() const { return waiting_; }

 private:
  HandOverServer() = default;
  void ServeClient(QLocalSocket* client);
  void Deliver();

  std::unique_ptr<QLocalServer> server_;
  QPointer<MainWindow> window_;
  QStringList waiting_;
  QTimer retry_;
};

}  // namespace gui
