// Each preferences page renders as a picture of the dialog's size. With
// $VELMORA_PICTURE_DIR set (scripts/screenshot does), the pictures are kept
// there to be looked at, with the frame and text watermark panels open.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "gui/preferences_dialog.h"
#include "qtest_support.h"
#include "settings/settings.h"

class PreferencePictures : public QObject {
  Q_OBJECT

 private slots:
  void everyPageRenders() {
    QTemporaryDir scratch;
    QString folder = qEnvironmentVariable("VELMORA_PICTURE_DIR");
    if (folder.isEmpty()) folder = scratch.path();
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
      QCOMPARE(dialog.CurrentPage(), page);
      QTest::qWait(20);
      const QString name = QString("%1/preferences-%2-%3.png")
                               .arg(folder)
                               .arg(page + 1)
                               .arg(QString(PrefPageCaptionKeys()[static_cast<size_t>(page)]).toLower());
      QVERIFY2(dialog.grab().save(name), qPrintable(name));
      QCOMPARE(QImage(name).size(), QSize(600, 350));
    }
    dialog.reject();
  }
};

VELMORA_GUI_SUITE(PreferencePictures, "preference_pictures")
#include "preference_pictures_qtest.moc"
