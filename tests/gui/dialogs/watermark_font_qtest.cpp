// A text watermark with no usable font (ctest gives this suite a fontconfig
// that knows no font): the run's preparation, on its worker, refuses it.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
#include "qtest_support.h"
#include "settings/settings.h"

using gui::MainWindow;

class WatermarkFontTest : public QObject {
  Q_OBJECT

 private slots:
  // The warning names the font, the status keeps "Preparing...", nothing is
  // written and the folder is not remembered.
  void aRunWithoutAFontIsRefused() {
    if (!qEnvironmentVariableIsSet("FONTCONFIG_FILE")) QSKIP("needs a fontconfig without fonts, as ctest sets it");
    QTemporaryDir dir;
    const std::string input = gui_test::WriteTga(dir.filePath("marked.tga").toStdString());
    ConversionSettings& s = GlobalSettings();
    ResetSettings(s, false);
    ResetEngine(GlobalRun());
    s.doWatermark = 1;
    s.text = "Mark";
    s.font = "Arial";
    gui_test::ScriptedPrompts prompts;
    MainWindow w(s, GlobalRun());
    w.show();
    w.inputField()->setText(QString::fromStdString(input));
    w.outFolderBox()->setEditText(dir.path());
    w.findChild<QAction*>("actionConvert")->trigger();
    QVERIFY(w.runInProgress());  // the request passed; the font is the worker's to find
    QTRY_VERIFY_WITH_TIMEOUT(!w.runInProgress(), 30000);  // a loaded machine starts the overlay module slowly
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked().front().kind, gui::PromptKind::Warning);
    QCOMPARE(prompts.asked().front().text, QString("Unable to load selected font for a watermark: Arial"));
    QCOMPARE(w.StatusText(), QString("Preparing..."));
    QVERIFY(!QFile::exists(dir.filePath("marked.jpg")));
    QCOMPARE(s.recentOutFolders, std::string());
  }
};

VELMORA_GUI_SUITE(WatermarkFontTest, "watermark_font")
#include "watermark_font_qtest.moc"
