// Where the window stands: stored at the end of a session, brought back at
// the start, and never left on a screen that is gone.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
#include "gui/window/window_placement.h"
#include "qtest_support.h"
#include "settings/config.h"
#include "settings/settings.h"

using gui::MainWindow;

class PlacementTest : public QObject {
  Q_OBJECT

 private slots:
  // The placements below are chosen for the offscreen platform's one screen
  // of 800 × 800; on any other the test says so instead of failing at random.
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
    QCOMPARE(QGuiApplication::screens().size(), 1);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
  }

  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  void positionsOffEveryScreenComeBack_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("expected");
    const QRect primary(0, 0, 1000, 800);  // second screen to its right: (1000, 0) 800 × 600
    QTest::newRow("on the primary screen") << QRect(100, 100, 510, 260) << QPoint(100, 100);
    QTest::newRow("on the second screen") << QRect(1200, 300, 510, 260) << QPoint(1200, 300);
    QTest::newRow("across both screens") << QRect(900, 50, 510, 260) << QPoint(900, 50);
    QTest::newRow("far right") << QRect(5000, 100, 510, 260) << QPoint(245, 270);
    QTest::newRow("above the screens") << QRect(100, -400, 510, 260) << QPoint(245, 270);
    QTest::newRow("only a sliver on screen") << QRect(-500, 100, 510, 260) << QPoint(245, 270);
    QTest::newRow("below the second screen") << QRect(1200, 700, 510, 260) << QPoint(245, 270);
  }
  void positionsOffEveryScreenComeBack() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, expected);
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    QCOMPARE(gui::OnScreenPosition(frame, screens, screens.front()), expected);
  }

  // The preview stands beside the main window, never over it, and on the screen.
  void previewStandsBesideTheWindow_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("expected");
    // The screen: (0, 0) 1600 × 900; the preview's frame: 640 × 520.
    QTest::newRow("room on the right") << QRect(100, 100, 510, 300) << QRect(610, 100, 640, 520);
    QTest::newRow("room on the left only") << QRect(900, 100, 510, 300) << QRect(260, 100, 640, 520);
    QTest::newRow("narrowed on the right") << QRect(300, 100, 700, 300) << QRect(1000, 100, 600, 520);
    QTest::newRow("narrowed on the left") << QRect(600, 100, 700, 300) << QRect(0, 100, 600, 520);
    QTest::newRow("no room: the narrowest, over main") << QRect(100, 100, 1400, 300) << QRect(1280, 100, 320, 520);
    QTest::newRow("low on the screen") << QRect(100, 700, 510, 300) << QRect(610, 380, 640, 520);
  }
  void previewStandsBesideTheWindow() {
    QFETCH(QRect, main);
    QFETCH(QRect, expected);
    QCOMPARE(gui::BesideWindow(main, QSize(640, 520), QRect(0, 0, 1600, 900)), expected);
  }

  // A normal window stores its client size and position, a maximised one only
  // the flag, a minimised one nothing; a new session opens where the last ended.
  void placementIsStoredAtExitAndRestoredAtStart() {
    QTemporaryDir dir;
    const std::string config = (dir.path() + "/config.ini").toStdString();
    ConversionSettings& s = GlobalSettings();
    s.saveWindowPosition = 1;
    {
      MainWindow w(s, GlobalRun());
      w.show();
      w.resize(700, 400);
      w.move(130, 140);
      QTRY_COMPARE(w.pos(), QPoint(130, 140));
      gui::StoreWindowPlacement(w, s);
      QCOMPARE(s.isMaximized, int8_t(0));
      QCOMPARE(QRect(s.x, s.y, s.width, s.height), QRect(130, 140, 700, 260));

      w.showMinimized();
      QTRY_VERIFY(w.isMinimized());
      s.width = 999;
      gui::StoreWindowPlacement(w, s);
      QCOMPARE(s.width, 999);
      s.width = 700;
      SaveConfiguration(s, config);
    }
    ConversionSettings loaded;
    ResetSettings(loaded, false);
    LoadConfiguration(loaded, config);
    MainWindow again(loaded, GlobalRun());
    again.show();
    QTRY_COMPARE(again.pos(), QPoint(130, 140));
    QCOMPARE(again.size(), QSize(700, 260));

    again.showMaximized();
    QTRY_VERIFY(again.isMaximized());
    gui::StoreWindowPlacement(again, loaded);
    QCOMPARE(loaded.isMaximized, int8_t(1));
    QCOMPARE(QRect(loaded.x, loaded.y, loaded.width, loaded.height), QRect(130, 140, 700, 260));
  }

  // Stored sizes and positions come back within the screens: a damaged
  // config.ini never gives a window larger than the screen or out of reach.
  void storedPlacementsAreKeptOnTheScreens_data() {
    QTest::addColumn<QRect>("stored");
    QTest::newRow("position off every screen") << QRect(20000, 20000, 510, 260);
    QTest::newRow("Width = 100000") << QRect(100, 100, 100000, 260);
    QTest::newRow("both") << QRect(-90000, 50, 100000, 100000);
  }
  void storedPlacementsAreKeptOnTheScreens() {
    QFETCH(QRect, stored);
    ConversionSettings& s = GlobalSettings();
    s.x = stored.x();
    s.y = stored.y();
    s.width = stored.width();
    s.height = stored.height();
    MainWindow w(s, GlobalRun());
    w.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The client area within the screen's size, the frame's corner on it.
    QVERIFY2(w.width() <= screen.width() && w.height() <= screen.height() && screen.contains(w.frameGeometry().topLeft()),
             qPrintable(QString("%1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
    // The pure rule on two screens: the size fits the screen it opens on.
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    QCOMPARE(gui::OnScreenPlacement(QRect(1100, 10, 5000, 5000), screens, screens.front()), QRect(1000, 0, 800, 600));
  }
};

VELMORA_GUI_SUITE(PlacementTest, "placement")
#include "placement_qtest.moc"
