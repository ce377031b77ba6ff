/*
 * Runs the conversion worker on its own thread and shows its progress in a fixed-size modal
 * dialog, polled every 15 ms on the GUI thread. Start launches the worker; Poll reads the shared
 * progress record under its mutex, updates title, label and bar, and once the worker reports
 * finished joins it and shows the outcome. A close or Escape while the worker runs holds it and
 * asks whether to break; after the end they, or OK, hide the dialog and emit runClosed. The
 * destructor stops and joins a worker still running.
 */
#include "gui/progress_dialog.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/messages.h"
#include "engine/worker.h"
#include "gui/prompts.h"
#include "i18n/language.h"

namespace gui {
namespace {

QString Text(const char* group, const char* key) { return QString::fromStdString(GetLanguageText(group, key)); }

// E.g. index 3 of total 10 fills the Progress text with "3" and "10".
QString Counted(int index, int total) {
  return QString::fromStdString(
      FormatMessageText(GetLanguageText("Msg", "Progress"), std::to_string(index), std::to_string(total)));
}

}  // namespace

// E.g. k = 10 gives half 3, so "abcdefghijklm" becomes "abc...klm"; k below 5 leaves only "...".
QString Shortening(const QString& text, int k) {
  if (text.isEmpty() || text.size() <= k) return text;
  const int half = std::max(0, (k - 3) / 2);
  return text.left(half) + "..." + text.right(half);
}

ProgressDialog::ProgressDialog(ConversionRun& run, const ConversionSettings& s, int total, QWidget* parent)
    : QDialog(parent), run_(run), settings_(s), total_(total), progress_(std::make_unique<ConversionProgress>()) {
  setObjectName("progressDialog");
  setWindowTitle(Text("Dialog", "Convert Progress"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(300, 110);
  // The main window takes no input while the run is open.
  setWindowModality(Qt::ApplicationModal);

  fileLabel_ = new QLabel(this);
  fileLabel_->setObjectName("fileLabel");
  fileLabel_->setGeometry(10, 13, 280, 20);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setGeometry(10, 40, 280, 20);
  // The bar counts 0 to total while running and reaches total + 1 only on a complete run, so a
  // broken run never shows full.
  bar_->setRange(0, total_ + 1);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  // The ampersand is doubled so it shows as written rather than as a shortcut mark.
  okButton_ = new QPushButton(Text("Dialog", "OK").replace('&', "&&"), this);
  okButton_->setObjectName("okButton");
  okButton_->setGeometry(110, 75, 80, 25);
  okButton_->setDefault(true);
  okButton_->setEnabled(false);
  connect(okButton_, &QPushButton::clicked, this, [this] {
    if (ended_) Finish();
  });

  // Width averaged over nine sample characters, 7 when the font gives none; e.g. width 7 gives a
  // capacity of 40 characters in 280 pixels.
  const int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("abc123:\\-")) / 9;
  characterWidth_ = width > 0 ? width : 7;
  capacity_ = 280 / characterWidth_;

  if (parent) {
    const QRect owner = parent->frameGeometry();
    // 150 and 55 are half the dialog's 300 by 110, centring it on the parent.
    move(owner.center() - QPoint(150, 55));
  }
  poll_.setInterval(15);
  connect(&poll_, &QTimer::timeout, this, &ProgressDialog::Poll);
}

ProgressDialog::~ProgressDialog() { StopWorker(); }

// Clears keepRunning under the mutex and releases a hold, then joins; does nothing when no thread
// is joinable, as before Start or after Poll's join.
void ProgressDialog::StopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->keepRunning = false;
  }
  progress_->held = false;
  worker_.join();
}

// The record is reset under its mutex before the worker thread exists.
void ProgressDialog::Start() {
  if (started_) return;
  started_ = true;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->currentIndex = 0;
    progress_->currentFile.clear();
    progress_->convertedCount = 0;
    progress_->finished = false;
    progress_->keepRunning = true;
  }
  worker_ = std::thread(ConversionWorker, std::ref(run_), std::cref(settings_), std::ref(*progress_), false);
  poll_.start();
}

// Skipped while the break question is open, after the end and before Start.
void ProgressDialog::Poll() {
  if (asking_ || ended_ || !started_) return;
  int index = 0;
  bool finished = false;
  std::string file;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    // Several files run at once: the count moves as they finish, in order.
    index = total_ > 1 ? progress_->finishedCount : progress_->currentIndex;
    file = progress_->currentFile;
    finished = progress_->finished;
  }
  // With several files the label follows the current file on every poll; with one it changes only
  // when the index advances.
  if (total_ > 1 && !file.empty()) {
    const QString path = QString::fromStdString(file);
    fileLabel_->setText(path.size() * characterWidth_ > 280 ? Shortening(path, capacity_) : path);
  }
  // Only forward moves are shown.
  if (index > shown_) {
    setWindowTitle(Text("Dialog", "Convert Progress") + " " + Counted(index, total_));
    const QString path = QString::fromStdString(file);
    fileLabel_->setText(path.size() * characterWidth_ > 280 ? Shortening(path, capacity_) : path);
    bar_->setValue(index);
    shown_ = index;
  }
  if (!finished) return;

  // The worker has made its last report; joining only collects the thread.
  worker_.join();
  poll_.stop();
  ended_ = true;
  // Read without the lock, after the worker has been joined.
  const int converted = progress_->convertedCount;
  // A broken run leaves the bar where it stopped.
  if (breakRequested_) {
    const QString stopped = Text("Msg", "Conversion is not complete");
    emit statusText(stopped);
    fileLabel_->setText(stopped);
    setWindowTitle(stopped + " " + Counted(shown_, total_));
    if (total_ > 1) ShowFailures();
  } else {
    const QString complete = Text("Msg", "Conversion complete");
    emit statusText(complete);
    setWindowTitle(complete + " " + Counted(shown_, total_));
    fileLabel_->setText(QString::fromStdString(FormatMessageText(
        GetLanguageText("Msg", "Files converted"), std::to_string(converted), std::to_string(total_))));
    bar_->setValue(total_ + 1);
    if (total_ > 1) ShowFailures();
  }
  okButton_->setEnabled(true);
  okButton_->setFocus();
}

// E.g. total 10 with 7 finished adds "3 files were not converted"; with no lines the dialog keeps
// its size and no list is made.
void ProgressDialog::ShowFailures() {
  const int converted = progress_->convertedCount;
  fileLabel_->setText(QString::fromStdString(FormatMessageText(
      GetLanguageText("Msg", "Files converted"), std::to_string(converted), std::to_string(total_))));
  QStringList lines;
  for (const ConversionProgress::Failure& f : progress_->failures)
    lines << QString::fromStdString(f.inputPath + ": " + (f.reason.empty() ? std::string("not converted") : f.reason));
  for (const std::string& folder : unreadable_)
    lines << QString::fromStdString(folder + ": cannot be read, its files are left out");
  const int notStarted = total_ - progress_->finishedCount;
  if (notStarted > 0)
    lines << QString::fromStdString("stopped on request; " + std::to_string(notStarted) +
                                    (notStarted == 1 ? " file was" : " files were") + " not converted");
  if (lines.isEmpty()) return;
  // The list grows the dialog downwards; the text can be selected and copied.
  failureList_ = new QPlainTextEdit(this);
  failureList_->setObjectName("failureList");
  failureList_->setReadOnly(true);
  failureList_->setLineWrapMode(QPlainTextEdit::NoWrap);
  failureList_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  failureList_->setPlainText(lines.join('\n'));
  // The dialog grows from 300 by 110 to 560 by 280.
  constexpr int kWidth = 560, kListHeight = 160;
  setFixedSize(kWidth, 110 + kListHeight + 10);
  fileLabel_->setGeometry(10, 13, kWidth - 20, 20);
  bar_->setGeometry(10, 40, kWidth - 20, 20);
  failureList_->setGeometry(10, 70, kWidth - 20, kListHeight);
  okButton_->setGeometry((kWidth - 80) / 2, 70 + kListHeight + 10, 80, 25);
  failureList_->show();
}

// The poll stops so nothing changes beneath the question; on No the hold is released and polling
// resumes unless the worker ended.
void ProgressDialog::AskBreak() {
  if (asking_) return;
  asking_ = true;
  poll_.stop();
  // Held, the worker starts no new file while the question is open; the file
  // it is converting goes on.
  progress_->held = true;
  const bool yes = AskYesNo(this, Text("Msg", "Warning"), Text("Msg", "Ask break conversion"), true);
  if (yes) {
    breakRequested_ = true;
    // The worker reads keepRunning under this mutex.
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->keepRunning = false;
  }
  progress_->held = false;
  asking_ = false;
  if (!ended_) poll_.start();
}

// Runs once; the dialog is hidden, not closed.
void ProgressDialog::Finish() {
  if (closed_) return;
  closed_ = true;
  hide();
  emit runClosed();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // Always ignored: the dialog closes only through Finish.
  event->ignore();
  if (ended_)
    Finish();
  else
    AskBreak();
}

void ProgressDialog::reject() {
  if (ended_)
    Finish();
  else
    AskBreak();
}

}  // namespace gui
