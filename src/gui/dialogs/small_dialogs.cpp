#include "gui/dialogs/small_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/product.h"
#include "gui/themes/icons.h"
#include "gui/window/main_window.h"
#include "gui/dialogs/prompts.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "update/site.h"

namespace gui {
namespace {

QString Text(const char* group, const char* key) { return QString::fromStdString(GetLanguageText(group, key)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A label showing one address as a blue link that opens through the shell.
// Mouse only, so that Enter stays with the dialog's default button.
QLabel* LinkLabel(QWidget* parent, const QString& shown, const QString& address, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
                     .arg(address.toHtmlEscaped(), shown.toHtmlEscaped()));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setOpenExternalLinks(false);
  QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { OpenWithShell(link); });
  return label;
}

QLabel* FixedLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, width, height);
  return label;
}

// A fixed-size dialog over the main window that blocks it until it closes;
// Qt gives the window its focus back then.
QDialog* SmallDialog(QWidget* owner, const QString& title, int width, int height, const char* name) {
  auto* dialog = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog->setObjectName(name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setWindowTitle(WindowTitleText(title));
  dialog->setFixedSize(width, height);
  if (owner) dialog->move(owner->geometry().center() - QPoint(width / 2, height / 2));
  return dialog;
}

// Calls `then` once the window has been painted: at once (through the event
// queue) when it is already on screen, else after its first expose.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget& window, std::function<void()> then) : QObject(&window), window_(window), then_(std::move(then)) {
    QWindow* handle = window.windowHandle();
    if (handle && handle->isExposed()) {
      Fire();
    } else if (handle) {
      handle->installEventFilter(this);
    } else {
      deleteLater();  // never shown: nothing to wait for
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The expose paints the window when it is handled; the call comes after it.
    if (event->type() == QEvent::Expose && window_.windowHandle() && window_.windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      Fire();
    }
    return false;
  }

 private:
  void Fire() {
    QTimer::singleShot(0, &window_, then_);
    deleteLater();
  }

  QWidget& window_;
  std::function<void()> then_;
};

}  // namespace

void ShowAboutBox(MainWindow& window) {
  QDialog* box = SmallDialog(&window, Text("About", "Title"), 360, 240, "aboutBox");

  auto* banner = new QLabel(box);
  banner->setGeometry(0, 0, 360, 40);
  banner->setPixmap(AboutBanner());
  auto* panel = new QFrame(box);
  panel->setGeometry(0, 40, 360, 150);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);

  FixedLabel(box, Q(TitleText()), 20, 50, 320, 20)->setAlignment(Qt::AlignCenter);
  FixedLabel(box, Q(kMakerNotice), 20, 70, 320, 20)->setAlignment(Qt::AlignCenter);
  FixedLabel(box, Text("About", "Website"), 80, 100, 60, 20);
  FixedLabel(box, Text("About", "Email"), 80, 120, 50, 20);
  const QString site = Q(MakerSite());
  const QString mailbox = Q(SupportMailbox());
  LinkLabel(box, site, site, "webLink")->setGeometry(140, 100, 215, 20);
  LinkLabel(box, mailbox, "mailto:" + mailbox, "mailLink")->setGeometry(140, 120, 215, 20);

  // The default button: Enter presses it, Escape rejects the dialog.
  auto* ok = new QPushButton(Text("Dialog", "OK"), box);
  ok->setObjectName("okButton");
  ok->setGeometry(140, 200, 80, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);

  box->show();
  ok->setFocus();
}

QString CleanExtensionField(const QString& text) {
  const QString cut = text.toLower().left(12);
  QString kept;
  for (const QChar c : cut)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) kept += c;
  return kept;
}

void ShowConverterFinder(MainWindow& window) {
  QDialog* finder = SmallDialog(&window, Text("Custom-Converter", "Title"), 370, 60, "converterFinder");

  FixedLabel(finder, Text("Custom-Converter", "From"), 10, 23, 40, 20);
  auto* from = new QLineEdit(finder);
  from->setObjectName("fromField");
  from->setGeometry(50, 20, 80, 20);
  FixedLabel(finder, Text("Custom-Converter", "To"), 150, 23, 30, 20);
  auto* to = new QLineEdit(finder);
  to->setObjectName("toField");
  to->setGeometry(180, 20, 80, 20);
  auto* search = new QPushButton(Text("Custom-Converter", "Search"), finder);
  search->setObjectName("searchButton");
  search->setGeometry(280, 18, 80, 25);
  search->setDefault(true);

  QObject::connect(search, &QPushButton::clicked, finder, [finder, from, to] {
    const QString fromExtension = CleanExtensionField(from->text());
    const QString toExtension = CleanExtensionField(to->text());
    if (fromExtension.isEmpty() || toExtension.isEmpty()) {
      ShowWarning(finder, Text("Msg", "Empty extensions"));
      return;
    }
    // Out of the way before the browser comes up.
    finder->hide();
    OpenWithShell(Q(ConverterSearchAddress(fromExtension.toStdString(), toExtension.toStdString())));
    finder->close();
  });

  finder->show();
  from->setFocus();
}

std::string UserManualPath() {
  const std::string beside = platform::ProgramFolder() + "docs/manual.html";
  const std::string installed = platform::ProgramFolder() + "../share/velmora/docs/manual.html";
  if (platform::FileSize(beside) > 0) return beside;
  if (platform::FileSize(installed) > 0) return installed;
  return beside;  // the shell reports the missing file
}

void OpenUserManual(MainWindow&) { OpenWithShell(Q(UserManualPath())); }
void SendFeedback(MainWindow&) { OpenWithShell(Q(FeedbackMailto())); }
void VisitHomepage(MainWindow&) { OpenWithShell(Q(HomepageAddress())); }

UpdateFace DesktopUpdateFace(QWidget* parent) {
  QPointer<QWidget> owner(parent);
  UpdateFace face;
  face.showError = [owner](const std::string& text) { ShowError(owner, Q(text)); };
  face.showInfo = [owner](const std::string& title, const std::string& text) { ShowInfo(owner, Q(title), Q(text)); };
  face.askYesNo = [owner](const std::string& title, const std::string& text) {
    return AskYesNo(owner, Q(title), Q(text));
  };
  face.openAddress = [](const std::string& address) { OpenWithShell(Q(address)); };
  face.now = [] { return platform::NowLocal(); };
  return face;
}

namespace {

// The version fetch runs on a thread of its own, never on the window's. The
// thread is detached: a window that closes while it waits on a silent server
// neither waits for it nor hears from it.
class UpdateFetch : public QObject {
 public:
  explicit UpdateFetch(QObject* owner) : QObject(owner) {
    setObjectName("updateFetch");
    link_->receiver = this;
  }
  ~UpdateFetch() override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->receiver = nullptr;
  }

  bool running() const { return running_; }

  // Starts a fetch unless one runs; `done` gets the number on this object's
  // thread. False when a fetch was already running.
  bool Start(std::function<void(int number)> done) {
    if (running_) return false;
    running_ = true;
    done_ = std::move(done);
    // Read here: the thread touches nothing the window's thread may change.
    ++FetchesInFlight();
    std::thread([link = link_, address = VersionFileAddress(), agent = TitleText()] {
      const int number = FetchVersionNumber(address, agent);
      {
        std::lock_guard<std::mutex> lock(link->mutex);
        // Posted while the receiver lives; Qt drops the event if it dies first.
        if (UpdateFetch* receiver = link->receiver)
          QMetaObject::invokeMethod(receiver, [receiver, number] { receiver->Done(number); }, Qt::QueuedConnection);
      }
      --FetchesInFlight();
    }).detach();
    return true;
  }

  static std::atomic<int>& FetchesInFlight() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  void Done(int number) {
    running_ = false;
    const std::function<void(int)> done = std::move(done_);
    done_ = nullptr;
    if (done) done(number);
  }

  // What the fetch thread shares with the window's: whom to tell, while alive.
  struct Link {
    std::mutex mutex;
    UpdateFetch* receiver = nullptr;
  };
  std::shared_ptr<Link> link_ = std::make_shared<Link>();
  bool running_ = false;
  std::function<void(int)> done_;
};

UpdateFetch& Fetcher(MainWindow& window) {
  auto* fetch = dynamic_cast<UpdateFetch*>(window.findChild<QObject*>("updateFetch", Qt::FindDirectChildrenOnly));
  return fetch ? *fetch : *new UpdateFetch(&window);
}

// Fetches on the worker and reports on the window's thread; `after` runs once
// the outcome was told. Nothing happens while a check runs.
void CheckInBackground(MainWindow& window, std::function<void()> after) {
  QPointer<MainWindow> owner(&window);
  Fetcher(window).Start([owner, after = std::move(after)](int number) {
    if (!owner) return;
    ReportUpdateOutcome(number, DesktopUpdateFace(owner));
    if (after) after();
  });
}

}  // namespace

void CheckForUpdateNow(MainWindow& window) { CheckInBackground(window, {}); }

bool UpdateCheckRunning(MainWindow& window) {
  const auto* fetch = dynamic_cast<UpdateFetch*>(window.findChild<QObject*>("updateFetch", Qt::FindDirectChildrenOnly));
  return fetch && fetch->running();
}

int UpdateFetchesInFlight() { return UpdateFetch::FetchesInFlight().load(); }

void ScheduledUpdateCheck(MainWindow& window) {
  new AfterFirstPaint(window, [&window] {
    ConversionSettings& s = window.settings();
    if (!UpdateCheckDue(s, platform::NowLocal())) return;
    AskYesNoLater(&window, Text("Msg", "Check for Updates"), Text("Msg", "Ask check for updates"), false, &window,
                  [&window](bool yes) {
                    // Whatever the answer, the schedule starts again from now;
                    // once more after the check, which may take a while.
                    ConversionSettings& settings = window.settings();
                    settings.updateDate = static_cast<int32_t>(platform::NowLocal());
                    if (!yes) return;
                    CheckInBackground(window, [&settings] {
                      settings.updateDate = static_cast<int32_t>(platform::NowLocal());
                    });
                  });
  });
}

int RunUninstallNotice() {
  QDialog notice(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  notice.setObjectName("uninstallNotice");
  notice.setWindowTitle(Text("Uninstall", "Title"));
  notice.setFixedSize(300, 100);
  auto* visit = new QCheckBox(Text("Uninstall", "Uninstall Text"), &notice);
  visit->setObjectName("visitBox");
  visit->setGeometry(30, 20, 250, 20);
  visit->setChecked(true);
  auto* next = new QPushButton(Text("Uninstall", "Next"), &notice);
  next->setObjectName("nextButton");
  next->setGeometry(200, 60, 80, 25);
  QObject::connect(next, &QPushButton::clicked, &notice, [&notice, visit] {
    if (visit->isChecked()) OpenWithShell(Q(UninstallAddress()));
    notice.accept();
  });
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    notice.move(screen->geometry().center() - QPoint(150, 50));
  notice.exec();
  return 0;  // Next and the close box both end the program normally
}

}  // namespace gui
