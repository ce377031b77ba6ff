#include "gui/window/hand_over.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include "app/desktop_open.h"
#include "gui/window/main_window.h"
#include "gui/window/path_text.h"

namespace gui {

namespace {

// A client that sends nothing useful is dropped after this.
constexpr int kClientTimeoutMs = 3000;
// How often waiting paths look for the window to be free again.
constexpr int kRetryMs = 200;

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

}  // namespace

std::unique_ptr<HandOverServer> HandOverServer::Listen() {
  std::string error;
  const QString path = QString::fromStdString(WindowSocketPath(error));
  if (path.isEmpty()) return nullptr;
  std::unique_ptr<HandOverServer> self(new HandOverServer);
  self->server_ = std::make_unique<QLocalServer>();
  self->server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a window that ended without cleaning up: ours to remove,
  // since this process holds the instance lock.
  QLocalServer::removeServer(path);
  if (!self->server_->listen(path)) return nullptr;
  HandOverServer* raw = self.get();
  QObject::connect(raw->server_.get(), &QLocalServer::newConnection, raw, [raw] {
    while (QLocalSocket* client = raw->server_->nextPendingConnection()) raw->ServeClient(client);
  });
  raw->retry_.setInterval(kRetryMs);
  QObject::connect(&raw->retry_, &QTimer::timeout, raw, [raw] { raw->Deliver(); });
  return self;
}

HandOverServer::~HandOverServer() = default;

void HandOverServer::Serve(MainWindow& window) {
  window_ = &window;
  Deliver();
}

void HandOverServer::ServeClient(QLocalSocket* client) {
  // A line longer than any accepted path never fills more than this.
  client->setReadBufferSize(static_cast<qint64>(kMaxHandedLine) + 2);
  QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  QTimer::singleShot(kClientTimeoutMs, client, [client] { client->abort(); });
  QObject::connect(client, &QLocalSocket::readyRead, this, [this, client] {
    if (!client->canReadLine()) {
      if (client->bytesAvailable() > static_cast<qint64>(kMaxHandedLine)) Answer(client, "refused");
      return;
    }
    std::string line = client->readLine(static_cast<qint64>(kMaxHandedLine) + 2).toStdString();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::string path;
    const std::string answer = AnswerHandOver(line, path);
    Answer(client, answer);
    if (path.empty() || answer != "ok") return;
    waiting_ << PathText(path);
    Deliver();
  });
}

void HandOverServer::Deliver() {
  // A running conversion reads the input set without locks; a dialog is
  // working on the window's state. Neither is interrupted: the paths wait.
  if (!window_ || waiting_.isEmpty() || window_->runInProgress() || QApplication::activeModalWidget()) {
    if (window_ && !waiting_.isEmpty())
      retry_.start();
    else
      retry_.stop();
    return;
  }
  retry_.stop();
  bool added = false;
  for (const QString& path : std::exchange(waiting_, {})) added = window_->AddHandedInput(path) || added;
  if (added) BringToFront(*window_);
}

}  // namespace gui
