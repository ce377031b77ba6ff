// The about box, the converter finder, the uninstall notice, the Help menu's
// shell entries and the update checks of the window, answered through the
// prompt seam so that nothing is really opened.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "engine/run/run.h"
#include "gui/window/main_window.h"
#include "gui/dialogs/small_dialogs.h"
#include "qtest_support.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "update/test_server.h"

using gui::MainWindow;
using gui::PromptKind;
using testing_support::TestHttpServer;

namespace {

constexpr const char* kSite = "http://127.0.0.1:9";

// The targets handed to the shell, in order.
QStringList Opened(const gui_test::ScriptedPrompts& prompts) {
  QStringList targets;
  for (const gui::PromptRequest& r : prompts.asked())
    if (r.kind == PromptKind::ShellOpen) targets << r.text;
  return targets;
}

// Lets a closed dialog finish deleting itself.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

QWidget* TopLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

class SmallDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { setenv("VELMORA_SITE", kSite, 1); }
  void cleanupTestCase() { unsetenv("VELMORA_SITE"); }
  void init() {
    ResetSettings(GlobalSettings(), false);
    ResetEngine(GlobalRun());
  }

  // Each field is lower-cased, cut to 12 characters and only then filtered;
  // an empty result warns and keeps the dialog with its fields as they were.
  void finderCleansBothFields_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("opened");  // empty: the warning instead
    QTest::newRow("dot and blanks") << ".TGA" << " Jpeg " << "/find/tga-jpeg/";
    QTest::newRow("cut before filtering") << "tga.targa.icb" << "jpg" << "/find/tgatargaic-jpg/";
    QTest::newRow("non-ASCII letters dropped") << "t\u00e4ga" << "JP\u00c9G" << "/find/tga-jpg/";
    QTest::newRow("punctuation only") << ".,;-" << "jpg" << "";
    QTest::newRow("empty to") << "tga" << "" << "";
  }
  void finderCleansBothFields() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, opened);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    gui_test::ScriptedPrompts prompts;
    bool visibleWhenOpened = true;
    prompts.whileOpen = [&](const gui::PromptRequest& r) {
      if (r.kind == PromptKind::ShellOpen) visibleWhenOpened = TopLevel("converterFinder") != nullptr;
    };
    w.findChild<QAction*>("actionFindConverter")->trigger();
    QPointer<QDialog> finder = w.findChild<QDialog*>("converterFinder");
    QVERIFY(finder && finder->isVisible());
    auto* fromField = finder->findChild<QLineEdit*>("fromField");
    auto* toField = finder->findChild<QLineEdit*>("toField");
    QCOMPARE(finder->focusWidget(), fromField);
    QCOMPARE(QApplication::activeModalWidget(), finder.data());

    fromField->setText(from);
    toField->setText(to);
    QTest::keyClick(toField, Qt::Key_Return);  // Enter searches
    Settle();

    if (opened.isEmpty()) {
      QCOMPARE(prompts.asked().size(), 1);
      QCOMPARE(prompts.asked()[0].kind, PromptKind::Warning);
      QCOMPARE(prompts.asked()[0].text, QString("Please, fill all required fields and try again!"));
      QVERIFY(finder && finder->isVisible());
      QCOMPARE(fromField->text(), from);
      QCOMPARE(toField->text(), to);
      finder->close();
    } else {
      QCOMPARE(Opened(prompts), QStringList{kSite + opened});
      QVERIFY2(!visibleWhenOpened, "the finder must hide before the address opens");
      QVERIFY(!finder);
    }
  }

  // Enter and Escape close the box; a link opens its address and leaves it open.
  void aboutBoxKeysAndLinks_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("Enter") << "Enter" << "" << false;
    QTest::newRow("Escape") << "Escape" << "" << false;
    QTest::newRow("web link") << "webLink" << kSite << true;
    QTest::newRow("mail link") << "mailLink" << "mailto:support@127.0.0.1" << true;
  }
  void aboutBoxKeysAndLinks() {
    QFETCH(QString, action);
    QFETCH(QString, opened);
    QFETCH(bool, staysOpen);
    MainWindow w(GlobalSettings(), GlobalRun());
    w.show();
    gui_test::ScriptedPrompts prompts;
    w.findChild<QAction*>("actionAbout")->trigger();
    QPointer<QDialog> box = w.findChild<QDialog*>("aboutBox");
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->windowTitle(), QString("About"));  // without the menu's ellipsis
    QVERIFY(box->findChild<QLabel*>() != nullptr);

    if (action == "Enter" || action == "Escape") {
      QWidget* target = box->focusWidget() ? box->focusWidget() : box.data();
      QTest::keyClick(target, action == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
    } else {
      auto* link = box->findChild<QLabel*>(action);
      QVERIFY(link);
      const QRegularExpressionMatch href = QRegularExpression("href=\"([^\"]*)\"").match(link->text());
      QVERIFY(href.hasMatch());
      emit link->linkActivated(href.captured(1));  // what a click on the link sends
    }
    Settle();
    QCOMPARE(Opened(prompts), opened.isEmpty() ? QStringList() : QStringList{opened});
    QCOMPARE(box && box->isVisible(), staysOpen);
    if (box) box->close();
  }

  // Next opens the uninstall page only while the box is checked; Next and the
  // close box both end the notice with exit code 0.
  void uninstallNotice_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("pressNext");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("checked, Next") << true << true << QStringList{QString(kSite) + "/velmora/uninstall.html"};
    QTest::newRow("unchecked, Next") << false << true << QStringList();
    QTest::newRow("checked, closed") << true << false << QStringList();
  }
  void uninstallNotice() {
    QFETCH(bool, checked);
    QFETCH(bool, pressNext);
    QFETCH(QStringList, opened);
    gui_test::ScriptedPrompts prompts;
    bool startedChecked = false;
    QString title;
    QTimer::singleShot(0, [&] {
      QWidget* notice = TopLevel("uninstallNotice");
      if (!notice) return;
      title = notice->windowTitle();
      auto* box = notice->findChild<QCheckBox*>("visitBox");
      startedChecked = box->isChecked();
      if (!checked) QTest::mouseClick(box, Qt::LeftButton);
      if (pressNext) QTest::mouseClick(notice->findChild<QPushButton*>("nextButton"), Qt::LeftButton);
      else notice->close();
    });
    QCOMPARE(gui::RunUninstallNotice(), 0);
    QCOMPARE(title, QString("Uninstall"));
    QVERIFY(startedChecked);
    QCOMPARE(Opened(prompts), opened);
  }

  void helpEntriesOpenTheirTargets() {
    MainWindow w(GlobalSettings(), GlobalRun());
    gui_test::ScriptedPrompts prompts;
    for (const char* action : {"actionUserManual", "actionSendFeedback", "actionVisitHomepage"})
      w.findChild<QAction*>(action)->trigger();
    const QStringList targets = Opened(prompts);
    QCOMPARE(targets.size(), 3);
    QVERIFY2(targets[0].endsWith("/docs/manual.html"), qPrintable(targets[0]));
    // The build ships the manual beside the program, where the module looks for it.
    QVERIFY(QFileInfo(QFileInfo(VELMORA_BINARY).absolutePath() + "/docs/manual.html").isFile());
    QCOMPARE(targets[1], QString("mailto:support@127.0.0.1?subject=Varnello%20TGA%20to%20JPG%202.8%20Feedback"));
    QCOMPARE(targets[2], QString(kSite) + "/velmora/");
  }

  // The Help entry asks the site on a thread of its own: the entry returns at
  // once and the outcome comes through the seam when the answer is in. Yes to
  // a newer version opens the homepage.
  void checkForUpdateEntry() {
    TestHttpServer server(TestHttpServer::Manner::kAnswerAndClose, "HTTP/1.0 200 OK\r\n\r\n281");
    setenv("VELMORA_SITE", server.site().c_str(), 1);
    MainWindow w(GlobalSettings(), GlobalRun());
    gui_test::ScriptedPrompts prompts;
    prompts.Yes();
    w.findChild<QAction*>("actionCheckForUpdate")->trigger();
    QVERIFY(prompts.asked().isEmpty());
    QTRY_COMPARE(prompts.asked().size(), 2);
    setenv("VELMORA_SITE", kSite, 1);
    QCOMPARE(prompts.asked()[0].kind, PromptKind::Question);
    QCOMPARE(prompts.asked()[0].title, QString("New Update"));
    QCOMPARE(Opened(prompts), QStringList{QString::fromStdString(server.site()) + "/velmora/"});
    QVERIFY(!gui::UpdateCheckRunning(w));
  }

  // A server that never answers: the window goes on, a second check while the
  // first runs does nothing, and closing the window neither waits for the
  // fetch nor hears from it later.
  void aSilentServerFreezesNothing() {
    gui_test::ScriptedPrompts prompts;
    {
      TestHttpServer server(TestHttpServer::Manner::kSilent);
      setenv("VELMORA_SITE", server.site().c_str(), 1);
      auto* w = new MainWindow(GlobalSettings(), GlobalRun());
      w->show();
      QVERIFY(QTest::qWaitForWindowActive(w));
      QAction* check = w->findChild<QAction*>("actionCheckForUpdate");
      check->trigger();
      setenv("VELMORA_SITE", kSite, 1);
      QVERIFY(gui::UpdateCheckRunning(*w));
      QCOMPARE(gui::UpdateFetchesInFlight(), 1);
      check->trigger();
      QCOMPARE(gui::UpdateFetchesInFlight(), 1);
      w->inputField()->setText("/typed.tga");
      QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);  // the window answers meanwhile
      QCOMPARE(w->inputField()->text(), QString());
      QVERIFY(gui::UpdateCheckRunning(*w));
      delete w;
      QCOMPARE(gui::UpdateFetchesInFlight(), 1);  // still waiting on the server
    }  // the server leaves; the fetch ends with nothing to tell
    QTRY_COMPARE(gui::UpdateFetchesInFlight(), 0);
    QCoreApplication::processEvents();
    QVERIFY(prompts.asked().isEmpty());
  }

  // The scheduled question waits for the painted window; Yes checks with the
  // test's own server, and the date moves to the time of the check.
  void scheduledCheck_data() {
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("due, Yes") << 8 << true << QStringList{"Check for Updates", "No Update"};
    QTest::newRow("due, No") << 8 << false << QStringList{"Check for Updates"};
    QTest::newRow("not due") << 6 << true << QStringList{};
  }
  void scheduledCheck() {
    QFETCH(int, daysAgo);
    QFETCH(bool, yes);
    QFETCH(QStringList, titles);
    TestHttpServer server(TestHttpServer::Manner::kAnswerAndClose, "HTTP/1.0 200 OK\r\n\r\n1");
    setenv("VELMORA_SITE", server.site().c_str(), 1);
    ConversionSettings& s = GlobalSettings();
    s.updateRange = 1;
    const int64_t before = platform::NowLocal();
    s.updateDate = static_cast<int32_t>(before - daysAgo * 86400);
    const int32_t stored = s.updateDate;
    MainWindow w(s, GlobalRun());
    gui_test::ScriptedPrompts prompts;
    if (yes)
      prompts.Yes();
    else
      prompts.No();
    bool exposed = false;
    prompts.whileOpen = [&](const gui::PromptRequest&) { exposed = w.windowHandle() && w.windowHandle()->isExposed(); };
    w.show();
    gui::ScheduledUpdateCheck(w);
    QCOMPARE(prompts.asked().size(), 0);  // never from inside start-up itself
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(prompts.asked().size(), titles.size());
    QTRY_VERIFY(!gui::UpdateCheckRunning(w));
    QCoreApplication::processEvents();
    setenv("VELMORA_SITE", kSite, 1);
    QStringList asked;
    for (const gui::PromptRequest& r : prompts.asked()) asked << r.title;
    QCOMPARE(asked, titles);
    if (titles.size() == 2) QVERIFY(QString::fromStdString(server.request()).startsWith("GET /"));
    if (titles.isEmpty()) {
      QCOMPARE(s.updateDate, stored);
    } else {
      QVERIFY(exposed);
      QVERIFY(s.updateDate >= before && s.updateDate <= platform::NowLocal());
    }
  }
};

VELMORA_GUI_SUITE(SmallDialogsTest, "small_dialogs")
#include "small_dialogs_qtest.moc"
