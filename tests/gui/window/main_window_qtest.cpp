// The main window's frame: menus, toolbar, shortcuts, layout, New and Exit.
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <cstring>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "engine/run/run.h"
#include "gui/themes/icons.h"
#include "gui/window/main_window.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/dialogs/prompts.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;

namespace {

// Turns actions into their object names, with "-" for each separator, so a whole menu or toolbar
// compares as one list; for example New, a separator and Add Input File give "actionNew -
// actionAddInputFile".
QStringList Entries(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << (a->isSeparator() ? QString("-") : a->objectName());
  return names;
}

// The controls below the toolbar, in the window's coordinates.
const char* const kPlacedControls[] = {
    "inputFileLabel", "outputFolderLabel", "outputFormatLabel", "inputField", "outFolderBox", "formatBox",
    "smallButtonAdd", "smallButtonOutFolder", "smallButtonOptions", "convertButton", "footer"};

// geometry() is relative to the parent, and the controls sit in different parents, so each
// rectangle is mapped to the top-level window before any two are compared.
QRect InWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The window size first, then one line per placed control; whole lists are compared, so one
// control that moved shows up by name in the difference.
QStringList Geometries(const MainWindow& w) {
  QStringList lines{QString("window %1x%2").arg(w.width()).arg(w.height())};
  for (const char* name : kPlacedControls) {
    const QRect r = InWindow(w.findChild<QWidget*>(name));
    lines << QString("%1 %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  }
  return lines;
}

// Every control lies between the toolbar and the status bar, and none covers another.
QStringList Overlaps(const MainWindow& w) {
  QStringList problems;
  // QRect::bottom() is top + height - 1, so a control whose top is at or above this row touches or
  // overlaps the toolbar.
  const int top = InWindow(w.mainToolBar()).bottom();
  const int bottom = InWindow(w.statusBar()).top();
  for (const char* name : kPlacedControls) {
    const QRect r = InWindow(w.findChild<QWidget*>(name));
    // right() at or past the window width means the control reaches the right edge or is clipped
    // by it.
    if (r.top() <= top || r.bottom() >= bottom || r.right() >= w.width()) problems << QString(name) + " outside";
    // Only labels are checked for being cut: one shorter than its font's line height cannot show
    // its text whole.
    if (auto* label = w.findChild<QLabel*>(name); label && label->fontMetrics().height() > r.height())
      problems << QString(name) + " cut";
    // strcmp < 0 visits each unordered pair once and skips a control paired with itself, so one
    // overlap is reported once, as "a covers b" with the names in byte order.
    for (const char* other : kPlacedControls)
      if (std::strcmp(name, other) < 0 && r.intersects(InWindow(w.findChild<QWidget*>(other))))
        problems << QString(name) + " covers " + other;
  }
  return problems;
}

// Picks `uiSize` in the preferences and confirms with OK, as a user does.
void ChooseIconSize(MainWindow& w, int uiSize) {
  w.findChild<QAction*>("actionPreferences")->trigger();
  // The dialog is looked up as a child of the window, so this relies on the preferences being
  // parented to it.
  auto* dialog = w.findChild<QDialog*>("preferencesDialog");
  QVERIFY(dialog);
  // The combo index stands for the UI size value directly; the test later reads the same number
  // back from uiSize.
  dialog->findChild<QComboBox*>("Interface/UI Size")->setCurrentIndex(uiSize);
  QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
  // Waits until the dialog is gone from the window's children, so the steps after this see the
  // size OK applied; a QVERIFY failing here returns only from this helper, while the test's
  // failure is still recorded.
  QTRY_VERIFY(!w.findChild<QDialog*>("preferencesDialog"));
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every slot builds its own window on the shared GlobalSettings and GlobalRun; resetting both
  // first keeps one test's changes from reaching the next.
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // Menu titles drop their '&' and each entry becomes its object name; every action in the menu
  // bar is taken to own a menu.
  void menusAndToolbarStandInOrder() {
    MainWindow w(GlobalSettings(), GlobalRun());
    QStringList menus;
    for (QAction* m : w.menuBar()->actions())
      menus << QString(m->text()).remove('&') + ": " + Entries(m->menu()->actions()).join(' ');
    QCOMPARE(menus, QStringList({
                        "File: actionNew - actionAddInputFile actionAddInputFolder actionSelectOutputFolder - actionExit",
                        "Converter: actionConvert actionPreview - actionFindConverter - actionPreferences",
                        "Help: actionUserManual - actionSendFeedback actionVisitHomepage actionCheckForUpdate - "
                        "actionAbout",
                    }));
    // The toolbar holds a subset of the menu commands in its own grouping: Add Input Folder, Exit,
    // Find Converter and About are left out.
    QCOMPARE(Entries(w.mainToolBar()->actions()),
             QString("actionNew actionAddInputFile actionSelectOutputFolder - actionPreferences - actionConvert actionPreview - "
                     "actionUserManual actionSendFeedback actionVisitHomepage actionCheckForUpdate")
                 .split(' '));
  }

  // An empty shortcut means the action has none; the tooltip must equal the caption with its '&'
  // removed. Options is checked here though it appears in no menu or toolbar list above.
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
  // QKeySequence::toString gives the portable text, such as "Ctrl+N", and an empty string for an
  // action with no shortcut.
  void captionsTooltipsAndShortcuts() {
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    MainWindow w(GlobalSettings(), GlobalRun());
    auto* a = w.findChild<QAction*>(action);
    QVERIFY(a);
    QCOMPARE(QString(a->text()).remove('&'), caption);
    QCOMPARE(a->toolTip(), caption);
    QCOMPARE(a->shortcut().toString(), shortcut);
  }

  // Every menu and every item in it has a key of its own, so Alt with a
  // letter, or F10, opens a menu and a letter then picks its item.
  void menusOpenFromTheKeyboard() {
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The access key is the lower-cased character after the first '&'; "&File" gives 'f'. It is
    // null when there is no '&' or the '&' ends the text.
    auto keyOf = [](const QAction* a) {
      const qsizetype at = a->text().indexOf('&');
      return at < 0 || at + 1 >= a->text().size() ? QChar() : a->text()[at + 1].toLower();
    };
    QString titles;
    for (QAction* m : w.menuBar()->actions()) {
      // Title keys must differ across the menu bar; item keys below need only differ within their
      // own menu, so one letter may recur in different menus.
      QVERIFY2(!keyOf(m).isNull() && !titles.contains(keyOf(m)), qPrintable(m->text()));
      titles += keyOf(m);
      QString items;
      for (QAction* a : m->menu()->actions()) {
        if (a->isSeparator()) continue;
        QVERIFY2(!keyOf(a).isNull() && !items.contains(keyOf(a)), qPrintable(a->text()));
        items += keyOf(a);
      }
    }
    QMenu* file = w.menuBar()->actions().front()->menu();
    // Alt with the first title's letter must open the File menu; it is closed again before F10 is
    // tried.
    QTest::keyClick(&w, titles[0].toLatin1(), Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    file->close();
    QTRY_VERIFY(!file->isVisible());
    // F10 only highlights the first menu in the bar, so the active action is compared instead of a
    // menu being visible.
    QTest::keyClick(&w, Qt::Key_F10);
    QTRY_COMPARE(w.menuBar()->activeAction(), w.menuBar()->actions().front());
  }

  void smallButtonsCarryTheirCommands() {
    MainWindow w(GlobalSettings(), GlobalRun());
    const char* const buttons[] = {"smallButtonAdd", "smallButtonOutFolder", "smallButtonOptions"};
    const char* const tips[] = {"Add Input File...", "Select Output Folder...", "Options..."};
    // The two arrays are parallel: the tip at index i belongs to the button at index i.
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
    // 300 lies below the 510 minimum, so the window must refuse it and keep 510.
    QTest::addColumn<int>("width");
    QTest::newRow("minimum") << 510;
    QTest::newRow("wide") << 800;
    QTest::newRow("below minimum") << 300;
  }
  void layoutFollowsTheWidth() {
    QFETCH(int, width);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    // The height asked for is 400, but the window is held at 260, so only the width takes effect.
    w.resize(width, 400);
    QTRY_COMPARE(w.height(), 260);
    const int W = std::max(width, 510);
    QCOMPARE(w.width(), W);
    // At width 800 the fields are 640 wide, ending at x 650; the small buttons start at 654 and
    // end at 678, and Convert spans 690 to 790, keeping a 10-pixel right margin at every width.
    QCOMPARE(w.inputField()->geometry(), QRect(10, 20, W - 160, 20));
    QCOMPARE(w.outFolderBox()->geometry(), QRect(10, 60, W - 160, 21));
    QCOMPARE(w.formatBox()->geometry(), QRect(10, 100, W - 160, 21));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonAdd")->geometry(), QRect(W - 146, 19, 24, 24));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonOutFolder")->geometry(), QRect(W - 146, 59, 24, 24));
    QCOMPARE(w.findChild<QToolButton*>("smallButtonOptions")->geometry(), QRect(W - 146, 99, 24, 24));
    QCOMPARE(w.convertButton()->geometry(), QRect(W - 110, 20, 100, 100));
  }

  // At every icon size the window grows by what the toolbar adds beyond its
  // Large height, and the controls keep their places below it, clear of each
  // other and of the status bar: the same after the preferences change the
  // size, after a chooser closes, and after a restart at that size.
  void layoutAtEveryIconSize_data() {
    // Sizes run 0 to 4 as Small, Medium, Large, Extra Large and Huge, as the row names show.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("Huge to Small") << 4 << 0;
    QTest::newRow("Huge to Medium") << 4 << 1;
    QTest::newRow("Huge to Large") << 4 << 2;
    QTest::newRow("Large to Extra Large") << 2 << 3;
    QTest::newRow("Small to Huge") << 0 << 4;
    QTest::newRow("Large to Medium") << 2 << 1;
  }
  // The first window, built straight at `to`, stands for a restart and records the reference
  // geometry; the second starts at `from`, switches through the preferences, and must then match
  // it exactly.
  void layoutAtEveryIconSize() {
    QFETCH(int, from);
    QFETCH(int, to);
    QTemporaryDir folder;
    gui_test::ScriptedPrompts prompts;
    GlobalSettings().uiSize = to;
    // Icons are reloaded after uiSize changes and before the window is built, so the new window
    // starts with icons of that size.
    gui::LoadThemeIcons(false, false, true);
    QStringList restarted;
    {
      MainWindow w(GlobalSettings(), GlobalRun());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Both phases are measured at the 510 minimum width, so their geometry lists compare line by
      // line.
      w.resize(510, w.height());
      QTRY_COMPARE(Overlaps(w), QStringList());
      restarted = Geometries(w);
      // What the icons add beyond Large: the toolbar's size hint is not to be
      // trusted offscreen.
      QCOMPARE(w.height(), 260 + std::max(0, gui::ToolbarIconPixels(to) - gui::ToolbarIconPixels(2)));
      QCOMPARE(w.mainToolBar()->iconSize().height(), gui::ToolbarIconPixels(to));
    }

    GlobalSettings().uiSize = from;
    gui::LoadThemeIcons(false, false, true);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Widening before the switch and narrowing after makes the layout be worked out again once the
    // new size is in place.
    w.resize(700, w.height());
    ChooseIconSize(w, to);
    QCOMPARE(GlobalSettings().uiSize, to);
    w.resize(510, w.height());
    // QTRY_COMPARE gives the relayout time to run through the event loop.
    QTRY_COMPARE(Geometries(w), restarted);
    QCOMPARE(Overlaps(w), QStringList());
    // The chooser is scripted to return a folder, so no real dialog opens; closing it must not
    // move any control.
    prompts.Choose(folder.path());
    w.findChild<QAction*>("actionSelectOutputFolder")->trigger();
    QCOMPARE(Geometries(w), restarted);
  }

  void newClearsTheFieldsButKeepsTheHistory() {
    // Recent folders are separated by a tab, so two entries go in and both must survive New.
    GlobalSettings().recentOutFolders = "/a/\t/b/";
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    w.inputField()->setText("/x/y.tga");
    w.outFolderBox()->setEditText("/typed/");
    w.SetStatusText("Converting...");
    // The engine's input path is set by hand to show that New clears the run's state too, not only
    // the fields.
    GlobalRun().inputPath = "/x/y.tga";
    w.findChild<QAction*>("actionNew")->trigger();
    QCOMPARE(w.inputField()->text(), QString());
    QCOMPARE(w.outFolderBox()->currentText(), QString());
    QCOMPARE(w.outFolderBox()->count(), 2);
    QCOMPARE(w.StatusText(), QString("Ready"));
    QCOMPARE(GlobalRun().inputPath, std::string());
    QCOMPARE(GlobalRun().outputFolder, std::string());
    // Focus reaches the input field only after events are processed, hence the retry.
    QTRY_VERIFY(w.inputField()->hasFocus());
  }

  // Every shortcut and every small button, pressed as a user presses them,
  // runs its own command: what each one did, told by what it opened or changed.
  void controlsRunTheirCommands_data() {
    QTest::addColumn<QString>("control");  // "key SEQUENCE" or "button NAME"
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+N") << "key Ctrl+N" << "new";
    QTest::newRow("Alt+X") << "key Alt+X" << "quit";
    // The output folder box starts empty, so F5 and the Convert button both stop with this
    // warning.
    const QString noFolder =
        "warning: The output folder's field is empty. Please, select existed output folder and try again!";
    QTest::newRow("F5") << "key F5" << noFolder;
    QTest::newRow("F1") << "key F1" << "shell: manual.html";
    QTest::newRow("add button") << "button smallButtonAdd" << "open files: Select Input Files";
    QTest::newRow("folder button") << "button smallButtonOutFolder" << "folder: Select Output Folder";
    QTest::newRow("options button") << "button smallButtonOptions" << "preferences page 3";
    QTest::newRow("convert button") << "button convertButton" << noFolder;
  }
  void controlsRunTheirCommands() {
    QFETCH(QString, control);
    QFETCH(QString, effect);
    gui_test::ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // A non-empty field lets the "new" effect be seen: the field is empty afterwards only if New
    // ran.
    w.inputField()->setText("/typed/not-a-file.tga");
    // The part after the first space: "key Ctrl+N" gives "Ctrl+N", and "button convertButton"
    // gives the object name.
    const QString what = control.section(' ', 1);
    if (control.startsWith("key")) {
      const QKeySequence sequence(what);
      // Only the first chord is pressed; every key row here is a single chord.
      QTest::keyClick(&w, Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
    } else {
      auto* button = w.findChild<QAbstractButton*>(what);
      QVERIFY(button);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // Every effect that can be seen is collected, and exactly one is expected, so a control that
    // did two things, or nothing, fails.
    QStringList observed;
    if (w.quitRequested()) observed << "quit";
    if (w.inputField()->text().isEmpty()) observed << "new";
    // The Options button must open the preferences on page 3.
    if (auto* dialog = w.findChild<gui::PreferencesDialog*>()) observed << QString("preferences page %1").arg(dialog->CurrentPage());
    for (const gui::PromptRequest& r : prompts.asked()) {
      switch (r.kind) {
        case gui::PromptKind::Warning: observed << "warning: " + r.text; break;
        // Only the file name of a shell open is kept, so where the manual is installed does not
        // matter.
        case gui::PromptKind::ShellOpen: observed << "shell: " + QFileInfo(r.text).fileName(); break;
        case gui::PromptKind::OpenFiles: observed << "open files: " + r.title; break;
        case gui::PromptKind::Folder: observed << "folder: " + r.title; break;
        default: observed << "other prompt: " + r.title; break;
      }
    }
    QCOMPARE(observed, QStringList{effect});
  }

  // OK in the preferences opened from the window redraws the window: the
  // toolbar at the new icon size, the new theme's pictures, the format box
  // refilled as the settings say, the folder box cut to Out Folders Number.
  void preferencesOkRedrawsTheWindow() {
    // Themes come from the build's graphics folder for this test; the folder is set back to "" at
    // the end so later tests do not see them.
    gui::SetThemeFolder(VELMORA_BUILD_GFX);
    gui::LoadBuiltInIcons();
    gui::ScanThemes();
    QVERIFY(!gui::InstalledThemes().empty());
    ConversionSettings& s = GlobalSettings();
    s.uiTheme = "gone";  // not installed: the window shows the built-in pictures
    s.uiSize = 0;
    s.recentOutFolders = "/a/\t/b/\t/c/\t/d/\t/e/";
    MainWindow w(s, GlobalRun());
    w.show();
    QCOMPARE(w.mainToolBar()->iconSize(), QSize(16, 16));
    QCOMPARE(w.outFolderBox()->count(), 5);
    const QImage convertBefore = w.convertButton()->icon().pixmap(64, 64).toImage();
    const QImage newBefore = w.formatBox()->itemIcon(0).pixmap(16, 16).toImage();
    // The format box is emptied first, so its refill on OK can be seen in currentText.
    w.formatBox()->setCurrentIndex(-1);

    w.findChild<QAction*>("actionPreferences")->trigger();
    auto* dialog = w.findChild<gui::PreferencesDialog*>();
    QVERIFY(dialog);
    dialog->findChild<QComboBox*>("Interface/UI Size")->setCurrentIndex(3);
    auto* theme = dialog->findChild<QComboBox*>("Interface/UI Theme");
    // With the saved theme missing, the dialog preselects the first installed theme, and OK then
    // saves it to the settings.
    QCOMPARE(theme->currentData().toString(), gui::InstalledThemes().front().first);
    // Out Folders Number 2 must cut the five recent folders down to two.
    dialog->findChild<QSpinBox*>("Advanced/Out Folders Number#spin")->setValue(2);
    QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);

    QCOMPARE(s.uiTheme, gui::InstalledThemes().front().first.toStdString());
    // UI size 3 gives 48-pixel toolbar icons, where size 0 gave 16.
    QCOMPARE(w.mainToolBar()->iconSize(), QSize(48, 48));
    QVERIFY(w.convertButton()->icon().pixmap(64, 64).toImage() != convertBefore);
    QCOMPARE(w.formatBox()->currentText(), QString("JPG (JPEG File Format)"));
    QVERIFY(w.formatBox()->itemIcon(0).pixmap(16, 16).toImage() != newBefore);
    QCOMPARE(w.outFolderBox()->count(), 2);
    gui::SetThemeFolder("");
  }

  // Tab walks the rows of the window: each field, then its button, then Convert.
  void tabFollowsTheRows() {
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.inputField()->setFocus();
    QStringList order{w.focusWidget()->objectName()};
    // Six presses visit seven controls; the labels take no focus and are not in the chain.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
      order << w.focusWidget()->objectName();
    }
    QCOMPARE(order, QStringList({"inputField", "smallButtonAdd", "outFolderBox", "smallButtonOutFolder", "formatBox",
                                 "smallButtonOptions", "convertButton"}));
  }

  // Windows that menu items open are titled without the item's ellipsis.
  void windowTitlesDropTheEllipsis_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("title");
    QTest::newRow("Preferences") << "actionPreferences" << "preferencesDialog" << "Preferences";
    QTest::newRow("About") << "actionAbout" << "aboutBox" << "About";
  }
  void windowTitlesDropTheEllipsis() {
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(QString, title);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    // The menu text must carry the ellipsis, so the title's lack of one is a real difference.
    QVERIFY(w.findChild<QAction*>(action)->text().endsWith("..."));
    w.findChild<QAction*>(action)->trigger();
    QDialog* opened = nullptr;
    QTRY_VERIFY((opened = w.findChild<QDialog*>(dialog)) && opened->isVisible());
    QCOMPARE(opened->windowTitle(), title);
    // reject closes the opened dialog so it does not outlive this test.
    opened->reject();
  }

  // Closing the window, not only Exit, sets the flag the caller reads to decide whether to quit.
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
