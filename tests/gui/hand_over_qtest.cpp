// The open window's end of opening a file from the desktop: a handed-over file
// becomes the input file, and nothing is taken while a conversion runs.
#include <QAction>
#include <QLineEdit>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>

#include "app/desktop_open.h"
#include "engine/run.h"
#include "gui/hand_over.h"
#include "gui/main_window.h"
#include "gui/progress_dialog.h"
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

  void handedFileBecomesTheInputFile() {
    QTemporaryDir dir;
    const std::string file = gui_test::WriteTga(dir.filePath("handed.tga").toStdString());
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    const std::unique_ptr<QLocalServer> server = gui::ListenForHandOvers(w);
    QVERIFY(server);
    QCOMPARE(HandOverWhileServing(file), HandOverResult::kTaken);
    QCOMPARE(w.inputField()->text(), QString::fromStdString(file));
  }

  // A real run held in progress (its break question open): a handed-over file
  // is refused and the run's input stays; the window itself is never disabled.
  void nothingIsTakenWhileARunIsInProgress() {
    QTemporaryDir dir;
    const std::string running = gui_test::WriteTga(dir.filePath("running.tga").toStdString());
    const std::string late = gui_test::WriteTga(dir.filePath("late.tga").toStdString());
    gui_test::ScriptedPrompts prompts;
    prompts.Later();
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    const std::unique_ptr<QLocalServer> server = gui::ListenForHandOvers(w);
    QVERIFY(server);
    QVERIFY(w.AddInputFile(QString::fromStdString(running)));
    w.findChild<QAction*>("actionConvert")->trigger();
    QVERIFY(w.runInProgress());
    w.progressDialog()->close();  // the break question holds the run
    QVERIFY(gui::QuestionPending());
    QVERIFY(w.isEnabled());
    QCOMPARE(HandOverWhileServing(late), HandOverResult::kRefused);
    QCOMPARE(w.inputField()->text(), QString::fromStdString(running));
    QCOMPARE(GlobalRun().inputPath, running);

    QVERIFY(gui::AnswerPendingQuestion(false));
    QTRY_VERIFY(w.progressDialog()->workerEnded());
    QTest::keyClick(w.progressDialog(), Qt::Key_Escape);
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(HandOverWhileServing(late), HandOverResult::kTaken);
    QCOMPARE(w.inputField()->text(), QString::fromStdString(late));
  }
};

VELMORA_GUI_SUITE(HandOverTest, "hand_over")
#include "hand_over_qtest.moc"
