// A whole session from config.ini to config.ini, ended as a user ends it:
// Alt+X, the close box, or the close box while a run is in progress.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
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
};

VELMORA_GUI_SUITE(SessionTest, "session")
#include "session_qtest.moc"
