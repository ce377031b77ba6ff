// A whole session from config.ini to config.ini, ended as a user ends it:
// Alt+X, the close box, or the close box while a run is in progress.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
#include "gui/preferences/preferences.h"
#include "gui/dialogs/progress_dialog.h"
#include "gui/window/session.h"
#include "qtest_support.h"
#include "settings/config.h"
#include "settings/settings.h"

using gui::MainWindow;

namespace {

MainWindow* SessionWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<MainWindow*>(w)) return window;
  return nullptr;
}

}  // namespace

class SessionTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  void endingTheSessionSavesIt_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("history");  // Out Folders History
    QTest::newRow("Alt+X, history not kept") << "Alt+X" << 0;
    QTest::newRow("close box, history kept") << "close box" << 1;
    QTest::newRow("close box during a run") << "during a run" << 0;
  }
  void endingTheSessionSavesIt() {
    QFETCH(QString, ending);
    QFETCH(int, history);
    QTemporaryDir dir;
    const std::string input = gui_test::WriteTga(dir.filePath("run.tga").toStdString(), 900, 700);
    ConversionSettings stored;
    ResetSettings(stored, false);
    stored.outFoldersHistory = static_cast<int8_t>(history);
    stored.recentOutFolders = (dir.path() + "/").toStdString();
    stored.updateRange = 5;  // no scheduled question
    stored.x = 40;
    stored.y = 50;
    SaveConfiguration(stored, ConfigFilePath());
    QVERIFY(QFile::exists(QString::fromStdString(ConfigFilePath())));

    gui_test::ScriptedPrompts prompts;
    bool ended = false;
    QTimer::singleShot(0, [&] {
      MainWindow* w = SessionWindow();
      QVERIFY(w);
      QVERIFY(QTest::qWaitForWindowActive(w));
      w->resize(640, 300);
      w->move(120, 130);
      QTRY_COMPARE(w->pos(), QPoint(120, 130));
      if (ending == "Alt+X") {
        QTest::keyClick(w, Qt::Key_X, Qt::AltModifier);
      } else if (ending == "close box") {
        w->close();
      } else {
        w->inputField()->setText(QString::fromStdString(input));
        w->outFolderBox()->setEditText(dir.path());
        w->findChild<QAction*>("actionConvert")->trigger();
        QVERIFY(w->runInProgress());
        ConversionProgress& progress = w->progressDialog()->progress();
        const auto inHand = [&progress] {
          std::lock_guard<std::mutex> lock(progress.progressMutex);
          return progress.currentIndex == 1;
        };
        QTRY_VERIFY(inHand());
        w->close();  // the file in hand is finished, then the window closes
      }
      ended = true;
    });
    // A step that failed above leaves the window open: end the session anyway.
    QTimer::singleShot(60000, [] {
      if (MainWindow* w = SessionWindow()) w->close();
    });
    QCOMPARE(gui::RunSession({}), 0);
    QVERIFY(ended);
    QVERIFY(!SessionWindow());

    ConversionSettings loaded;
    ResetSettings(loaded, false);
    LoadConfiguration(loaded, ConfigFilePath());
    QCOMPARE(QRect(loaded.x, loaded.y, loaded.width, loaded.height), QRect(120, 130, 640, 260));
    QCOMPARE(loaded.recentOutFolders, history == 0 ? std::string() : stored.recentOutFolders);
    QCOMPARE(QFile::exists(dir.filePath("run.jpg")), ending == "during a run");
    QVERIFY(prompts.asked().isEmpty());
  }

  // Settings that cannot be saved are told once, with the cause, from
  // Preferences' OK on; the window goes on, and the session's last save
  // tells nothing more.
  void aSaveThatFailsIsToldOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("disk full") << "full";
    QTest::newRow("config.ini is a folder") << "folder";
  }
  void aSaveThatFailsIsToldOnce() {
    QFETCH(QString, how);
    const QString path = QString::fromStdString(ConfigFilePath());
    QFile::remove(path);
    if (how == "folder") QVERIFY(QDir().mkpath(path));
    // A file that may grow to 16 bytes only stands for a full disk, also for root.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    if (how == "full") QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString cause = how == "full" ? "File too large" : "Is a directory";

    gui_test::ScriptedPrompts prompts;
    QTimer::singleShot(0, [&] {
      MainWindow* w = SessionWindow();
      QVERIFY(w);
      for (int i = 0; i < 2; ++i) {
        w->PreferencesCommand();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QDialog*>("preferencesDialog")) && dialog->isVisible());
        dialog->findChild<QPushButton*>("okButton")->click();
        QTRY_VERIFY(!w->findChild<QDialog*>("preferencesDialog"));
      }
      QVERIFY(w->isVisible());
      w->close();
    });
    QTimer::singleShot(60000, [] {
      if (MainWindow* w = SessionWindow()) w->close();
    });
    const int code = gui::RunSession({});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    QCOMPARE(code, 0);
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::Error);
    QCOMPARE(prompts.asked().front().text, "Unable to save the file: " + path + "!\n" + cause);
    if (how == "folder") QVERIFY(QDir(path).removeRecursively());
  }

  // A config.ini that is not a regular file (here a FIFO, which would wait
  // for a writer) is not read: the window opens at once with the defaults.
  void aFifoForConfigIsNotRead() {
    const std::string path = ConfigFilePath();
    QFile::remove(QString::fromStdString(path));
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    // Should the start wait after all, a writer comes after 10 seconds and
    // offers a width, so that the test ends and shows it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!write(fd, "[Window]\nWidth = 600\n", 21);
        close(fd);
      }
    });
    QElapsedTimer started;
    started.start();
    qint64 shownAfter = -1;
    int width = 0;
    QTimer::singleShot(0, [&] {
      shownAfter = started.elapsed();
      if (MainWindow* w = SessionWindow()) {
        width = w->width();
        w->close();
      }
    });
    QCOMPARE(gui::RunSession({}), 0);
    done = true;
    writer.join();
    QVERIFY2(shownAfter >= 0 && shownAfter < 5000, qPrintable(QString::number(shownAfter)));
    QCOMPARE(width, 510);
    QFile::remove(QString::fromStdString(path));
  }
};

VELMORA_GUI_SUITE(SessionTest, "session")
#include "session_qtest.moc"
