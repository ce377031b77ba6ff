// A conversion run from the window: the refusals before it starts, a real run
// through the progress dialog, and breaking it.
#include <FreeImage.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
#include "gui/dialogs/progress_dialog.h"
#include "gui/window/run_request.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;
using gui::ProgressDialog;
using gui_test::ScriptedPrompts;

class ConversionRunTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.path() + "/" + name; }
  QString Tga(const char* name, int width = 8, int height = 6) const {
    return QString::fromStdString(gui_test::WriteTga(Path(name).toStdString(), width, height));
  }
  void Convert(MainWindow& w) { w.findChild<QAction*>("actionConvert")->trigger(); }

 private slots:
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // The checks before a run, without a window: the first that fails is the
  // one the user is told, with its status; the request checks come before
  // what the run's preparation finds (overlay module, watermark font).
  void checksRefuseInTheirOrder_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("setup");  // letters: w width 0, h height 0, p no watermark picture, d picture is a folder
    QTest::addColumn<int>("prepared");   // what the preparation would find
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stopped");
    const QString ok = "valid.tga";
    const int ready = int(PrepareResult::kReady), noFont = int(PrepareResult::kNoWatermarkFont),
              noModule = int(PrepareResult::kNoOverlayModule);
    const QString noInput = "No input file(s) found. Please, add valid file(s) and try again!";
    QTest::newRow("no input before all else") << "" << "  " << "" << "whp" << noFont << noInput << true;
    QTest::newRow("empty Targa") << "empty.tga" << "." << "jpg" << "" << ready << noInput << true;
    QTest::newRow("no folder before the size")
        << ok << "  " << "" << "wh" << noFont
        << "The output folder's field is empty. Please, select existed output folder and try again!" << true;
    QTest::newRow("missing folder before the size")
        << ok << "/no/such/folder" << "" << "wh" << noFont
        << "The following output folder is invalid or doesn't exist:\r\n/no/such/folder/\r\n\r\nPlease, correct the "
           "output path and try again!"
        << true;
    QTest::newRow("width before height") << ok << "." << "" << "whp" << noFont << "Invalid resize width value!" << true;
    QTest::newRow("height before the format") << ok << "." << "" << "hp" << noFont << "Invalid resize height value!"
                                              << true;
    QTest::newRow("format before the watermark picture")
        << ok << "." << "xyz" << "p" << noModule << "Invalid conversion type!" << true;
    QTest::newRow("no watermark picture before the module")
        << ok << "." << "jpg" << "p" << noModule << "Selected watermark image is invalid/empty!" << false;
    QTest::newRow("watermark picture is a folder")
        << ok << "." << "jpg" << "d" << ready << "Unable to load selected file as a watermark image: " + dir_.path()
        << false;
    QTest::newRow("overlay module")
        << ok << "." << "jpg" << "" << noModule
        << "Frames and watermarks need the overlay module, which cannot be loaded:\nno module here" << true;
    QTest::newRow("watermark font") << ok << "." << "jpg" << "" << noFont
                                    << "Unable to load selected font for a watermark: Arial" << false;
    QTest::newRow("ready") << ok << "." << "jpg" << "" << ready << "" << false;
  }
  void checksRefuseInTheirOrder() {
    QFETCH(QString, input);
    QFETCH(QString, folder);
    QFETCH(QString, format);
    QFETCH(QString, setup);
    QFETCH(int, prepared);
    QFETCH(QString, message);
    QFETCH(bool, stopped);
    Tga("valid.tga");
    gui_test::WriteFile(Path("empty.tga").toStdString(), "");
    ConversionSettings s;
    ResetSettings(s, false);
    s.doImageResize = setup.contains('w') || setup.contains('h');
    s.imageWidth = setup.contains('w') ? 0 : 100;
    s.imageHeight = setup.contains('h') ? 0 : 100;
    s.doWatermark = setup.contains('p') || setup.contains('d') ? 2 : 0;
    s.image = setup.contains('d') ? dir_.path().toStdString() : "";
    s.font = "Arial";
    ConversionRun run;
    const RunRequest request{input.isEmpty() ? "" : Path(input).toStdString(),
                             folder == "." ? dir_.path().toStdString() : folder.trimmed().toStdString(),
                             format.toStdString()};
    std::vector<std::string> unreadable;
    std::optional<RunRefusal> refusal = CheckRunRequest(request, s, run, unreadable);
    if (!refusal) refusal = PreparationRefusal(PrepareResult(prepared), "no module here", s);
    QCOMPARE(QString::fromStdString(refusal ? refusal->message : ""), message);
    QCOMPARE(refusal && refusal->stoppedStatus, stopped);
    if (!refusal) QCOMPARE(run.outputFolder, dir_.path().toStdString() + "/");
  }

  // A refusal from the window: the warning, the status, no dialog, and the
  // folder is not remembered.
  void theWindowShowsARefusal() {
    Tga("valid.tga");
    ConversionSettings& s = GlobalSettings();
    s.doImageResize = 1;
    s.imageWidth = 0;
    ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.inputField()->setText(Path("valid.tga"));
    w.outFolderBox()->setEditText(dir_.path());
    Convert(w);
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::Warning);
    QCOMPARE(prompts.asked().front().title, QString("Warning"));
    QCOMPARE(prompts.asked().front().text, QString("Invalid resize width value!"));
    QCOMPARE(w.StatusText(), QString("Conversion stopped"));
    QVERIFY(!w.runInProgress());
    QCOMPARE(GlobalSettings().recentOutFolders, std::string());
  }

  // F5, the menu item and the button start the same run, which converts the
  // file and reports it; the input stays for another run. While it runs the
  // title counts the file and the label shows its path, shortened to fit.
  void aRunConvertsTheFileAndReportsIt() {
    const QString input = Tga(qPrintable("picture-with-a-name-far-too-long-for-the-progress-label-" + QString(40, 'x') + ".tga"), 40, 30);
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputFile(input));
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F5);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    QCOMPARE(w.StatusText(), QString("Preparing..."));
    QStringList shown;  // title | file label, as each title was set
    connect(dialog, &QWidget::windowTitleChanged, this,
            [&](const QString& title) { shown << title + " | " + dialog->fileLabel()->text(); });
    QVERIFY(!dialog->okButton()->isEnabled());
    QTRY_COMPARE(dialog->windowTitle(), QString("Conversion complete (1/1)"));
    const QString shortened = gui::Shortening(input, 280 / dialog->characterWidth());
    QVERIFY(shortened.contains("...") && shortened.size() < input.size());
    QCOMPARE(shown.first(), "Converting (1/1) | " + shortened);
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 1 of 1"));
    QCOMPARE(dialog->progressBar()->value(), dialog->progressBar()->maximum());
    QCOMPARE(dialog->progressBar()->maximum(), 2);
    QCOMPARE(w.StatusText(), QString("Conversion complete"));
    QVERIFY(dialog->okButton()->isEnabled());
    QVERIFY(prompts.asked().isEmpty());

    const QString output = input.chopped(4) + ".jpg";
    FIBITMAP* jpeg = FreeImage_Load(FIF_JPEG, output.toUtf8().constData(), 0);
    QVERIFY(jpeg);
    QCOMPARE(FreeImage_GetWidth(jpeg), 40u);
    QCOMPARE(FreeImage_GetHeight(jpeg), 30u);
    FreeImage_Unload(jpeg);

    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(w.StatusText(), QString("Conversion complete"));
    QCOMPARE(w.inputField()->text(), input);
    QCOMPARE(GlobalSettings().recentOutFolders.substr(0, dir_.path().size()), dir_.path().toStdString());
    QVERIFY(QFile::remove(output));

    w.convertButton()->click();
    QVERIFY(w.runInProgress());
    QTRY_VERIFY(w.progressDialog()->workerEnded());
    w.progressDialog()->close();  // the close box ends the dialog once the worker has ended
    QTRY_VERIFY(!w.runInProgress());
    QVERIFY(QFile::exists(output));
    QVERIFY(prompts.asked().isEmpty());
  }

  // A single file that fails names its reason, as a run of several names
  // each; neither the title, the status nor the bar says complete.
  void aFileThatFailsSaysWhy_data() {
    QTest::addColumn<bool>("blocked");  // a valid picture whose output name is taken by a folder
    QTest::newRow("not a Targa file") << false;
    QTest::newRow("output cannot be written") << true;
  }
  void aFileThatFailsSaysWhy() {
    QFETCH(bool, blocked);
    const QString input = Path(QString("failing-%1.tga").arg(blocked));
    if (blocked) {
      Tga(qPrintable(QFileInfo(input).fileName()));
      QVERIFY(QDir(dir_.path()).mkdir(QFileInfo(input).completeBaseName() + ".jpg"));
    } else {
      gui_test::WriteFile(input.toStdString(), "definitely not a targa file");
    }
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.inputField()->setText(input);
    w.outFolderBox()->setEditText(dir_.path());
    Convert(w);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->okButton()->isEnabled());
    QCOMPARE(dialog->windowTitle(), QString("Conversion stopped (1/1)"));
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 0 of 1"));
    QCOMPARE(w.StatusText(), QString("Conversion stopped"));
    QCOMPARE(dialog->progressBar()->value(), dialog->progressBar()->minimum());
    QVERIFY(dialog->failureList());
    const QString reason = dialog->failureList()->toPlainText();
    QVERIFY2(reason.startsWith(input + ": ") && reason.size() > input.size() + 10 && !reason.contains("not converted"),
             qPrintable(reason));
    QVERIFY(prompts.asked().isEmpty());
  }

  // The close box while the worker runs asks whether to break, without a
  // nested loop: the question stays open while events flow, the dialog holds
  // the worker (it starts no file) and its poll stands still. No lets the run
  // finish; Yes stops it.
  void breakingTheRun_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("written");
    QTest::newRow("No") << false << "Conversion complete (1/1)" << "Files converted: 1 of 1" << true;
    QTest::newRow("Yes") << true << "Conversion stopped (0/1)" << "Conversion stopped" << false;
  }
  void breakingTheRun() {
    QFETCH(bool, yes);
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(bool, written);
    const QString name = QString("held-") + QTest::currentDataTag();
    const QString input = Tga(qPrintable(name + ".tga"));
    ScriptedPrompts prompts;
    prompts.Later();
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputFile(input));
    Convert(w);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    dialog->close();  // before the worker has taken its file
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::WarningQuestion);
    QCOMPARE(prompts.asked().front().title, QString("Warning"));
    QCOMPARE(prompts.asked().front().text, QString("Do you want to break the conversion?"));
    QVERIFY(gui::QuestionPending());
    QVERIFY(dialog->asking());
    QVERIFY(dialog->progress().held);
    // The worker starts and prepares meanwhile; held, it takes no file.
    QTRY_VERIFY(dialog->workerStarted());
    QCoreApplication::processEvents();
    QVERIFY(gui::QuestionPending());
    QVERIFY(!dialog->polling());
    QCOMPARE(dialog->windowTitle(), QString("Converting"));
    QVERIFY(w.runInProgress());

    QVERIFY(gui::AnswerPendingQuestion(yes));
    QVERIFY(!dialog->progress().held);
    QTRY_COMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->fileLabel()->text(), label);
    QCOMPARE(w.StatusText(), yes ? QString("Conversion stopped") : QString("Conversion complete"));
    QCOMPARE(QFile::exists(Path(name + ".jpg")), written);
    QVERIFY(w.runInProgress());  // the dialog stays open after either answer
    QTest::keyClick(dialog, Qt::Key_Escape);  // once the worker has ended, Escape closes
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(prompts.asked().size(), 1);
  }

  // Closing the window during a run starts no new file and closes the window
  // once the worker is done, without asking; an open break question goes.
  void closingTheWindowDuringARun_data() {
    QTest::addColumn<bool>("questionOpen");
    QTest::newRow("file in hand") << false;
    QTest::newRow("break question open") << true;
  }
  void closingTheWindowDuringARun() {
    QFETCH(bool, questionOpen);
    const QString name = QString("closing-%1").arg(questionOpen);
    const QString input = Tga(qPrintable(name + ".tga"), 1200, 900);
    ScriptedPrompts prompts;
    prompts.Later();
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputFile(input));
    Convert(w);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    if (questionOpen) {
      dialog->close();
      QVERIFY(gui::QuestionPending());
    } else {
      const auto taken = [dialog] {
        std::lock_guard<std::mutex> lock(dialog->progress().progressMutex);
        return dialog->progress().currentIndex == 1;
      };
      QTRY_VERIFY(taken());
    }
    w.close();
    QTRY_VERIFY(w.quitRequested());
    QVERIFY(!w.runInProgress());
    QCOMPARE(prompts.asked().size(), questionOpen ? 1 : 0);
    // The file in hand is finished, never cut off; a held worker takes none.
    QCOMPARE(QFile::exists(Path(name + ".jpg")), !questionOpen);
  }

  // A window deleted while its worker runs (never the close path) still
  // stops the worker after its file.
  void noWorkerOutlivesTheDialog() {
    const QString input = Tga("late.tga");
    ScriptedPrompts prompts;
    prompts.Later();
    auto* w = new MainWindow(GlobalSettings(), GlobalRun());
    QVERIFY(w->AddInputFile(input));
    Convert(*w);
    QVERIFY(w->progressDialog());
    w->progressDialog()->close();  // holds the worker before its file
    QTRY_VERIFY(w->progressDialog()->workerStarted());
    delete w;
    QVERIFY(!QFile::exists(Path("late.jpg")));
  }

  // A title the title bar cannot show whole (a frame that cannot widen, as
  // under Wayland during a run) keeps its count and cuts its words.
  void aTitleIsShortenedToItsRoom_data() {
    QTest::addColumn<QString>("room");  // what the room holds
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << "Conversion complete (12/345)" << "Conversion complete (12/345)";
    QTest::newRow("words cut") << "Conversion (12/345)" << "…";
    QTest::newRow("only the count") << "(12/345)" << "(12/345)";
  }
  void aTitleIsShortenedToItsRoom() {
    QFETCH(QString, room);
    QFETCH(QString, expected);
    const QFontMetrics metrics(QApplication::font());
    const QString fitted =
        gui::FittedTitle("Conversion complete", "(12/345)", metrics, metrics.horizontalAdvance(room) + 1);
    QVERIFY2(metrics.horizontalAdvance(fitted) <= metrics.horizontalAdvance(room) + 1, qPrintable(fitted));
    if (expected == "…")
      QVERIFY2(fitted.startsWith("Conv") && fitted.endsWith("… (12/345)"), qPrintable(fitted));
    else
      QCOMPARE(fitted, expected);
  }

  void shorteningKeepsBothEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("expected");
    const QString hundred = QString("/") + QString(98, 'a') + "z";
    QTest::newRow("100 characters to 40") << hundred << 40 << "/" + QString(17, 'a') + "..." + QString(17, 'a') + "z";
    QTest::newRow("exactly k") << "abcdef" << 6 << "abcdef";
    QTest::newRow("one more than k") << "abcdefg" << 6 << "a...g";
    QTest::newRow("empty") << "" << 5 << "";
  }
  void shorteningKeepsBothEnds() {
    QFETCH(QString, text);
    QFETCH(int, k);
    QFETCH(QString, expected);
    QCOMPARE(gui::Shortening(text, k), expected);
  }
};

VELMORA_GUI_SUITE(ConversionRunTest, "conversion_run")
#include "conversion_run_qtest.moc"
