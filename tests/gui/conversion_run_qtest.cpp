// A conversion run from the window: the refusals before it starts, a real run
// through the progress dialog, and breaking it.
#include <FreeImage.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "engine/run.h"
#include "gui/main_window.h"
#include "gui/progress_dialog.h"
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

  // Each check refuses with its own warning; the first three and the resize
  // values also say "Conversion stopped" in the status bar, the watermark
  // checks leave "Preparing...". Nothing is converted and no dialog opens.
  void eachCheckRefusesWithItsMessage_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    const QString ok = "valid.tga", stopped = "Conversion stopped", preparing = "Preparing...";
    QTest::newRow("no input") << "" << "." << 0 << "No input file(s) found. Please, add valid file(s) and try again!"
                              << stopped;
    QTest::newRow("empty Targa") << "empty.tga" << "." << 0
                                 << "No input file(s) found. Please, add valid file(s) and try again!" << stopped;
    QTest::newRow("no folder") << ok << "  " << 0
                               << "The output folder's field is empty. Please, select existed output folder and try "
                                  "again!"
                               << stopped;
    QTest::newRow("missing folder") << ok << "/no/such/folder" << 0
                                    << "The following output folder is invalid or doesn't exist:\r\n/no/such/folder/"
                                       "\r\n\r\nPlease, correct the output path and try again!"
                                    << stopped;
    QTest::newRow("width 0") << ok << "." << 1 << "Invalid resize width value!" << stopped;
    QTest::newRow("height 0") << ok << "." << 2 << "Invalid resize height value!" << stopped;
    QTest::newRow("no watermark picture") << ok << "." << 3 << "Selected watermark image is invalid/empty!"
                                          << preparing;
    QTest::newRow("watermark picture is a folder")
        << ok << "." << 4 << "Unable to load selected file as a watermark image: " + dir_.path() << preparing;
  }
  void eachCheckRefusesWithItsMessage() {
    QFETCH(QString, input);
    QFETCH(QString, folder);
    QFETCH(int, setup);
    QFETCH(QString, message);
    QFETCH(QString, status);
    Tga("valid.tga");
    gui_test::WriteFile(Path("empty.tga").toStdString(), "");
    ConversionSettings& s = GlobalSettings();
    s.doImageResize = setup == 1 || setup == 2;
    s.imageWidth = setup == 1 ? 0 : 100;
    s.imageHeight = setup == 2 ? 0 : 100;
    s.doWatermark = setup >= 3 ? 2 : 0;
    s.image = setup == 4 ? dir_.path().toStdString() : "";
    ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.inputField()->setText(input.isEmpty() ? QString() : Path(input));
    w.outFolderBox()->setEditText(folder == "." ? dir_.path() : folder);
    Convert(w);
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::Warning);
    QCOMPARE(prompts.asked().front().title, QString("Warning"));
    QCOMPARE(prompts.asked().front().text, message);
    QCOMPARE(w.StatusText(), status);
    QVERIFY(!w.runInProgress());
    QCOMPARE(GlobalSettings().recentOutFolders, std::string());
  }

  // F5, the menu item and the button start the same run, which converts the
  // file and reports it; the input stays for another run.
  void aRunConvertsTheFileAndReportsIt() {
    const QString input = Tga("picture.tga", 40, 30);
    ScriptedPrompts prompts;
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputFile(input));
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F5);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    QCOMPARE(w.StatusText(), QString("Converting..."));
    QVERIFY(!dialog->okButton()->isEnabled());
    QTRY_COMPARE(dialog->windowTitle(), QString("Conversion complete (1/1)"));
    QCOMPARE(dialog->fileLabel()->text(), QString("Files converted: 1 of 1"));
    QCOMPARE(dialog->progressBar()->value(), dialog->progressBar()->maximum());
    QCOMPARE(dialog->progressBar()->maximum(), 2);
    QCOMPARE(w.StatusText(), QString("Conversion complete"));
    QVERIFY(dialog->okButton()->isEnabled());
    QVERIFY(prompts.asked().isEmpty());

    const QString output = Path("picture.jpg");
    FIBITMAP* jpeg = FreeImage_Load(FIF_JPEG, output.toUtf8().constData(), 0);
    QVERIFY(jpeg);
    QCOMPARE(FreeImage_GetWidth(jpeg), 40u);
    QCOMPARE(FreeImage_GetHeight(jpeg), 30u);
    FreeImage_Unload(jpeg);

    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(w.StatusText(), QString("Conversion complete"));
    QCOMPARE(w.inputField()->text(), input);
    QVERIFY(QFile::remove(output));

    w.convertButton()->click();
    QVERIFY(w.runInProgress());
    QTRY_VERIFY(w.progressDialog()->workerEnded());
    w.progressDialog()->close();  // the close box ends the dialog once the worker has ended
    QTRY_VERIFY(!w.runInProgress());
    QVERIFY(QFile::exists(output));
    QVERIFY(prompts.asked().isEmpty());
  }

  void aFileThatFailsIsCountedAsNotConverted() {
    const QString input = Path("broken.tga");
    gui_test::WriteFile(input.toStdString(), "definitely not a targa file");
    MainWindow w(GlobalSettings(), GlobalRun());
    w.inputField()->setText(input);
    w.outFolderBox()->setEditText(dir_.path());
    Convert(w);
    QVERIFY(w.progressDialog());
    QTRY_COMPARE(w.progressDialog()->windowTitle(), QString("Conversion complete (1/1)"));
    QCOMPARE(w.progressDialog()->fileLabel()->text(), QString("Files converted: 0 of 1"));
  }

  // The close box while the worker runs asks whether to break; while the
  // question is open the worker starts no file and the poll does not run.
  // No lets the run finish; Yes stops it.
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
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    QVERIFY(w.AddInputFile(input));
    Convert(w);
    ProgressDialog* dialog = w.progressDialog();
    QVERIFY(dialog);
    // Held as the question holds it, before the worker takes its first file.
    dialog->progress().held = true;
    QTest::qWait(60);
    QString titleWhileAsked;
    int indexWhileAsked = -1;
    prompts.whileOpen = [&](const gui::PromptRequest&) {
      QTest::qWait(120);  // events flow; the worker stays held and the poll stays still
      std::lock_guard<std::mutex> lock(dialog->progress().progressMutex);
      indexWhileAsked = dialog->progress().currentIndex;
      titleWhileAsked = dialog->windowTitle();
    };
    if (yes)
      prompts.Yes();
    else
      prompts.No();
    dialog->close();
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::WarningQuestion);
    QCOMPARE(prompts.asked().front().title, QString("Warning"));
    QCOMPARE(prompts.asked().front().text, QString("Do you want to break the conversion?"));
    QCOMPARE(indexWhileAsked, 0);
    QCOMPARE(titleWhileAsked, QString("Converting"));
    QVERIFY(w.runInProgress());  // the dialog stays open after either answer

    QTRY_COMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->fileLabel()->text(), label);
    QCOMPARE(w.StatusText(), yes ? QString("Conversion stopped") : QString("Conversion complete"));
    QCOMPARE(QFile::exists(Path(name + ".jpg")), written);
    QTest::keyClick(dialog, Qt::Key_Escape);  // once the worker has ended, Escape closes
    QTRY_VERIFY(!w.runInProgress());
    QCOMPARE(prompts.asked().size(), 1);
  }

  // Leaving while a worker still runs stops it after its file and waits for it.
  void noWorkerOutlivesTheDialog() {
    const QString input = Tga("late.tga");
    auto* w = new MainWindow(GlobalSettings(), GlobalRun());
    QVERIFY(w->AddInputFile(input));
    Convert(*w);
    QVERIFY(w->progressDialog());
    w->progressDialog()->progress().held = true;
    QTest::qWait(30);
    delete w;  // joins the held worker after telling it to stop
    QVERIFY(!QFile::exists(Path("late.jpg")));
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
