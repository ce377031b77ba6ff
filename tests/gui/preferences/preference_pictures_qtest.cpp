// Each preferences page renders as a picture of the dialog's size. With
// $VELMORA_PICTURE_DIR set (scripts/screenshot does), the pictures are kept
// there to be looked at, with the frame and text watermark panels open. Each
// picture must show every row its page holds.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "gui/preferences/preference_table.h"
#include "gui/preferences/preferences_dialog.h"
#include "qtest_support.h"
#include "settings/settings.h"

namespace {

QString Stem(const PreferenceRow& row) { return QString("%1/%2").arg(row.group, row.key ? row.key : row.captionKey); }

// The rows of a page that stand on it whatever the settings: not hidden by a
// rule, not in a panel.
QStringList ExpectedRows(int page) {
  QStringList rows;
  for (const PreferenceRow& row : PreferenceRows()) {
    if (static_cast<int>(row.page) != page || row.area != PrefArea::Page || row.alwaysHidden) continue;
    if (row.role != PrefRole::None && row.role != PrefRole::Switch && RuleHides(row.rule)) continue;
    rows << Stem(row);
  }
  return rows;
}

// Those of the rows that the picture shows: a visible control whose part on
// the page is drawn (not one flat colour). Rows scrolled out of view count
// when their controls are visible.
QStringList ShownRows(QWidget& dialog, const QImage& picture, int page) {
  const QRect pageArea(140, 50, 450, 255);
  QStringList rows;
  for (const QString& stem : ExpectedRows(page)) {
    QRect area;
    for (QWidget* w : dialog.findChildren<QWidget*>())
      if ((w->objectName() == stem || w->objectName().startsWith(stem + "#")) && w->isVisible())
        area |= QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    if (area.isEmpty()) continue;
    const QRect seen = area & pageArea;
    if (!seen.isEmpty()) {
      const QImage part = picture.copy(seen);
      bool drawn = false;
      for (int y = 0; y < part.height() && !drawn; ++y)
        for (int x = 0; x < part.width() && !drawn; ++x) drawn = part.pixel(x, y) != part.pixel(0, 0);
      if (!drawn) continue;
    }
    rows << stem;
  }
  return rows;
}

}  // namespace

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
      const QImage picture = dialog.grab().toImage();
      QVERIFY2(picture.save(name), qPrintable(name));
      QCOMPARE(QImage(name).size(), QSize(600, 350));
      QCOMPARE(ShownRows(dialog, picture, page), ExpectedRows(page));
    }
    dialog.reject();
  }
};

VELMORA_GUI_SUITE(PreferencePictures, "preference_pictures")
#include "preference_pictures_qtest.moc"
