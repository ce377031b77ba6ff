// Not a test: scripts/screenshot runs this suite ("velmora_gui_tests
// preference_pictures") to save a picture of each preferences page into
// $VELMORA_PICTURE_DIR, with the watermark and frame panels open so that
// their rows can be looked at too.
#include <QDir>
#include <QTest>
#include <QTreeWidget>

#include "gui/preferences_dialog.h"
#include "gui_test_support.h"
#include "settings/settings.h"

class PreferencePictures : public QObject {
  Q_OBJECT

 private slots:
  void savePages() {
    const QString folder = qEnvironmentVariable("VELMORA_PICTURE_DIR");
    QVERIFY2(!folder.isEmpty(), "VELMORA_PICTURE_DIR names the folder for the pictures");
    QVERIFY(QDir().mkpath(folder));
    ConversionSettings& s = GlobalSettings();
    ResetSettings(s, false);
    s.doFrame = 1;
    s.doWatermark = 1;
    s.doImageResize = 1;
    gui::PreferencesDialog dialog(nullptr, s, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* pages = dialog.findChild<QTreeWidget*>("pageList");
    for (int page = 0; page < kPrefPageCount; ++page) {
      pages->setCurrentItem(pages->topLevelItem(page));
      QTest::qWait(50);
      const QString name = QString("%1/preferences-%2-%3.png")
                               .arg(folder)
                               .arg(page + 1)
                               .arg(QString(PrefPageCaptionKeys()[static_cast<size_t>(page)]).toLower());
      QVERIFY2(dialog.grab().save(name), qPrintable(name));
    }
    dialog.reject();
  }
};

VELMORA_GUI_SUITE(PreferencePictures, "preference_pictures")
#include "preference_pictures.moc"
