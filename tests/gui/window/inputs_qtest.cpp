// A folder or several files as the window's input: how they get into the
// field, and the run over them on every core, named as the command line names
// a folder's files.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "engine/run/run.h"
#include "platform/platform.h"
#include "gui/window/main_window.h"
#include "gui/window/path_text.h"
#include "gui/dialogs/progress_dialog.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;
using gui::ProgressDialog;
using gui_test::ScriptedPrompts;

namespace {

// Every file below `root`, as paths relative to it, sorted.
QStringList FilesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

void Drop(MainWindow& w, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  QDragEnterEvent enter(w.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  QDropEvent drop(w.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
}

}  // namespace

class InputsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.path() + "/" + name; }
  QString Tga(const QString& name) const {
    QDir().mkpath(QFileInfo(Path(name)).path());
    return QString::fromStdString(gui_test::WriteTga(Path(name).toStdString()));
  }
  // A tree with subfolders, a second file named like the first in each of
  // them, an empty Targa and a file of another type.
  void Tree(const QString& root) {
    for (const char* name : {"x.tga", "a/x.tga", "a/y.TGA", "b/x.tga", "b/c/z.targa"}) Tga(root + "/" + name);
    gui_test::WriteFile(Path(root + "/empty.tga").toStdString(), "");
    gui_test::WriteFile(Path(root + "/notes.txt").toStdString(), "not a picture");
  }
  ProgressDialog* RunToTheEnd(MainWindow& w) {
    w.findChild<QAction*>("actionConvert")->trigger();
    ProgressDialog* dialog = w.progressDialog();
    if (dialog && !QTest::qWaitFor([dialog] { return dialog->workerEnded(); }, 60000)) return nullptr;
    return dialog;
  }

 private slots:
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // However the folder comes in, it fills the field and, with the output box
  // empty, becomes the output folder itself; the run then writes exactly the
  // names `velmora -i FOLDER` writes for a copy of the tree, refusals included.
  void aFolderConvertsAsTheCommandLineDoes_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("mask");
    QTest::newRow("typed, numbered") << 0 << 1 << "%n%_%filename%.%ext%";
    QTest::newRow("chosen, flattened") << 1 << 0 << "%filename%.%ext%";
    QTest::newRow("dropped, mirrored") << 2 << 1 << "%filename%.%ext%";
  }
  void aFolderConvertsAsTheCommandLineDoes() {
    QFETCH(int, how);
    QFETCH(int, keep);
    QFETCH(QString, mask);
    const QString tag = QTest::currentDataTag();
    const QString window = Path(tag + "/window"), command = Path(tag + "/command");
    Tree(tag + "/window");
    Tree(tag + "/command");
    ConversionSettings& s = GlobalSettings();
    s.keepSubfolders = static_cast<int8_t>(keep);
    s.filenameMask = mask.toStdString();
    ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.show();
    if (how == 0) {
      w.inputField()->setText(window);
      w.outFolderBox()->setEditText(window + "/");
    } else if (how == 1) {
      QAction* command = w.findChild<QAction*>("actionAddInputFolder");
      QVERIFY(command);
      QCOMPARE(command->text().remove('&'), QString("Add Input Folder..."));
      QVERIFY(w.findChild<QMenu*>("menuFile")->actions().contains(command));
      prompts.Choose(window);
      command->trigger();
      QCOMPARE(prompts.asked().size(), 1);
      QCOMPARE(prompts.asked().front().kind, gui::PromptKind::Folder);
      QCOMPARE(prompts.asked().front().title, QString("Select Input Folder"));
    } else {
      Drop(w, {window});
    }
    QCOMPARE(w.inputField()->text(), window);
    QCOMPARE(w.outFolderBox()->currentText(), window + "/");

    ProgressDialog* dialog = RunToTheEnd(w);
    QVERIFY(dialog);
    // Refused names are failures: such a run is not titled complete.
    QCOMPARE(dialog->windowTitle(), keep ? QString("Conversion complete (5/5)") : QString("Conversion ended with failures (5/5)"));

    QProcess cli;
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", runtime.path());
    cli.setProcessEnvironment(env);
    QStringList args{"-q", "-i", command, "--filename-mask=" + mask};
    if (!keep) args << "--no-subfolders";
    cli.start(VELMORA_BINARY, args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(FilesBelow(window), FilesBelow(command));
    QVERIFY(FilesBelow(window).size() > 7);  // JPEGs were written beside the inputs
    const int expected = keep ? 5 : 3;      // flattened, the x.tga after a/x.tga are refused
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: %1 of 5").arg(expected));
    QCOMPARE(dialog->failureList() != nullptr, !keep);
    if (!keep) QVERIFY(dialog->failureList()->toPlainText().contains(window + "/b/x.tga: the output name"));
  }

  // A multiple selection, then the field edited by hand: the files convert in
  // the order written, one broken file among them is named with its reason in
  // a list the user can copy, and the others are numbered in list order.
  void aListEditedByHandRunsInItsOrder() {
    const QString a = Tga("list/a.tga"), b = Tga("list/b.tga"), c = Tga("list/c.tga");
    const QString broken = Path("list/broken.tga");
    gui_test::WriteFile(broken.toStdString(), "definitely not a targa file");
    GlobalSettings().filenameMask = "%n%_%filename%.%ext%";
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    prompts.ChooseFiles({a, b});
    w.findChild<QAction*>("actionAddInputFile")->trigger();
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::OpenFiles);
    QCOMPARE(w.inputField()->text(), "\"" + a + "\" \"" + b + "\"");
    QCOMPARE(w.outFolderBox()->currentText(), Path("list/"));

    w.inputField()->setText("\"" + c + "\"  \"" + broken + "\" " + a);
    QCOMPARE(w.inputField()->toolTip(), c + "\n" + broken + "\n" + a);
    w.findChild<QAction*>("actionConvert")->trigger();
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    const QPoint centre = dialog->frameGeometry().center();
    QVERIFY(QTest::qWaitFor([dialog] { return dialog->workerEnded(); }, 60000));
    // Grown for the list, it stays centred where it stood.
    QTRY_VERIFY(dialog->failureList());
    QVERIFY((dialog->frameGeometry().center() - centre).manhattanLength() <= 2);
    QCOMPARE(dialog->windowTitle(), QString("Conversion ended with failures (3/3)"));
    QCOMPARE(w.StatusText(), QString("Conversion ended with failures"));
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 2 of 3"));
    QCOMPARE(dialog->progressBar()->value() * 3, dialog->progressBar()->maximum() * 2);
    QVERIFY(dialog->failureList());
    const QString failures = dialog->failureList()->toPlainText();
    QVERIFY2(failures.startsWith(broken + ": ") && !failures.contains('\n'), qPrintable(failures));
    QVERIFY(failures.size() > broken.size() + 2);  // a reason follows the name
    QVERIFY(dialog->failureList()->isReadOnly());
    dialog->failureList()->selectAll();
    QVERIFY(dialog->failureList()->textCursor().hasSelection());
    QCOMPARE(FilesBelow(Path("list")), QStringList({"00001_c.jpg", "00002_a.jpg", "a.tga", "b.tga", "broken.tga", "c.tga"}));
  }

  // A second run of the same folder with Skip Up To Date converts nothing: the
  // dialog counts the skipped files on a line of their own, all of it shown.
  void aSecondFolderRunSkipsWhatIsUpToDate() {
    const QString root = Path("again");
    for (const char* name : {"/1.tga", "/2.tga"}) Tga(QString("again") + name);
    GlobalSettings().skipUpToDate = 1;
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputPaths({root}));
    ProgressDialog* first = RunToTheEnd(w);
    QVERIFY(first);
    QCOMPARE(first->fileLabel()->text(), QString("Files converted: 2 of 2"));
    QTest::mouseClick(first->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!w.runInProgress());

    ProgressDialog* second = RunToTheEnd(w);
    QVERIFY(second);
    QCOMPARE(second->fileLabel()->text(), QString("Files converted: 0 of 2\nFiles skipped (up to date): 2"));
    QVERIFY(!second->failureList());
    const QLabel* label = second->fileLabel();
    QVERIFY(label->height() >= 2 * label->fontMetrics().lineSpacing());
    QVERIFY(second->progressBar()->geometry().top() >= label->geometry().bottom());
    QVERIFY(second->rect().contains(second->okButton()->geometry()));
  }

  // A folder and a file in one start (each handed in as a desktop start
  // hands them) make one list: the folder's files with their subfolders, then
  // the file. A typed list naming a file that is not there names it among the
  // failures.
  void foldersAndFilesMakeOneList() {
    const QString folder = Path("mixed/tree"), file = Tga("mixed/single.tga");
    Tga("mixed/tree/one.tga");
    Tga("mixed/tree/sub/two.tga");
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddHandedInput(folder));
    QVERIFY(w.AddHandedInput(file));
    QCOMPARE(w.inputField()->text(), "\"" + folder + "\" \"" + file + "\"");
    w.outFolderBox()->setEditText(Path("mixed/out/"));
    QDir().mkpath(Path("mixed/out"));
    ProgressDialog* dialog = RunToTheEnd(w);
    QVERIFY(dialog);
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 3 of 3"));
    QCOMPARE(FilesBelow(Path("mixed/out")), QStringList({"one.jpg", "single.jpg", "sub/two.jpg"}));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!w.runInProgress());

    const QString missing = Path("mixed/gone.tga");
    w.inputField()->setText("\"" + file + "\" \"" + missing + "\"");
    dialog = RunToTheEnd(w);
    QVERIFY(dialog && dialog->failureList());
    QVERIFY2(dialog->failureList()->toPlainText().contains(missing + ": not found"),
             qPrintable(dialog->failureList()->toPlainText()));
  }

  // Names that are not UTF-8, dropped and handed over, keep every byte through
  // the field to the files written.
  void namesThatAreNotUtf8Convert() {
    const std::string folder = Path("bytes").toStdString();
    QDir().mkpath(Path("bytes"));
    const std::string dropped = gui_test::WriteTga(folder + "/\xff\xfe.tga");
    const std::string handed = gui_test::WriteTga(folder + "/caf\xe9.tga");
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(dropped).toPercentEncoding("/"))});
    QDragEnterEvent enter(w.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QDropEvent drop(w.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    QCOMPARE(w.InputPaths().size(), 1);
    QCOMPARE(PathBytes(w.InputPaths().front()), dropped);
    QVERIFY(w.AddHandedInput(PathText(dropped)));
    QVERIFY(w.AddHandedInput(PathText(handed)));
    ProgressDialog* dialog = RunToTheEnd(w);
    QVERIFY(dialog);
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 2 of 2"));
    for (const std::string& output : {folder + "/\xff\xfe.jpg", folder + "/caf\xe9.jpg"})
      QVERIFY2(platform::FileSize(output) > 0, output.c_str());
  }

  // One file in the field is converted even when its output is up to date.
  void oneFileIgnoresSkipUpToDate() {
    const QString input = Tga("single/1.tga"), output = Path("single/1.jpg");
    gui_test::WriteFile(output.toStdString(), "stale");
    QFile stale(output);
    QVERIFY(stale.open(QIODevice::ReadWrite));
    QVERIFY(stale.setFileTime(QFileInfo(input).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    stale.close();
    GlobalSettings().skipUpToDate = 1;
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputPaths({input}));
    QVERIFY(RunToTheEnd(w));
    QVERIFY(QFileInfo(output).size() > 5);
  }

  // The break question during a folder run: while it is open no file starts;
  // Yes starts no more and names what was left, No lets every file convert.
  void breakingAFolderRun_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("written");
    QTest::newRow("No") << false << "Conversion complete (3/3)" << 3;
    QTest::newRow("Yes") << true << "Conversion stopped (0/3)" << 0;
  }
  void breakingAFolderRun() {
    QFETCH(bool, yes);
    QFETCH(QString, title);
    QFETCH(int, written);
    const QString root = Path(QString("held-") + QTest::currentDataTag());
    for (const char* name : {"/1.tga", "/2.tga", "/3.tga"}) Tga(QFileInfo(root).fileName() + name);
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputPaths({root}));
    w.findChild<QAction*>("actionConvert")->trigger();
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    dialog->progress().held = true;  // as the question holds it, before any file starts
    int startedWhileAsked = -1;
    prompts.whileOpen = [&](const gui::PromptRequest&) {
      QTest::qWait(150);
      std::lock_guard<std::mutex> lock(dialog->progress().progressMutex);
      startedWhileAsked = dialog->progress().currentIndex;
    };
    if (yes)
      prompts.Yes();
    else
      prompts.No();
    dialog->close();
    QCOMPARE(startedWhileAsked, 0);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->workerEnded(), 60000);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: %1 of 3").arg(written));
    QCOMPARE(FilesBelow(root).filter(".jpg").size(), written);
    QCOMPARE(dialog->failureList() != nullptr, yes);
    if (yes) QCOMPARE(dialog->failureList()->toPlainText(), QString("stopped on request; 3 files were not converted"));
  }

  // Yes given only after every file has finished stopped nothing: the count,
  // title and bar tell what was done.
  void aBreakAfterTheLastFileStopsNothing() {
    const QString root = Path("late-break");
    for (const char* name : {"/1.tga", "/2.tga", "/3.tga"}) Tga(QString("late-break") + name);
    ScriptedPrompts prompts;
    prompts.Later();
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputPaths({root}));
    w.findChild<QAction*>("actionConvert")->trigger();
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    dialog->close();
    QVERIFY(gui::QuestionPending());
    dialog->progress().held = false;  // the files go on while the question is open
    const auto finished = [dialog] {
      std::lock_guard<std::mutex> lock(dialog->progress().progressMutex);
      return dialog->progress().finished;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 60000);
    QVERIFY(gui::AnswerPendingQuestion(true));
    QTRY_VERIFY(dialog->workerEnded());
    QCOMPARE(dialog->windowTitle(), QString("Conversion complete (3/3)"));
    QCOMPARE(dialog->progressBar()->value(), dialog->progressBar()->maximum());
    QCOMPARE(w.StatusText(), QString("Conversion complete"));
    QVERIFY(!dialog->failureList());
  }

  // Files handed over in one burst join one list; once the user has touched
  // the window and the burst is over, a handed file replaces the input.
  void handedFilesJoinWhileTheBurstLasts_data() {
    QTest::addColumn<bool>("touched");
    QTest::newRow("untouched") << false;
    QTest::newRow("touched") << true;
  }
  void handedFilesJoinWhileTheBurstLasts() {
    QFETCH(bool, touched);
    const QString a = Tga("handed/a.tga"), b = Tga("handed/b.tga"), c = Tga("handed/c.tga");
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddHandedInput(a));
    QCOMPARE(w.inputField()->text(), a);  // one file stays one plain path
    QVERIFY(w.AddHandedInput(b));
    w.AddHandedInput(Path("handed/notes.txt"));  // not a Targa file: left out
    QCOMPARE(w.InputPaths(), QStringList({a, b}));
    if (touched) QTest::keyClick(w.inputField(), Qt::Key_End);
    QTest::qWait(2200);
    QVERIFY(w.AddHandedInput(c));
    QCOMPARE(w.InputPaths(), touched ? QStringList({c}) : QStringList({a, b, c}));
  }
};

VELMORA_GUI_SUITE(InputsTest, "inputs")
#include "inputs_qtest.moc"
