// The preferences dialog: filling, the dependency rules, the slider and spin
// pairs, the choosers, and what OK, Defaults, Cancel, Escape and the close box
// write.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <map>

#include "core/formats.h"
#include "engine/run/run.h"
#include "gui/themes/icons.h"
#include "gui/window/main_window.h"
#include "gui/preferences/preferences.h"
#include "gui/preferences/preferences_dialog.h"
#include "qtest_support.h"
#include "settings/config.h"
#include "settings/settings.h"

using gui::PreferencesDialog;

namespace {

// Short name for the global settings, which init() resets before every test.
ConversionSettings& Settings() { return GlobalSettings(); }

// Looks up a child control of type T by object name; on a miss it logs the name and returns null,
// so a failing test can be traced to the control that is missing.
template <typename T>
T* Get(QWidget& dialog, const QString& name) {
  T* w = dialog.findChild<T*>(name);
  if (!w) qWarning("no control named %s", qPrintable(name));
  return w;
}

// The configuration file as group/key → value.
std::map<QString, QString> ReadConfig() {
  std::map<QString, QString> values;
  QFile file(QString::fromStdString(ConfigFilePath()));
  if (!file.open(QIODevice::ReadOnly)) return values;
  QString group;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith('[')) group = line.mid(1, line.size() - 2);
    else if (line.contains('='))
      values[group + "/" + line.section('=', 0, 0).trimmed()] = line.section('=', 1).trimmed();
  }
  return values;
}

// Select-all followed by Delete empties the spin, so the typed text replaces its value instead of
// joining it; Return is sent only when finish is set, and it also confirms the dialog.
void TypeInto(QSpinBox* spin, const QString& text, bool finish) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClick(spin, Qt::Key_Delete);
  QTest::keyClicks(spin, text);
  if (finish) QTest::keyClick(spin, Qt::Key_Return);
}

}  // namespace

// Each test builds a PreferencesDialog on the reset global settings, usually with a start page
// index as the third argument, and acts on controls found by their "Group/Key" object names.
class PreferencesDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Deleting the config file lets tests assert that nothing was written, and makes ReadConfig see
  // only what the current test wrote.
  void init() {
    ResetSettings(Settings(), false);
    QFile::remove(QString::fromStdString(ConfigFilePath()));
  }

  // Stored values and what the controls show for them.
  void fillShowsStoredValues_data() {
    // The control is found by object name, with the suffixes #slider, #spin and #text naming parts
    // of a row, and the property is read back as a string. The rows show the mapping: gamma 1.5
    // puts 150 on the slider and "1.50" in the spin; brightness -40 puts 60 on its slider, so the
    // slider holds the value plus 100; an unknown language shows English; lower-case ff8000
    // becomes Orange, or FF8000 in a colour field.
    QTest::addColumn<QString>("setting");  // group/key
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("shown");
    QTest::newRow("gamma slider") << "Adjustment/Image Gamma" << "1.5" << "Adjustment/Image Gamma#slider" << "value" << "150";
    QTest::newRow("gamma spin") << "Adjustment/Image Gamma" << "1.5" << "Adjustment/Image Gamma#spin" << "text" << "1.50";
    QTest::newRow("brightness slider") << "Adjustment/Image Brightness" << "-40" << "Adjustment/Image Brightness#slider" << "value" << "60";
    QTest::newRow("brightness spin") << "Adjustment/Image Brightness" << "-40" << "Adjustment/Image Brightness#spin" << "value" << "-40";
    QTest::newRow("bpp auto") << "Output/JPG BPP" << "0" << "Output/JPG BPP" << "currentText" << "Auto";
    QTest::newRow("bpp 24") << "Output/JPG BPP" << "24" << "Output/JPG BPP" << "currentText" << "24";
    QTest::newRow("other language") << "General/Language" << "de" << "General/Language" << "currentText" << "English";
    QTest::newRow("icon size 4") << "Interface/UI Size" << "4" << "Interface/UI Size" << "currentText" << "Huge";
    QTest::newRow("negative offset") << "Watermark/Text X Offset" << "-10" << "Watermark/Text X Offset" << "text" << "-10";
    QTest::newRow("empty fonts") << "Watermark/Fonts" << "" << "Watermark/Font" << "count" << "1";
    QTest::newRow("lower-case colour") << "Watermark/Font Color" << "ff8000" << "Watermark/Font Color" << "currentText" << "Orange";
    QTest::newRow("colour button") << "Transform/Image Rotation Back Color" << "ff8000" << "Transform/Image Rotation Back Color#text" << "text" << "FF8000";
    QTest::newRow("threshold off") << "Adjustment/Do Image Threshold" << "0" << "Adjustment/Image Threshold#slider" << "enabled" << "false";
    QTest::newRow("threshold on") << "Adjustment/Do Image Threshold" << "1" << "Adjustment/Image Threshold#slider" << "enabled" << "true";
    QTest::newRow("custom date off") << "Advanced/File Timestamp" << "1" << "Advanced/Custom Timestamp" << "enabled" << "false";
    QTest::newRow("custom date on") << "Advanced/File Timestamp" << "2" << "Advanced/Custom Timestamp" << "enabled" << "true";
  }
  // Filling happens at construction, so the dialog is never shown; the stored text goes straight
  // into the settings field before the dialog is built.
  void fillShowsStoredValues() {
    QFETCH(QString, setting);
    QFETCH(QString, stored);
    QFETCH(QString, control);
    QFETCH(QString, property);
    QFETCH(QString, shown);
    // Splits at the first slash only, so keys containing spaces stay whole.
    const SettingDef* def = FindSetting(qPrintable(setting.section('/', 0, 0)), qPrintable(setting.section('/', 1)));
    QVERIFY(def);
    SetFieldText(Settings(), def->field, stored.toStdString());
    PreferencesDialog dialog(nullptr, Settings(), 0);
    QWidget* w = dialog.findChild<QWidget*>(control);
    QVERIFY2(w, qPrintable(control));
    QCOMPARE(w->property(qPrintable(property)).toString(), shown);
  }

  // Every caption is wide enough for its text, and every control lies inside
  // its page, panel or scrolled content, whichever sans-serif face the desktop
  // gives the window: DejaVu is Debian's default, Liberation the one metric-
  // compatible with the faces the layout was first drawn for.
  void everyRowFitsItsArea_data() {
    // Each row repeats the layout check under one sans-serif family.
    QTest::addColumn<QString>("family");
    QTest::newRow("DejaVu Sans") << "DejaVu Sans";
    QTest::newRow("Liberation Sans") << "Liberation Sans";
  }
  // The scope guard restores the application font even when a QCOMPARE returns early. Comparing
  // QFontInfo's family fails the test if the face is not installed, instead of measuring a
  // fallback. The regex picks controls named like "Group/Key"; a label is clipped when its text
  // advance exceeds its width, and a control is outside when its geometry, in parent coordinates,
  // leaves the parent's rectangle.
  void everyRowFitsItsArea() {
    QFETCH(QString, family);
    const QFont before = QApplication::font();
    QFont face = before;
    face.setFamilies({family});
    QApplication::setFont(face);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QCOMPARE(QFontInfo(face).family(), family);
    PreferencesDialog dialog(nullptr, Settings(), 0);
    QStringList problems;
    for (QWidget* w : dialog.findChildren<QWidget*>(QRegularExpression("^[A-Z][a-z]+/"))) {
      if (auto* label = qobject_cast<QLabel*>(w))
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
          problems << w->objectName() + " clipped";
      if (!w->parentWidget()->rect().contains(w->geometry())) problems << w->objectName() + " outside";
    }
    QCOMPARE(problems, QStringList());
  }

  // Opening on page 7 with an empty Fonts list puts the stored font in as the only entry, and
  // writes it into the settings' fonts field at construction, before any OK.
  void emptyFontsTakesTheFont() {
    Settings().fonts = "";
    Settings().font = "Liberation Serif";
    PreferencesDialog dialog(nullptr, Settings(), 7);
    auto* box = Get<QComboBox>(dialog, "Watermark/Font");
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->currentText(), QString("Liberation Serif"));
    QCOMPARE(Settings().fonts, std::string("Liberation Serif"));
  }

  // Entries are trimmed and upper-cased: "ff8000" shows as Orange, "8000FF" as Violet, and " abc "
  // as "Color #ABC". The current index 2 follows the stored 8000FF. The swatches are checked at
  // the centre of a 16×16 pixmap, where Orange paints 255,128,0 and the short code paints black.
  void colourNamesInTheLists() {
    Settings().fontColors = "ff8000, abc ,8000FF";
    Settings().fontColor = "8000FF";
    PreferencesDialog dialog(nullptr, Settings(), 7);
    auto* box = Get<QComboBox>(dialog, "Watermark/Font Color");
    QStringList names;
    for (int i = 0; i < box->count(); ++i) names << box->itemText(i);
    QCOMPARE(names, QStringList({"Orange", "Color #ABC", "Violet"}));
    QCOMPARE(box->currentIndex(), 2);
    QCOMPARE(box->itemIcon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(255, 128, 0));
    QCOMPARE(box->itemIcon(1).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(0, 0, 0));
  }

  // Page 3 is Output. Every registered output format has a panel named outputPanel/<key>, and only
  // the jpg one is visible; the six input panels stay hidden on this page, and JPG BPP offers
  // Auto, 8 and 24.
  void everyRegistryFormatHasAHiddenPanel() {
    PreferencesDialog dialog(nullptr, Settings(), 3);
    dialog.show();
    for (const OutputFormat& f : OutputFormats()) {
      QWidget* panel = dialog.findChild<QWidget*>(QString("outputPanel/") + f.key);
      QVERIFY2(panel, f.key);
      QCOMPARE(panel->isVisible(), std::string(f.key) == "jpg");
    }
    for (const char* key : {"dds", "gif", "ico", "psd", "raw", "tiff"})
      QVERIFY(dialog.findChild<QWidget*>(QString("inputPanel/") + key)->isHidden());
    QCOMPARE(Get<QLabel>(dialog, "pageHeader")->text(), QString("Output"));
    QStringList jpgDepths;
    auto* bpp = Get<QComboBox>(dialog, "Output/JPG BPP");
    for (int i = 0; i < bpp->count(); ++i) jpgDepths << bpp->itemText(i);
    QCOMPARE(jpgDepths, QStringList({"Auto", "8", "24"}));
  }

  // Out-of-range text is pulled to the nearest bound even without Enter: quality 250 gives 100,
  // and brightness -150 gives -100 with the slider at 0. Gamma keeps two decimals: 1.234 gives
  // 1.23 (slider 123), 0 gives 0.01 (slider 1), 12 gives 9.99 (slider 999). An emptied folder
  // count leaves the text empty while the slider reads 1.
  void typingIntoSpins_data() {
    QTest::addColumn<QString>("spin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("finish");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("slider");
    QTest::newRow("quality above range") << "Output/JPG Quality" << "250" << false << "100" << 100;
    QTest::newRow("brightness below range") << "Adjustment/Image Brightness" << "-150" << false << "-100" << 0;
    QTest::newRow("brightness in range") << "Adjustment/Image Brightness" << "-40" << true << "-40" << 60;
    QTest::newRow("gamma three decimals") << "Adjustment/Image Gamma" << "1.234" << true << "1.23" << 123;
    QTest::newRow("gamma zero") << "Adjustment/Image Gamma" << "0" << true << "0.01" << 1;
    QTest::newRow("gamma above range") << "Adjustment/Image Gamma" << "12" << true << "9.99" << 999;
    QTest::newRow("folders above range") << "Advanced/Out Folders Number" << "80" << false << "50" << 50;
    QTest::newRow("folders emptied") << "Advanced/Out Folders Number" << "" << false << "" << 1;
  }
  // The row's page is shown before typing, so the spin can take focus and keys.
  void typingIntoSpins() {
    QFETCH(QString, spin);
    QFETCH(QString, typed);
    QFETCH(bool, finish);
    QFETCH(QString, text);
    QFETCH(int, slider);
    PreferencesDialog dialog(nullptr, Settings(), 0);
    dialog.show();
    auto* s = Get<QSpinBox>(dialog, spin + "#spin");
    dialog.ShowPage(static_cast<int>(FindPreferenceRow(qPrintable(spin.section('/', 0, 0)), qPrintable(spin.section('/', 1)))->page));
    TypeInto(s, typed, finish);
    QCOMPARE(s->text(), text);
    QCOMPARE(Get<QSlider>(dialog, spin + "#slider")->value(), slider);
    QCOMPARE(dialog.isVisible(), !finish);  // Enter confirms the dialog
  }

  // Gamma is a spin of hundredths shown with two decimals: starting at 1.5, Up gives 1.51 and
  // slider 151, two Downs give 1.49 and 149, and slider 275 shows "2.75". The brightness slider at
  // 30 puts -70 in its spin, since the spin is the slider minus 100.
  void gammaArrowsStepOneHundredth() {
    Settings().imageGamma = 1.5f;
    PreferencesDialog dialog(nullptr, Settings(), 5);
    dialog.show();
    auto* spin = Get<QSpinBox>(dialog, "Adjustment/Image Gamma#spin");
    auto* slider = Get<QSlider>(dialog, "Adjustment/Image Gamma#slider");
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->text(), QString("1.51"));
    QCOMPARE(slider->value(), 151);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->text(), QString("1.49"));
    QCOMPARE(slider->value(), 149);
    slider->setValue(275);
    QCOMPARE(spin->text(), QString("2.75"));
    auto* brightness = Get<QSlider>(dialog, "Adjustment/Image Brightness#slider");
    brightness->setValue(30);
    QCOMPARE(Get<QSpinBox>(dialog, "Adjustment/Image Brightness#spin")->value(), -70);
  }

  // OK derives the correction flag from the four adjustments.
  void okDerivesColorCorrection_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("correction");
    QTest::newRow("neutral") << "" << 0;
    QTest::newRow("brightness") << "brightness" << 1;
    QTest::newRow("contrast") << "contrast" << 1;
    QTest::newRow("gamma") << "gamma" << 1;
    QTest::newRow("invert") << "invert" << 1;
  }
  // The flag starts at 1, so the neutral row proves OK recomputes it to 0 from the reset values;
  // every other row changes exactly one of brightness, contrast, gamma or invert and expects 1,
  // both in the settings and in the saved config.
  void okDerivesColorCorrection() {
    QFETCH(QString, change);
    QFETCH(int, correction);
    Settings().doImageColorCorrection = 1;  // stale: OK must recompute it
    PreferencesDialog dialog(nullptr, Settings(), 5);
    if (change == "brightness") Get<QSlider>(dialog, "Adjustment/Image Brightness#slider")->setValue(101);
    if (change == "contrast") Get<QSlider>(dialog, "Adjustment/Image Contrast#slider")->setValue(99);
    if (change == "gamma") Get<QSlider>(dialog, "Adjustment/Image Gamma#slider")->setValue(101);
    if (change == "invert") Get<QCheckBox>(dialog, "Adjustment/Image Invert")->setChecked(true);
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(int(Settings().doImageColorCorrection), correction);
    QCOMPARE(ReadConfig()["Adjustment/Do Image Color Correction"], QString::number(correction));
  }

  // The paste leaves the newline and tab in the line edit; OK then removes whitespace anywhere in
  // the text and the mask, so " Hello\nWorld\t" is stored as "HelloWorld" and " %filename%\t.%ext%
  // " as "%filename%.%ext%", and trims the image path.
  void okCleansTexts() {
    Settings().doWatermark = 1;
    PreferencesDialog dialog(nullptr, Settings(), 7);
    dialog.show();
    auto* text = Get<QLineEdit>(dialog, "Watermark/Text");
    text->setFocus();
    text->clear();
    QApplication::clipboard()->setText(" Hello\nWorld\t");
    QTest::keySequence(text, QKeySequence::Paste);
    QCOMPARE(text->text(), QString(" Hello\nWorld\t"));
    Get<QLineEdit>(dialog, "Watermark/Image")->setText("  /pics/mark.png\r\n");
    Get<QLineEdit>(dialog, "Advanced/Filename Mask")->setText(" %filename%\t.%ext% ");
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(Settings().text, std::string("HelloWorld"));
    QCOMPARE(Settings().image, std::string("/pics/mark.png"));
    QCOMPARE(Settings().filenameMask, std::string("%filename%.%ext%"));
  }

  // The frame fields drop every non-digit as it is typed, so "-1a2" becomes "12". Setting
  // solidRight to 33 after the dialog has filled shows that OK stores the empty field as 0 rather
  // than keeping the old value, while the watermark's -7 offset keeps its sign.
  void numericFieldsTakeDigitsOnly() {
    Settings().textYOffset = -7;
    PreferencesDialog dialog(nullptr, Settings(), 7);
    dialog.show();
    dialog.ShowPage(6);
    auto* left = Get<QLineEdit>(dialog, "Frame/Solid Left");
    left->setFocus();
    left->clear();
    QTest::keyClicks(left, "-1a2");
    QCOMPARE(left->text(), QString("12"));
    Get<QLineEdit>(dialog, "Frame/Solid Right")->clear();  // an empty field stores 0
    Settings().solidRight = 33;
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(Settings().solidLeft, 12);
    QCOMPARE(Settings().solidRight, 0);
    QCOMPARE(Settings().textYOffset, -7);
  }

  // The scripted answers are used in order. The first returns the family that Arial resolves to,
  // yet the box keeps "Arial" and the list keeps its three entries. The second adds "Liberation
  // Serif", without the bracketed part, sets size 20 and style index 3 for bold italic. The third,
  // Tahoma, is already listed, so it is only selected, with style 0. After Cancel, the grown list
  // remains written, while the font and size keep their stored values.
  void fontChooser() {
    gui_test::ScriptedPrompts prompts;
    QFont bolder("Liberation Serif [1ASC]", 20);
    bolder.setWeight(QFont::Bold);
    bolder.setItalic(true);
    // The chooser opens on the family the stored Arial stands for; OK at once keeps Arial.
    const QString arial = QFontInfo(QFont("Arial")).family();
    prompts.ChooseFont(QFont(arial, 14));
    prompts.ChooseFont(bolder);
    prompts.ChooseFont(QFont("Tahoma", 9));
    PreferencesDialog dialog(nullptr, Settings(), 7);
    auto* box = Get<QComboBox>(dialog, "Watermark/Font");
    QTest::mouseClick(Get<QPushButton>(dialog, "Watermark/Font#choose"), Qt::LeftButton);
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked()[0].kind, gui::PromptKind::Font);
    QCOMPARE(prompts.asked()[0].font.family(), arial);
    QCOMPARE(prompts.asked()[0].font.pointSize(), 14);
    QCOMPARE(box->currentText(), QString("Arial"));
    QCOMPARE(Settings().fonts, std::string("Arial,Tahoma,Verdana"));
    QTest::mouseClick(Get<QPushButton>(dialog, "Watermark/Font#choose"), Qt::LeftButton);
    QCOMPARE(box->currentText(), QString("Liberation Serif"));
    QCOMPARE(Settings().fonts, std::string("Arial,Tahoma,Verdana,Liberation Serif"));
    QCOMPARE(Get<QLineEdit>(dialog, "Watermark/Font Size")->text(), QString("20"));
    QCOMPARE(Get<QComboBox>(dialog, "Watermark/Font Style")->currentIndex(), 3);
    // A face the list already holds is only selected.
    QTest::mouseClick(Get<QPushButton>(dialog, "Watermark/Font#choose"), Qt::LeftButton);
    QCOMPARE(box->currentText(), QString("Tahoma"));
    QCOMPARE(box->count(), 4);
    QCOMPARE(Get<QComboBox>(dialog, "Watermark/Font Style")->currentIndex(), 0);
    QTest::mouseClick(Get<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QCOMPARE(Settings().fonts, std::string("Arial,Tahoma,Verdana,Liberation Serif"));  // kept after Cancel
    QCOMPARE(Settings().font, std::string("Arial"));
    QCOMPARE(Settings().fontSize, 14);
  }

  // The first answer is already in the list and is only selected; the second is added as "Color
  // #123456" and appended to fontColors at once; the cancelled third changes nothing. The second
  // request opens on FF8000, the colour current at that moment. Cancel keeps the grown list but
  // leaves fontColor at its reset FFFFFF, and the new colour never reaches backColors.
  void colourListChooser() {
    gui_test::ScriptedPrompts prompts;
    prompts.ChooseColour(QColor(0xFF, 0x80, 0x00));  // already listed
    prompts.ChooseColour(QColor(0x12, 0x34, 0x56));  // new
    prompts.Cancel();
    PreferencesDialog dialog(nullptr, Settings(), 7);
    auto* box = Get<QComboBox>(dialog, "Watermark/Font Color");
    const int listed = box->count();
    auto* choose = Get<QPushButton>(dialog, "Watermark/Font Color#choose");
    QTest::mouseClick(choose, Qt::LeftButton);
    QCOMPARE(box->currentText(), QString("Orange"));
    QCOMPARE(box->count(), listed);
    QTest::mouseClick(choose, Qt::LeftButton);
    QCOMPARE(box->currentText(), QString("Color #123456"));
    QCOMPARE(box->count(), listed + 1);
    QVERIFY(Settings().fontColors.ends_with(",123456"));
    QTest::mouseClick(choose, Qt::LeftButton);  // cancelled: nothing changes
    QCOMPARE(box->currentText(), QString("Color #123456"));
    QCOMPARE(prompts.asked()[1].colour, QColor(0xFF, 0x80, 0x00));
    QTest::mouseClick(Get<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QVERIFY(Settings().fontColors.ends_with(",123456"));
    QCOMPARE(Settings().fontColor, std::string("FFFFFF"));
    QCOMPARE(Settings().backColors.find("123456"), std::string::npos);
  }

  // The colour button writes the chosen colour as six upper-case hex digits with no '#'. The
  // picture chooser opens on the stored path with its surrounding blanks trimmed, and OK stores
  // both choices.
  void colourButtonAndPictureChoosers() {
    gui_test::ScriptedPrompts prompts;
    prompts.ChooseColour(QColor(0x80, 0x40, 0x00));
    prompts.Choose("/pics/mark.png");
    Settings().image = "  /start/here.png ";
    PreferencesDialog dialog(nullptr, Settings(), 6);
    QTest::mouseClick(Get<QPushButton>(dialog, "Frame/Solid Top Color#choose"), Qt::LeftButton);
    QCOMPARE(Get<QLineEdit>(dialog, "Frame/Solid Top Color#text")->text(), QString("804000"));
    QTest::mouseClick(Get<QPushButton>(dialog, "Watermark/Image#choose"), Qt::LeftButton);
    QCOMPARE(Get<QLineEdit>(dialog, "Watermark/Image")->text(), QString("/pics/mark.png"));
    const gui::PromptRequest& picture = prompts.asked()[1];
    QCOMPARE(picture.title, QString("Select Watermark Image"));
    QCOMPARE(picture.startPath, QString("/start/here.png"));
    QVERIFY(picture.filter.startsWith("All Supported Files (*.jpg *.jpeg *.jpe *.jif *.png *.bmp *.rle *.dib);;"));
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(Settings().solidTopColor, std::string("804000"));
    QCOMPARE(Settings().image, std::string("/pics/mark.png"));
  }

  // Load As indexes 1 and 2 enable the three size rows, 4 and 5 enable tone mapping, and 0 and 3
  // enable neither.
  void rawLoadAsRules_data() {
    QTest::addColumn<int>("loadAs");
    QTest::addColumn<bool>("sizes");
    QTest::addColumn<bool>("tone");
    QTest::newRow("Auto") << 0 << false << false;
    QTest::newRow("RGB8") << 1 << true << false;
    QTest::newRow("RGB16") << 2 << true << false;
    QTest::newRow("RGB24") << 3 << false << false;
    QTest::newRow("RGB48HS") << 4 << false << true;
    QTest::newRow("RGB48") << 5 << false << true;
  }
  // The rule runs on the index change alone, without showing the dialog, and greys every part of a
  // size row: the control, its #caption and its #unit.
  void rawLoadAsRules() {
    QFETCH(int, loadAs);
    QFETCH(bool, sizes);
    QFETCH(bool, tone);
    PreferencesDialog dialog(nullptr, Settings(), 2);
    Get<QComboBox>(dialog, "Input/RAW Load As")->setCurrentIndex(loadAs);
    for (const char* key : {"Input/RAW Header Size", "Input/RAW Image Width", "Input/RAW Image Height"})
      for (const char* part : {"", "#caption", "#unit"})
        QCOMPARE(Get<QWidget>(dialog, QString(key) + part)->isEnabled(), sizes);
    QCOMPARE(Get<QWidget>(dialog, "Input/RAW Tone Mapping")->isEnabled(), tone);
    QCOMPARE(Get<QWidget>(dialog, "Input/RAW Tone Mapping#caption")->isEnabled(), tone);
  }

  // The resize check box greys exactly its five rows, captions included.
  void resizeGreysExactlyItsRows() {
    // Rotation is switched on too, so no other Transform rule greys rows while the two sets are
    // compared; the difference is then exactly the twelve controls of the five resize rows, and
    // rechecking the box restores the starting set.
    Settings().doImageResize = 1;
    Settings().doImageRotation = 1;
    PreferencesDialog dialog(nullptr, Settings(), 4);
    auto enabledRows = [&] {
      QStringList enabled;
      for (QWidget* w : dialog.findChildren<QWidget*>(QRegularExpression("^Transform/")))
        if (w->isEnabled()) enabled << w->objectName();
      enabled.sort();
      return enabled;
    };
    const QStringList all = enabledRows();
    Get<QCheckBox>(dialog, "Transform/Do Image Resize")->setChecked(false);
    QStringList greyed = all;
    for (const QString& name : enabledRows()) greyed.removeAll(name);
    QCOMPARE(greyed, QStringList({
                         "Transform/Image Height", "Transform/Image Height#caption", "Transform/Image Height#unit",
                         "Transform/Image Resize Algorithm", "Transform/Image Resize Algorithm#caption",
                         "Transform/Image Resize Type", "Transform/Image Resize Type#caption",
                         "Transform/Image Width", "Transform/Image Width#caption", "Transform/Image Width#unit",
                         "Transform/Keep Aspect Ratio", "Transform/Keep Aspect Ratio#caption",
                     }));
    Get<QCheckBox>(dialog, "Transform/Do Image Resize")->setChecked(true);
    QCOMPARE(enabledRows(), all);
  }

  // Frame detail appears once Do Frame leaves index 0. Watermark type 0 shows no panel, 1 the text
  // panel and 2 the picture panel.
  void typeRulesShowTheirPanels() {
    PreferencesDialog dialog(nullptr, Settings(), 6);
    dialog.show();
    auto* frame = Get<QComboBox>(dialog, "Frame/Do Frame");
    QVERIFY(Get<QWidget>(dialog, "frameDetail")->isHidden());
    frame->setCurrentIndex(1);
    QVERIFY(!Get<QWidget>(dialog, "frameDetail")->isHidden());
    auto* type = Get<QComboBox>(dialog, "Watermark/Do Watermark");
    const struct { int type; bool text, picture; } kCases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
    for (const auto& c : kCases) {
      type->setCurrentIndex(c.type);
      QCOMPARE(!Get<QWidget>(dialog, "textPanel")->isHidden(), c.text);
      QCOMPARE(!Get<QWidget>(dialog, "picturePanel")->isHidden(), c.picture);
    }
    // One size item only: the scale rows stay hidden; the subfolder box shows.
    QVERIFY(Get<QWidget>(dialog, "Watermark/Text Scale#slider")->isHidden());
    QVERIFY(Get<QWidget>(dialog, "Watermark/Image Scale#caption")->isHidden());
    QVERIFY(!Get<QWidget>(dialog, "Advanced/Keep Subfolders")->isHidden());
  }

  void defaultsAnsweredNo() {
    gui_test::ScriptedPrompts prompts;
    prompts.No();
    Settings().jpgQuality = 50;
    // A copy taken before the dialog opens lets every table field be compared as text after the No
    // answer.
    const ConversionSettings before = Settings();
    PreferencesDialog dialog(nullptr, Settings(), 3);
    dialog.show();
    Get<QSlider>(dialog, "Output/JPG Quality#slider")->setValue(70);
    QTest::mouseClick(Get<QPushButton>(dialog, "defaultsButton"), Qt::LeftButton);
    QCOMPARE(prompts.asked().size(), 1);
    QCOMPARE(prompts.asked()[0].kind, gui::PromptKind::Question);
    QCOMPARE(prompts.asked()[0].title, QString("Reset to Defaults"));
    QCOMPARE(prompts.asked()[0].text,
             QString("Are you sure you want to reset all your settings to the default values?"));
    // Answering No leaves the dialog open with the unsaved 70, leaves the settings unchanged and
    // writes no file.
    QVERIFY(dialog.isVisible());
    QCOMPARE(Get<QSpinBox>(dialog, "Output/JPG Quality#spin")->value(), 70);
    for (const SettingDef& d : SettingTable())
      QCOMPARE(FieldText(Settings(), d.field), FieldText(before, d.field));
    QVERIFY(!QFile::exists(QString::fromStdString(ConfigFilePath())));
  }

  // Yes resets to defaults (quality 95, size index 2), saves, and closes the dialog. The reported
  // change is Theme when the combo's theme differs from "handdrawn"; otherwise IconSize, because
  // the size moved from 4 to 2.
  void defaultsAnsweredYes() {
    gui_test::ScriptedPrompts prompts;
    prompts.Yes();
    Settings().jpgQuality = 50;
    Settings().uiSize = 4;
    PreferencesDialog dialog(nullptr, Settings(), 3);
    dialog.show();
    QTest::mouseClick(Get<QPushButton>(dialog, "defaultsButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Settings().jpgQuality, 95);
    QCOMPARE(Settings().uiSize, 2);
    QCOMPARE(ReadConfig()["Output/JPG Quality"], QString("95"));
    const bool themeDiffers = Get<QComboBox>(dialog, "Interface/UI Theme")->currentData().toString() != "handdrawn";
    QCOMPARE(dialog.LastChange(), themeDiffers ? gui::InterfaceChange::Theme : gui::InterfaceChange::IconSize);
  }

  // Cancel, Escape and the close box write nothing, not even a changed theme.
  void waysOutWithoutWriting_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
  }
  // The unknown theme cannot be selected in the combo, yet every way out keeps it stored, discards
  // the size and quality edits, reports no change and writes no file.
  void waysOutWithoutWriting() {
    QFETCH(QString, way);
    Settings().uiTheme = "no-such-theme";
    PreferencesDialog dialog(nullptr, Settings(), 1);
    dialog.show();
    auto* theme = Get<QComboBox>(dialog, "Interface/UI Theme");
    QCOMPARE(theme->currentData().toString() == "no-such-theme", false);
    Get<QComboBox>(dialog, "Interface/UI Size")->setCurrentIndex(0);
    Get<QSlider>(dialog, "Output/JPG Quality#slider")->setValue(20);
    if (way == "cancel") QTest::mouseClick(Get<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    if (way == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
    if (way == "close") dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Settings().uiTheme, std::string("no-such-theme"));
    QCOMPARE(Settings().uiSize, 2);
    QCOMPARE(Settings().jpgQuality, 95);
    QCOMPARE(dialog.LastChange(), gui::InterfaceChange::None);
    QVERIFY(!QFile::exists(QString::fromStdString(ConfigFilePath())));
  }

  // The stored theme is set to the first installed one, so OK does not count a theme change. An
  // unchanged size reports None, and a chroma code outside the list survives OK; in the second
  // dialog, index 4 stores size 4 and reports IconSize.
  void okMarksIconSizeAndKeepsUnknownCodes() {
    const auto themes = gui::InstalledThemes();
    Settings().uiTheme = themes.empty() ? "" : themes.front().first.toStdString();  // the theme stays as it is
    Settings().uiSize = 3;
    Settings().jpgChroma = 9;  // a code the list does not offer survives OK
    PreferencesDialog dialog(nullptr, Settings(), 1);
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(Settings().uiSize, 3);
    QCOMPARE(Settings().jpgChroma, 9);
    QCOMPARE(dialog.LastChange(), gui::InterfaceChange::None);
    PreferencesDialog again(nullptr, Settings(), 1);
    Get<QComboBox>(again, "Interface/UI Size")->setCurrentIndex(4);
    QTest::mouseClick(Get<QPushButton>(again, "okButton"), Qt::LeftButton);
    QCOMPARE(Settings().uiSize, 4);
    QCOMPARE(again.LastChange(), gui::InterfaceChange::IconSize);
  }

  // Open, OK without changes: config.ini differs only in the values the
  // dialog itself normalises.
  void roundTripChangesOnlyNormalisedValues() {
    ConversionSettings& s = Settings();
    const auto themes = gui::InstalledThemes();
    s.uiTheme = themes.empty() ? "" : themes.front().first.toStdString();
    s.uiSize = 4;
    s.language = "de";
    s.imageGamma = 1.234f;
    s.doImageColorCorrection = 1;
    s.customTimestamp = 1700000059;
    s.textXOffset = -10;
    s.fontColors = "000000,FF8000";
    s.fontColor = "123456";  // not in the list, still kept
    s.font = "DejaVu Sans";  // not in Fonts, still kept
    s.doWatermark = 1;
    s.jpgBpp = 24;
    // Saving and loading once first puts the file in the form that the configuration code itself
    // writes, so only the dialog's own changes show.
    SaveConfiguration(s, ConfigFilePath());
    LoadConfiguration(s, ConfigFilePath());
    const std::map<QString, QString> before = ReadConfig();

    PreferencesDialog dialog(nullptr, s, 0);
    QTest::mouseClick(Get<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    const std::map<QString, QString> after = ReadConfig();

    // Only three values change: the unknown language becomes "en", gamma 1.234 becomes 1.23
    // (written with six decimals), and timestamp 1700000059 loses its 19 seconds to land on the
    // whole minute 1700000040. The colour and font that are missing from their lists are kept.
    const std::map<QString, QString> expected = {
        {"General/Language", "en"},
        {"Adjustment/Image Gamma", "1.230000"},
        {"Advanced/Custom Timestamp", "1700000040"},
    };
    QCOMPARE(after.size(), before.size());
    for (const auto& [key, value] : before) {
      const auto changed = expected.find(key);
      // Comparing "key=value" strings makes a failure name the key that differs.
      QCOMPARE(key + "=" + after.at(key), key + "=" + (changed == expected.end() ? value : changed->second));
    }
  }

  // The small Options button opens on page 3, Output, with the jpg panel showing; after Escape the
  // dialog disappears from the window's children, so QTRY waits for it to be gone. The toolbar's
  // Preferences opens page 0 at 600×350, and OK removes the dialog the same way.
  void startPageFollowsTheCommand() {
    gui::MainWindow window(Settings(), GlobalRun());
    window.show();
    QTest::mouseClick(window.findChild<QAbstractButton*>("smallButtonOptions"), Qt::LeftButton);
    auto* dialog = window.findChild<PreferencesDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->CurrentPage(), 3);
    QVERIFY(dialog->findChild<QWidget*>("outputPanel/jpg")->isVisible());
    QCOMPARE(dialog->findChild<QTreeWidget*>("pageList")->currentItem()->text(0), QString("Output"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!window.findChild<PreferencesDialog*>());
    QAction* preferences = window.findChild<QAction*>("actionPreferences");
    QTest::mouseClick(window.mainToolBar()->widgetForAction(preferences), Qt::LeftButton);
    dialog = window.findChild<PreferencesDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->CurrentPage(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->size(), QSize(600, 350));
    QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QTRY_VERIFY(!window.findChild<PreferencesDialog*>());
  }
};

VELMORA_GUI_SUITE(PreferencesDialogTest, "preferences_dialog")
#include "preferences_dialog_qtest.moc"
