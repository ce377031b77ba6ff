#include "gui/window/session.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QLocalServer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>

#include "core/product.h"
#include "core/formats.h"
#include "engine/run/run.h"
#include "gui/window/hand_over.h"
#include "gui/themes/icons.h"
#include "gui/window/main_window.h"
#include "gui/window/path_text.h"
#include "gui/preview/preview_renderer.h"
#include "gui/dialogs/small_dialogs.h"
#include "gui/window/window_placement.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "settings/config.h"
#include "settings/settings.h"

namespace gui {
namespace {

// SIGTERM (a desktop's log-out, a service manager stopping the session) ends
// the session as Alt+X does, so that its settings are saved: the handler only
// writes a byte that the event loop reads. A second SIGTERM meets the handler
// that was there before.
int gTermPipe[2] = {-1, -1};
struct sigaction gPreviousTerm;

void OnTerm(int) {
  const int saved = errno;
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
  const char byte = 1;
  (void)!write(gTermPipe[1], &byte, 1);
  errno = saved;
}

// Catches SIGTERM from the moment a start can reach the session (its hand-over
// socket listens before the window is built); false where SIGTERM is ignored.
bool CatchTerm() {
  if (gTermPipe[0] < 0 && pipe2(gTermPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction current {};
  if (sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &gPreviousTerm);
  return true;
}

// Closes `window` on a caught SIGTERM, one that came before the window too,
// while the returned notifier lives.
std::unique_ptr<QSocketNotifier> CloseOnTerm(MainWindow& window) {
  auto notifier = std::make_unique<QSocketNotifier>(gTermPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
    char drained[16];
    while (read(gTermPipe[0], drained, sizeof drained) > 0) {
    }
    window.close();
  });
  return notifier;
}

void StopClosingOnTerm() {
  struct sigaction current {};
  if (sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == OnTerm)
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

void LoadIcons() {
  LoadBuiltInIcons();
  ScanThemes();
  LoadThemeIcons(true, true, true);
}

}  // namespace

void RegisterDesktopSize() {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    platform::SetPrimaryDesktopSize({screen->geometry().width(), screen->geometry().height()});
}

int RunGraphicalSession(int argc, char** argv, const std::vector<std::string>& inputs) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  RegisterDesktopSize();
  return RunSession(inputs);
}

int RunSession(const std::vector<std::string>& inputs) {
  ConversionSettings& settings = GlobalSettings();
  ConversionRun& run = GlobalRun();
  const std::string configFile = ConfigFilePath();
  // Listening comes first: a start that hands over its files while this one
  // is still building the window is connected at once and answered as soon
  // as the window's loop runs; its files wait for the window.
  const bool catchesTerm = CatchTerm();
  const std::unique_ptr<HandOverServer> handOvers = HandOverServer::Listen();
  LoadConfiguration(settings, configFile);
  LoadLanguageTable("");
  LoadIcons();

  int exitCode = 0;
  {
    MainWindow window(settings, run);
    QObject::connect(&window, &MainWindow::quitRequestedChanged, qApp, &QCoreApplication::quit);
    window.show();
    window.LayOutControls();
    // Taken as handed over: files that racing starts hand over next join them.
    for (const std::string& input : inputs) window.AddHandedInput(PathText(input));
    const std::unique_ptr<QSocketNotifier> terms = catchesTerm ? CloseOnTerm(window) : nullptr;
    if (handOvers) handOvers->Serve(window);
    if (run.runMode != "T") QTimer::singleShot(0, &window, [&window] { ScheduledUpdateCheck(window); });
    exitCode = QCoreApplication::exec();
    StopClosingOnTerm();
    StoreWindowPlacement(window, settings);
    if (settings.outFoldersHistory == 0) settings.recentOutFolders.clear();
    window.SaveSettings();
  }
  // A preview render told to stop ends at its next stage; the process waits
  // for it briefly, once the window is gone, so that it ends before the
  // program's own state does.
  PreviewRenderer::WaitForThreads(2000);
  return exitCode;
}

void FillScreenshotSamples(MainWindow& window) {
  const auto& extensions = InputFormatList();
  const std::string extension =
      extensions[static_cast<size_t>(platform::RandomInt(0, static_cast<int>(extensions.size()) - 1))];
  window.inputField()->setText(QString::fromStdString("/images/varnello." + extension));
  QComboBox* folders = window.outFolderBox();
  folders->addItem(SmallIcon("FavFolder"), "/converted/");
  folders->setCurrentIndex(folders->count() - 1);
  window.formatBox()->setFocus();
  folders->setFocus();
  window.convertButton()->setFocus();
}

QPixmap MarkedScreenshot(const QPixmap& window, const QString& site) {
  QPixmap marked = window;
  QPainter painter(&marked);
  QFont font("Tahoma");
  font.setPointSize(8);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font);
  const int x = marked.width() - metrics.horizontalAdvance(site) - 35;
  const int y = marked.height() - 26;
  painter.drawText(x, y + metrics.ascent(), site);
  return marked;
}

int ScaledHeight(int width, int height, int targetWidth) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<int>(std::lround(targetWidth / (static_cast<double>(width) / height)));
}

int CaptureScreenshots(int argc, char** argv, const std::string& folderArgument) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  RegisterDesktopSize();
  LoadIcons();

  std::string folder = folderArgument.empty() ? std::string("./") : folderArgument;
  if (folder.back() != '/') folder += '/';
  if (!platform::IsFolder(folder)) {
    platform::WriteErrorLine("Error: the screenshot folder does not exist: " + folder);
    return 1;
  }

  // The window shows the defaults: config.ini is neither read nor written here.
  MainWindow window(GlobalSettings(), GlobalRun());
  window.resize(510, 260);
  window.move(400, 400);
  window.show();
  window.activateWindow();
  window.LayOutControls();
  FillScreenshotSamples(window);

  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  QObject::connect(&window, &MainWindow::quitRequestedChanged, &settle, &QEventLoop::quit);
  settle.exec();

  // The whole window, frame included, as the screen shows it; a platform that
  // cannot read the screen back gets the window's own drawing.
  const QRect frame = window.frameGeometry();
  QPixmap shot;
  if (QScreen* screen = window.screen()) shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (shot.isNull() || shot.size() != frame.size()) shot = window.grab();

  const QImage marked = MarkedScreenshot(shot, QString::fromStdString(MakerSite())).toImage();
  const QImage small = marked.scaled(180, ScaledHeight(marked.width(), marked.height(), 180), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
  // Quality 9 on a scale of 0 to 10.
  const bool saved = marked.save(QString::fromStdString(folder + "velmora1.jpg"), "JPG", 90) &&
                     small.save(QString::fromStdString(folder + "velmora1x.jpg"), "JPG", 90);
  if (!saved) platform::WriteErrorLine("Error: unable to save the screenshots in " + folder);
  return saved ? 0 : 1;
}

}  // namespace gui
