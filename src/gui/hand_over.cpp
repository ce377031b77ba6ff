#include "gui/hand_over.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "app/desktop_open.h"
#include "gui/main_window.h"

namespace gui {

namespace {

// A client that sends nothing useful is dropped after this.
constexpr int kClientTimeoutMs = 3000;

void BringToFront(MainWindow& window) {
  window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}

void Answer(QLocalSocket* client, const std::string& answer) {
  client->write(QByteArray::fromStdString(answer + "\n"));
  client->flush();
  client->disconnectFromServer();
}

void ServeClient(QLocalSocket* client, MainWindow& window) {
  // A line longer than any accepted path never fills more than this.
  client->setReadBufferSize(static_cast<qint64>(kMaxHandedPath) + 2);
  QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  QTimer::singleShot(kClientTimeoutMs, client, [client] { client->abort(); });
  QObject::connect(client, &QLocalSocket::readyRead, client, [client, &window] {
    if (!client->canReadLine()) {
      if (client->bytesAvailable() > static_cast<qint64>(kMaxHandedPath)) Answer(client, "refused");
      return;
    }
    std::string line = client->readLine(static_cast<qint64>(kMaxHandedPath) + 2).toStdString();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // A running conversion reads the input set without locks; a dialog is
    // working on the window's state. Neither is interrupted.
    if (window.runInProgress() || QApplication::activeModalWidget()) return Answer(client, "refused");
    std::string file;
    std::string answer = AnswerHandOver(line, file);
    if (!file.empty() && !window.AddHandedInput(QString::fromStdString(file))) answer = "refused";
    Answer(client, answer);
    if (!file.empty() && answer == "ok") BringToFront(window);
  });
}

}  // namespace

std::unique_ptr<QLocalServer> ListenForHandOvers(MainWindow& window) {
  std::string error;
  const QString path = QString::fromStdString(WindowSocketPath(error));
  if (path.isEmpty()) return nullptr;
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a window that ended without cleaning up: ours to remove,
  // since this process holds the instance lock.
  QLocalServer::removeServer(path);
  if (!server->listen(path)) return nullptr;
  QLocalServer* raw = server.get();
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, &window] {
    while (QLocalSocket* client = raw->nextPendingConnection()) ServeClient(client, window);
  });
  return server;
}

}  // namespace gui
