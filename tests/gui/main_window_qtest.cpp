// The main window's frame: menus, toolbar, shortcuts, layout, New and Exit.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "engine/run.h"
#include "gui/main_window.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;

namespace {

// Turns a menu's or toolbar's actions into their object names, with "-" for each separator, so
// that order and the placing of separators are compared as one string list; an action with no
// object name shows as an empty entry.
QStringList Entries(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << (a->isSeparator() ? QString("-") : a->objectName());
  return names;
}

}  // namespace

// Each slot builds its own MainWindow on the global settings and run that init() has just reset,
// so no test depends on another's order.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function; without it a change made by one test, such as the folder
  // history written in newClearsTheFieldsButKeepsTheHistory, would carry into the next.
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  void menusAndToolbarStandInOrder() {
    MainWindow w(GlobalSettings(), GlobalRun());
    QStringList menus;
    // Each menu-bar entry becomes "caption: names", which needs every menu-bar action to carry a
    // menu; Options, Add Input Folder and Exit are menu-only and stay off the toolbar.
    for (QAction* m : w.menuBar()->actions()) menus << m->text() + ": " + Entries(m->menu()->actions()).join(' ');
    QCOMPARE(menus, QStringList({
                        "File: actionNew - actionAddInputFile actionAddInputFolder actionSelectOutputFolder - actionExit",
                        "Converter: actionConvert actionPreview - actionFindConverter - actionPreferences",
                        "Help: actionUserManual - actionSendFeedback actionVisitHomepage actionCheckForUpdate - "
                        "actionAbout",
                    }));
    QCOMPARE(Entries(w.mainToolBar()->actions()),
             QString("actionNew actionAddInputFile actionSelectOutputFolder - actionPreferences - actionConvert actionPreview - "
                     "actionUserManual actionSendFeedback actionVisitHomepage actionCheckForUpdate")
                 .split(' '));
  }

  // The caption is expected both as the action's text and as its tooltip; an empty shortcut means
  // none, since an empty QKeySequence prints as an empty string.
  void captionsTooltipsAndShortcuts_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::newRow("New") << "actionNew" << "New" << "Ctrl+N";
    QTest::newRow("Add") << "actionAddInputFile" << "Add Input File..." << "";
    QTest::newRow("Folder") << "actionSelectOutputFolder" << "Select Output Folder..." << "";
    QTest::newRow("Options") << "actionOutputOptions" << "Options..." << "";
    QTest::newRow("Exit") << "actionExit" << "Exit" << "Alt+X";
    QTest::newRow("Convert") << "actionConvert" << "Convert" << "F5";
    QTest::newRow("Preview") << "actionPreview" << "Preview" << "F6";
    QTest::newRow("Finder") << "actionFindConverter" << "Find a File Converter..." << "";
    QTest::newRow("Preferences") << "actionPreferences" << "Preferences..." << "";
    QTest::newRow("Manual") << "actionUserManual" << "User Manual..." << "F1";
    QTest::newRow("Feedback") << "actionSendFeedback" << "Send Feedback" << "";
    QTest::newRow("Homepage") << "actionVisitHomepage" << "Visit the Program's Homepage" << "";
    QTest::newRow("Update") << "actionCheckForUpdate" << "Check For a New Version" << "";
    QTest::newRow("About") << "actionAbout" << "About..." << "";
  }
  void captionsTooltipsAndShortcuts() {
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    MainWindow w(GlobalSettings(), GlobalRun());
    auto* a = w.findChild<QAction*>(action);
    QVERIFY(a);
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->toolTip(), caption);
    QCOMPARE(a->shortcut().toString(), shortcut);
  }

  // The two arrays are read in parallel by index, and each small button's tooltip is the caption
  // of the command it carries.
  void smallButtonsCarryTheirCommands() {
    MainWindow w(GlobalSettings(), GlobalRun());
    const char* const buttons[] = {"smallButtonAdd", "smallButtonOutFolder", "smallButtonOptions"};
    const char* const tips[] = {"Add Input File...", "Select Output Folder...", "Options..."};
    for (int i = 0; i < 3; ++i) {
      auto* b = w.findChild<QToolButton*>(buttons[i]);
      QVERIFY(b);
      QCOMPARE(b->toolTip(), QString(tips[i]));
    }
    QCOMPARE(w.findChild<QLabel*>("inputFileLabel")->text(), QString("Input File:"));
    QCOMPARE(w.findChild<QLabel*>("outputFolderLabel")->text(), QString("Output Folder:"));
    QCOMPARE(w.findChild<QLabel*>("outputFormatLabel")->text(), QString("Output Format:"));
    QCOMPARE(w.windowTitle(), QString("Varnello TGA to JPG 2.8"));
  }

  // Only the width follows the user: fields grow with it, the buttons keep
  // their distance from the right edge, and the height stays 260.
  void layoutFollowsTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("minimum") << 510;
    QTest::newRow("wide") << 800;
    QTest::newRow("below minimum") << 300;
  }
  // The window is asked for a height of 400 and must settle at 260; QTRY waits for that. W is the
  // width the window can keep: 300 gives 510. At 800 the fields are 640 wide (ending at 650), the
  // small buttons start at 654, and the convert button covers 690 to 790, keeping 10 pixels from
  // the right edge.
  void layoutFollowsTheWidth() {
    QFETCH(int, width);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    w.resize(width, 400);
    QTRY_COMPARE(w.height(), 260);
    const int W = std::max(width, 510);
    QCOMPARE(w.width(), W);
    QCOMPARE(w.inputField()->geometry(), QRect(10, 20, W - 160, 20));
    QCOMPARE(w.outFolderBox()->geometry(), QRect(10, 60, W - 160, 21));
    QCOMPARE(w.formatBox()->geometry(), QRect(10, 100, W - 160, 21));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonAdd")->geometry(), QRect(W - 146, 19, 24, 24));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonOutFolder")->geometry(), QRect(W - 146, 59, 24, 24));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonOptions")->geometry(), QRect(W - 146, 99, 24, 24));
    QCOMPARE(w.convertButton()->geometry(), QRect(W - 110, 20, 100, 100));
  }

  // The tab-separated history "/a/\t/b/" fills the folder box with two entries; New must empty the
  // texts, reset the status to "Ready" and clear the run's paths, yet leave both entries. Focus
  // can arrive after the trigger returns, hence QTRY.
  void newClearsTheFieldsButKeepsTheHistory() {
    GlobalSettings().recentOutFolders = "/a/\t/b/";
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    w.inputField()->setText("/x/y.tga");
    w.outFolderBox()->setEditText("/typed/");
    w.SetStatusText("Converting...");
    GlobalRun().inputPath = "/x/y.tga";
    w.findChild<QAction*>("actionNew")->trigger();
    QCOMPARE(w.inputField()->text(), QString());
    QCOMPARE(w.outFolderBox()->currentText(), QString());
    QCOMPARE(w.outFolderBox()->count(), 2);
    QCOMPARE(w.StatusText(), QString("Ready"));
    QCOMPARE(GlobalRun().inputPath, std::string());
    QCOMPARE(GlobalRun().outputFolder, std::string());
    QTRY_VERIFY(w.inputField()->hasFocus());
  }

  // The window must be active before key clicks, or the shortcuts would not fire; Ctrl+N clears
  // the input field without asking to quit, and Alt+X sets the quit flag.
  void shortcutsRaiseTheirCommands() {
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.inputField()->setText("/some/file.tga");
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.inputField()->text(), QString());
    QVERIFY(!w.quitRequested());
    QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
    QVERIFY(w.quitRequested());
  }

  // Closing the window through the close path alone must raise the same quit flag as Exit.
  void closingTheWindowSetsTheQuitFlag() {
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(!w.quitRequested());
    w.close();
    QVERIFY(w.quitRequested());
  }
};

VELMORA_GUI_SUITE(MainWindowTest, "main_window")
#include "main_window_qtest.moc"
