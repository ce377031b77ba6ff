// The open window's end of opening a file from the desktop: a handed-over file
// becomes the input file; while the window is busy or not yet built, it waits.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QApplication>
#include <QLocalServer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>

#include "app/desktop_open.h"
#include "engine/run/run.h"
#include "gui/window/hand_over.h"
#include "gui/window/main_window.h"
#include "gui/dialogs/progress_dialog.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;

namespace {

// Hands `file` over from another thread, as a second start would, while this
// thread runs the window's events until the answer is in.
HandOverResult HandOverWhileServing(const std::string& file) {
  auto result = std::async(std::launch::async, [file] { return HandOverToWindow(file); });
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(5);
  return result.get();
}

}  // namespace

class HandOverTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // The socket listens before the window is there: a file handed over then
  // is taken at once and becomes the input when the window serves.
  void handedFileBecomesTheInputFile() {
    QTemporaryDir dir;
    const std::string file = gui_test::WriteTga(dir.filePath("handed.tga").toStdString());
    const std::unique_ptr<gui::HandOverServer> server = gui::HandOverServer::Listen();
    QVERIFY(server);
    QCOMPARE(HandOverWhileServing(file), HandOverResult::kTaken);
    QCOMPARE(server->waiting(), QStringList{QString::fromStdString(file)});
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    server->Serve(w);
    QCOMPARE(w.inputField()->text(), QString::fromStdString(file));
    QVERIFY(server->waiting().isEmpty());
  }

  // Any byte a Linux name may hold comes over, a line end included: an idle
  // window takes the file, and Convert writes it.
  void aNameWithALineEndIsTaken() {
    QTemporaryDir dir;
    const std::string file = gui_test::WriteTga(dir.filePath("new\nline 100%.tga").toStdString());
    gui_test::ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    const std::unique_ptr<gui::HandOverServer> server = gui::HandOverServer::Listen();
    QVERIFY(server);
    server->Serve(w);
    QCOMPARE(HandOverWhileServing(file), HandOverResult::kTaken);
    QCOMPARE(w.InputPaths(), QStringList{QString::fromStdString(file)});
    w.findChild<QAction*>("actionConvert")->trigger();
    QVERIFY(w.progressDialog());
    QTRY_VERIFY_WITH_TIMEOUT(w.progressDialog()->workerEnded(), 60000);
    QCOMPARE(w.progressDialog()->windowTitle(), QString("Conversion complete (1/1)"));
    QVERIFY(QFile::exists(dir.filePath("new\nline 100%.jpg")));
    QVERIFY(prompts.asked().isEmpty());
  }

  // While a run is held in progress (its break question open) or the
  // preferences are open, a handed-over file is taken but waits; the field
  // keeps its input until the run or the dialog has closed, then takes it.
  void aFileHandedOverWhileBusyWaits_data() {
    QTest::addColumn<bool>("run");
    QTest::newRow("run in progress") << true;
    QTest::newRow("preferences open") << false;
  }
  void aFileHandedOverWhileBusyWaits() {
    QFETCH(bool, run);
    QTemporaryDir dir;
    const std::string first = gui_test::WriteTga(dir.filePath("first.tga").toStdString());
    const std::string late = gui_test::WriteTga(dir.filePath("late.tga").toStdString());
    gui_test::ScriptedPrompts prompts;
    prompts.Later();
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    const std::unique_ptr<gui::HandOverServer> server = gui::HandOverServer::Listen();
    QVERIFY(server);
    server->Serve(w);
    QVERIFY(w.AddInputFile(QString::fromStdString(first)));
    if (run) {
      w.findChild<QAction*>("actionConvert")->trigger();
      QVERIFY(w.runInProgress());
      w.progressDialog()->close();  // the break question holds the run
      QVERIFY(gui::QuestionPending());
    } else {
      w.PreferencesCommand();
      QTRY_VERIFY(QApplication::activeModalWidget());
    }
    QVERIFY(w.isEnabled());
    QCOMPARE(HandOverWhileServing(late), HandOverResult::kTaken);
    QTest::qWait(300);
    QCOMPARE(w.inputField()->text(), QString::fromStdString(first));

    if (run) {
      QVERIFY(gui::AnswerPendingQuestion(false));
      QTRY_VERIFY(w.progressDialog()->workerEnded());
      QTest::keyClick(w.progressDialog(), Qt::Key_Escape);
    } else {
      QApplication::activeModalWidget()->findChild<QPushButton*>("cancelButton")->click();
    }
    QTRY_VERIFY(w.inputField()->text().contains(QString::fromStdString(late)));
  }
};

VELMORA_GUI_SUITE(HandOverTest, "hand_over")
#include "hand_over_qtest.moc"
