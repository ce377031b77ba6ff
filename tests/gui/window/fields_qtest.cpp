// The input, output-folder and format fields: the requesters, drops and the
// folder history.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "engine/run/run.h"
#include "gui/window/input_list.h"
#include "gui/window/path_text.h"
#include "gui/window/main_window.h"
#include "gui/window/out_folders.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;
using gui_test::ScriptedPrompts;

namespace {

// Collects the box's item texts in index order, so a whole box can be checked against one expected
// list in a single comparison.
QStringList BoxItems(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Reads the remembered history from GlobalSettings through gui::OutFolderEntry for indexes 0 to 9,
// skipping empty results, so it shows what is stored rather than what the box displays, and it
// sees at most ten entries.
QStringList History() {
  QStringList entries;
  for (int i = 0; i < 10; ++i) {
    const std::string e = gui::OutFolderEntry(GlobalSettings().recentOutFolders, i);
    if (!e.empty()) entries << QString::fromStdString(e);
  }
  return entries;
}

}  // namespace

// Each test builds its own MainWindow over the shared GlobalSettings and GlobalRun, so the state
// those hold is what the window reads at construction and what the checks inspect afterwards.
class FieldsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path(const char* name) const { return dir_.path() + "/" + name; }
  // The final separator matters: folders are compared in the form with a trailing "/", as the
  // window stores them after adding a file.
  QString Folder() const { return dir_.path() + "/"; }

 private slots:
  // Runs before every test, so the history, folder number, format and run paths that one test sets
  // never reach the next.
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // The field's text for awkward names gives back exactly those names, alone
  // and in a list, whatever the quoting it needs.
  void listTextRoundTrip_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("quotes") << QByteArray("/p/say \"hi\".tga");
    QTest::newRow("leading quote") << QByteArray("\"a.tga");
    QTest::newRow("backslashes") << QByteArray("/p/a\\\\b\\\".tga");
    QTest::newRow("blanks at both ends") << QByteArray("  /p/two  blanks.tga ");
    QTest::newRow("not UTF-8") << QByteArray("/p/\xff\xfe.tga");
    QTest::newRow("leading dash") << QByteArray("-i.tga");
    QTest::newRow("plain") << QByteArray("/p/a.tga");
  }
  // Each name is checked alone, then in a three-entry list beside a name with a blank and a copy
  // with "2" appended, so quoting must separate neighbours as well as keep each name whole.
  void listTextRoundTrip() {
    QFETCH(QByteArray, name);
    const std::vector<std::string> one{name.toStdString()};
    QCOMPARE(ParseInputText(InputListText(one)), one);
    const std::vector<std::string> list{name.toStdString(), "/p/b c.tga", name.toStdString() + "2"};
    const std::string text = InputListText(list);
    // QVERIFY2 prints the produced field text when the parse does not give the list back.
    QVERIFY2(ParseInputText(text) == list, text.c_str());
    // And through the field itself, which holds the text as Qt's UTF-16.
    QLineEdit field;
    field.setText(PathText(text));
    // PathText and PathBytes must carry the raw bytes through UTF-16 unchanged, which the row with
    // bytes that are not valid UTF-8 depends on.
    QVERIFY2(ParseInputText(PathBytes(field.text())) == list, text.c_str());
  }

  void historyKeepsTheNewestFirstWithoutDuplicates_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    // Trace: five kept and "/f/" is new, so it goes to the head and "/e/", the oldest, falls off
    // to keep five.
    QTest::newRow("new folder drops the oldest") << "/a/\t/b/\t/c/\t/d/\t/e/" << 5 << "/f/" << "/f/ /a/ /b/ /c/ /d/";
    QTest::newRow("known folder moves to the head") << "/a/\t/b/\t/c/\t/d/\t/e/" << 5 << "/d/" << "/d/ /a/ /b/ /c/ /e/";
    // "/PICS/" matches "/Pics/" regardless of case, so the old entry is removed and the new
    // spelling is kept at the head.
    QTest::newRow("other letter case is the same folder") << "/a/\t/Pics/\t/c/" << 5 << "/PICS/" << "/PICS/ /a/ /c/";
    QTest::newRow("blanks and empty fields are skipped") << " /a/ \t\t/b/" << 5 << "/c/" << "/c/ /a/ /b/";
    QTest::newRow("entries past the number are dropped") << "/a/\t/b/\t/c/\t/d/" << 2 << "/x/" << "/x/ /a/";
    QTest::newRow("number 0 keeps the new folder alone") << "/a/\t/b/" << 0 << "/x/" << "/x/";
    QTest::newRow("negative number keeps the new folder alone") << "/a/" << -3 << "/x/" << "/x/";
  }
  void historyKeepsTheNewestFirstWithoutDuplicates() {
    QFETCH(QString, history);
    QFETCH(int, number);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    ConversionSettings& s = GlobalSettings();
    s.recentOutFolders = history.toStdString();
    // The stored number is an int8_t; every row's value fits, including the negative one.
    s.outFoldersNumber = static_cast<int8_t>(number);
    // A real folder changes the history and returns true; the empty folder that follows must
    // return false and leave the stored string exactly as it was.
    QVERIFY(gui::RememberOutFolder(s, folder.toStdString()));
    // The history is stored tab-separated; joining with spaces only makes the expected strings
    // easier to read.
    QCOMPARE(QString::fromStdString(s.recentOutFolders).split('\t').join(' '), expected);
    const std::string before = s.recentOutFolders;
    QVERIFY(!gui::RememberOutFolder(s, ""));
    QCOMPARE(s.recentOutFolders, before);
  }

  // Adding a file fills an empty folder box with the file's folder and puts it
  // at the head of the history; a folder already shown stays.
  void addingAFileFillsOnlyAnEmptyFolderBox() {
    const QString tga = QString::fromStdString(gui_test::WriteTga(Path("a.tga").toStdString()));
    // One existing entry, so the added file's folder must be placed ahead of it, giving two box
    // items.
    GlobalSettings().recentOutFolders = "/old/";
    MainWindow w(GlobalSettings(), GlobalRun());
    QVERIFY(w.AddInputFile(tga));
    QCOMPARE(w.inputField()->text(), tga);
    QCOMPARE(w.outFolderBox()->currentText(), Folder());
    QCOMPARE(BoxItems(w.outFolderBox()), QStringList({Folder(), "/old/"}));
    // The run's output folder is set together with the box, in the same form with the final
    // separator.
    QCOMPARE(GlobalRun().outputFolder, Folder().toStdString());

    // A folder already shown in the box, so the second add must leave both the box and the stored
    // history as they are.
    w.outFolderBox()->setEditText("/typed/");
    const QString other = QString::fromStdString(gui_test::WriteTga(Path("b.TGA").toStdString()));
    QVERIFY(w.AddInputFile(other));
    QCOMPARE(w.inputField()->text(), other);
    QCOMPARE(w.outFolderBox()->currentText(), QString("/typed/"));
    // History, not the box, proves that typed text is not remembered: only the first file's folder
    // and "/old/" are stored.
    QCOMPARE(History(), QStringList({Folder(), "/old/"}));
  }

  // With no entries to show, the box still shows the folder the run will use.
  void addingAFileWithNoHistoryShownStillShowsTheFolder() {
    // With zero entries to keep, the box has no history items, yet its edit text must still show
    // the file's folder.
    GlobalSettings().outFoldersNumber = 0;
    MainWindow w(GlobalSettings(), GlobalRun());
    QVERIFY(w.AddInputFile(QString::fromStdString(gui_test::WriteTga(Path("a.tga").toStdString()))));
    QCOMPARE(w.outFolderBox()->currentText(), Folder());
    QCOMPARE(GlobalRun().outputFolder, Folder().toStdString());
  }

  void refusedFilesChangeNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The three rows cover a zero-byte Targa, a file with another extension and a file with no
    // extension, each refused.
    QTest::newRow("empty Targa") << "empty.tga" << QByteArray();
    QTest::newRow("other type") << "picture.png" << QByteArray("not a targa");
    QTest::newRow("no extension") << "targa" << QByteArray("x");
  }
  void refusedFilesChangeNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    gui_test::WriteFile(Path(qPrintable(name)).toStdString(), bytes.toStdString());
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.inputField()->setText("/kept.tga");
    // A refused file returns false and leaves the field's earlier text, an empty folder box, no
    // remembered folder and no prompt.
    QVERIFY(!w.AddInputFile(Path(qPrintable(name))));
    QCOMPARE(w.inputField()->text(), QString("/kept.tga"));
    QCOMPARE(w.outFolderBox()->currentText(), QString());
    QCOMPARE(GlobalSettings().recentOutFolders, std::string());
    QVERIFY(prompts.asked().isEmpty());
  }

  void theInputRequesterAsksWithTheTargaFilter() {
    const QString tga = QString::fromStdString(gui_test::WriteTga(Path("c.tga").toStdString()));
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    // Set after the window is built, so the requester must read the run's input path when it is
    // triggered, not at construction.
    GlobalRun().inputPath = "/last/run.tga";
    // Choose scripts the answer that the next requester returns instead of opening a real dialog.
    prompts.Choose(tga);
    w.findChild<QAction*>("actionAddInputFile")->trigger();
    QCOMPARE(prompts.asked().size(), 1);
    const gui::PromptRequest& asked = prompts.asked().front();
    QCOMPARE(asked.kind, gui::PromptKind::OpenFiles);
    QCOMPARE(asked.title, QString("Select Input Files"));
    QCOMPARE(asked.startPath, QString("/last/run.tga"));
    QCOMPARE(asked.filter,
             QString("All Supported Files (*.tga *.targa);;Truevision Targa (*.targa *.tga);;All Files (*)"));
    QCOMPARE(w.inputField()->text(), tga);
    // The next requester proposes no file: one was just added.
    prompts.Cancel();
    w.findChild<QAction*>("actionAddInputFile")->trigger();
    QCOMPARE(prompts.asked().last().startPath, QString());
    QCOMPARE(w.inputField()->text(), tga);
  }

  // Every dropped file is kept, in the order dropped; the field lists them
  // quoted, its tooltip one a line, and the output folder is the first one's.
  void aDropOfThreeFilesKeepsThemAll() {
    // The first file sits in a subfolder, so the expected output folder proves it comes from the
    // first dropped file rather than the temporary directory.
    QDir(dir_.path()).mkdir("other");
    const QString first = QString::fromStdString(gui_test::WriteTga(Path("other/one.tga").toStdString()));
    const QString second = QString::fromStdString(gui_test::WriteTga(Path("two.tga").toStdString()));
    const QString third = QString::fromStdString(gui_test::WriteTga(Path("three.tga").toStdString()));
    // Dropped in second place, this text file is skipped: it is absent from the field, the tooltip
    // and InputPaths.
    gui_test::WriteFile(Path("notes.txt").toStdString(), "not a picture");
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(Path("notes.txt")), QUrl::fromLocalFile(second),
                  QUrl::fromLocalFile(third)});
    const QPoint at = w.rect().center();
    // The drag must be accepted on entry; the drop that follows uses the same data.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    QCOMPARE(w.inputField()->text(), "\"" + first + "\" \"" + second + "\" \"" + third + "\"");
    QCOMPARE(w.inputField()->toolTip(), first + "\n" + second + "\n" + third);
    QCOMPARE(w.InputPaths(), QStringList({first, second, third}));
    QCOMPARE(w.outFolderBox()->currentText(), Path("other/"));
  }

  // Choosing folders through the requester with five kept: a known one moves to
  // the head, in any letter case; a new one drops the oldest; a path that is
  // not a folder changes nothing.
  void theFolderRequesterFeedsTheHistory() {
    QStringList folders;
    for (const char* name : {"f1", "f2", "f3", "f4", "f5", "F6"}) {
      QVERIFY(QDir(dir_.path()).mkpath(name));
      folders << Path(name) + "/";
    }
    ConversionSettings& s = GlobalSettings();
    s.outFoldersNumber = 5;
    // History seeded with f1 to f5 in order, tab-joined, matching the five the box may show.
    s.recentOutFolders = folders.mid(0, 5).join('\t').toStdString();
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    QCOMPARE(BoxItems(w.outFolderBox()), folders.mid(0, 5));

    prompts.Choose(Path("f3"));  // as the chooser gives it: no final separator
    w.findChild<QAction*>("actionSelectOutputFolder")->trigger();
    QCOMPARE(prompts.asked().last().title, QString("Select Output Folder"));
    // f3 was third, so it moves to the head and the rest keep their order: f3, f1, f2, f4, f5.
    QCOMPARE(BoxItems(w.outFolderBox()), QStringList({folders[2], folders[0], folders[1], folders[3], folders[4]}));
    QCOMPARE(w.outFolderBox()->currentText(), folders[2]);

    prompts.Choose(Path("F6"));
    w.findChild<QAction*>("actionSelectOutputFolder")->trigger();
    // The next requester starts at the current folder, f3 with its separator.
    QCOMPARE(prompts.asked().last().startPath, folders[2]);
    // F6 is new, so it takes the head and f5, now the oldest, is dropped to keep five.
    QCOMPARE(BoxItems(w.outFolderBox()), QStringList({folders[5], folders[2], folders[0], folders[1], folders[3]}));
    QCOMPARE(GlobalRun().outputFolder, folders[5].toStdString());

    // A path that is not a folder leaves the box items and the run's output folder exactly as they
    // were after F6.
    prompts.Choose(Path("missing"));
    w.findChild<QAction*>("actionSelectOutputFolder")->trigger();
    QCOMPARE(BoxItems(w.outFolderBox()), QStringList({folders[5], folders[2], folders[0], folders[1], folders[3]}));
    QCOMPARE(GlobalRun().outputFolder, folders[5].toStdString());
  }

  void typingAFolderSetsTheRunsFolderUntrimmed() {
    MainWindow w(GlobalSettings(), GlobalRun());
    // Edited text reaches the run's output folder as typed, with its leading and trailing blanks
    // kept.
    w.outFolderBox()->setEditText(" /typed/here ");
    QCOMPARE(GlobalRun().outputFolder, std::string(" /typed/here "));
  }

  void theFormatBoxListsAndStoresTheFormat() {
    // An unknown stored format; the box still lists only JPG, selects index 0 and gives "jpg" as
    // the selected key.
    GlobalSettings().outputFormat = "nope";
    MainWindow w(GlobalSettings(), GlobalRun());
    QCOMPARE(BoxItems(w.formatBox()), QStringList({"JPG (JPEG File Format)"}));
    QCOMPARE(w.formatBox()->currentData().toInt(), 0);
    QCOMPARE(gui::SelectedFormatKey(w.formatBox()), std::string("jpg"));
  }
};

VELMORA_GUI_SUITE(FieldsTest, "fields")
#include "fields_qtest.moc"
