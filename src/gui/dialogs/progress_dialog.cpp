#include "gui/dialogs/progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <ctime>

#include "app/messages.h"
#include "engine/run/prepare.h"
#include "engine/run/worker.h"
#include "gui/dialogs/prompts.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace gui {
namespace {

QString Text(const char* group, const char* key) { return QString::fromStdString(GetLanguageText(group, key)); }

QString Counted(int index, int total) {
  return QString::fromStdString(
      FormatMessageText(GetLanguageText("Msg", "Progress"), std::to_string(index), std::to_string(total)));
}

// Skipping what is up to date is for folder and list runs: one file in the
// field is always converted.
ConversionSettings RunSettings(const ConversionRun& run, ConversionSettings s) {
  if (run.inputRoot.empty() && run.inputOrder.empty()) s.skipUpToDate = 0;
  return s;
}

}  // namespace

QString Shortening(const QString& text, int k) {
  if (text.isEmpty() || text.size() <= k) return text;
  const int half = std::max(0, (k - 3) / 2);
  return text.left(half) + "..." + text.right(half);
}

ProgressDialog::ProgressDialog(ConversionRun& run, const ConversionSettings& s, int total, QWidget* parent)
    : QDialog(parent), run_(run), settings_(RunSettings(run, s)), total_(total), progress_(std::make_unique<ConversionProgress>()) {
  setObjectName("progressDialog");
  setWindowTitle(Text("Dialog", "Convert Progress"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(300, 110);
  // The main window takes no input while the run is open.
  setWindowModality(Qt::ApplicationModal);

  fileLabel_ = new QLabel(this);
  fileLabel_->setObjectName("fileLabel");
  fileLabel_->setGeometry(10, 13, 280, 20);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progressBar");
  bar_->setGeometry(10, 40, 280, 20);
  bar_->setRange(0, total_ + 1);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  okButton_ = new QPushButton(Text("Dialog", "OK").replace('&', "&&"), this);
  okButton_->setObjectName("okButton");
  okButton_->setGeometry(110, 75, 80, 25);
  okButton_->setDefault(true);
  okButton_->setEnabled(false);
  connect(okButton_, &QPushButton::clicked, this, [this] {
    if (ended_) Finish();
  });

  const int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("abc123:\\-")) / 9;
  characterWidth_ = width > 0 ? width : 7;
  capacity_ = 280 / characterWidth_;

  if (parent) {
    const QRect owner = parent->frameGeometry();
    move(owner.center() - QPoint(150, 55));
  }
  poll_.setInterval(15);
  connect(&poll_, &QTimer::timeout, this, &ProgressDialog::Poll);
}

ProgressDialog::~ProgressDialog() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->keepRunning = false;
  }
  progress_->held = false;
  worker_.join();
}

void ProgressDialog::Start() {
  if (started_ || closed_) return;
  started_ = true;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->currentIndex = 0;
    progress_->currentFile.clear();
    progress_->convertedCount = 0;
    progress_->skippedCount = 0;
    progress_->finished = false;
    progress_->keepRunning = !breakRequested_;
  }
  worker_ = std::thread([this] { Work(); });
  if (!asking_) poll_.start();
}

void ProgressDialog::Work() {
  // Opening the overlay module and fontconfig's start-up take their time:
  // here, not on the window's thread.
  std::string detail;
  const PrepareResult prepared = PrepareConversionRun(run_, settings_, detail);
  if (prepared != PrepareResult::kReady) {
    // Drops the picture decoded ahead instead of finishing it.
    FinishConversionRun(run_);
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    prepareResult_ = prepared;
    prepareDetail_ = detail;
    preparation_ = Preparation::kRefused;
    progress_->finished = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    preparation_ = Preparation::kReady;
  }
  ConversionWorker(run_, settings_, *progress_, false);
}

void ProgressDialog::Poll() {
  if (asking_ || ended_ || !started_) return;
  int index = 0;
  bool finished = false;
  Preparation preparation = Preparation::kRunning;
  std::string file;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    // Several files run at once: the count moves as they finish, in order.
    index = total_ > 1 ? progress_->finishedCount : progress_->currentIndex;
    file = progress_->currentFile;
    finished = progress_->finished;
    preparation = preparation_;
  }
  if (preparation == Preparation::kReady && !announced_) {
    announced_ = true;
    emit runStarted();
  }
  if (total_ > 1 && !file.empty()) {
    const QString path = QString::fromStdString(file);
    fileLabel_->setText(path.size() * characterWidth_ > 280 ? Shortening(path, capacity_) : path);
  }
  if (index > shown_) {
    const QString path = QString::fromStdString(file);
    fileLabel_->setText(path.size() * characterWidth_ > 280 ? Shortening(path, capacity_) : path);
    setWindowTitle(Text("Dialog", "Convert Progress") + " " + Counted(index, total_));
    bar_->setValue(index);
    shown_ = index;
  }
  if (!finished) return;

  // The worker has made its last report; joining only collects the thread.
  worker_.join();
  poll_.stop();
  ended_ = true;
  if (preparation == Preparation::kRefused) {
    refusal_ = PreparationRefusal(prepareResult_, prepareDetail_, settings_);
    return Finish();
  }
  // A run of several files, or of a folder, names what it did not convert.
  const bool listed = total_ > 1 || !unreadable_.empty();
  if (breakRequested_) {
    const QString stopped = Text("Msg", "Conversion is not complete");
    emit statusText(stopped);
    fileLabel_->setText(listed ? Totals() : stopped);
    setWindowTitle(stopped + " " + Counted(shown_, total_));
  } else {
    const QString complete = Text("Msg", "Conversion complete");
    emit statusText(complete);
    setWindowTitle(complete + " " + Counted(shown_, total_));
    fileLabel_->setText(Totals());
    bar_->setValue(total_ + 1);
  }
  if (listed) ShowFailures();
  LayOutResult();
  if (closing_) return Finish();
  okButton_->setEnabled(true);
  okButton_->setFocus();
}

QString ProgressDialog::Totals() const {
  std::string totals = FormatMessageText(GetLanguageText("Msg", "Files converted"),
                                         std::to_string(progress_->convertedCount), std::to_string(total_));
  // Files left alone as up to date count too, or the totals would not add up.
  if (progress_->skippedCount > 0)
    totals += "\n" + FormatMessageText(GetLanguageText("Msg", "Files skipped"), std::to_string(progress_->skippedCount));
  return QString::fromStdString(totals);
}

void ProgressDialog::ShowFailures() {
  QStringList lines;
  for (const ConversionProgress::Failure& f : progress_->failures)
    lines << QString::fromStdString(f.inputPath + ": " + (f.reason.empty() ? std::string("not converted") : f.reason));
  for (const std::string& path : unreadable_)
    lines << QString::fromStdString(path + (platform::IsFolder(path)       ? ": cannot be read, its files are left out"
                                            : platform::FileSize(path) == platform::kSizeMissing ? ": not found"
                                                                            : ": not a Targa file, or empty"));
  const int notStarted = total_ - progress_->finishedCount;
  if (notStarted > 0)
    lines << QString::fromStdString("stopped on request; " + std::to_string(notStarted) +
                                    (notStarted == 1 ? " file was" : " files were") + " not converted");
  if (lines.isEmpty()) return;
  // The text can be selected and copied.
  failureList_ = new QPlainTextEdit(this);
  failureList_->setObjectName("failureList");
  failureList_->setReadOnly(true);
  failureList_->setLineWrapMode(QPlainTextEdit::NoWrap);
  failureList_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  failureList_->setPlainText(lines.join('\n'));
  failureList_->show();
}

void ProgressDialog::LayOutResult() {
  // The totals may take two lines and the failures follow them: the dialog
  // grows downwards, and wider for the list.
  const int extra = static_cast<int>(fileLabel_->text().count('\n')) * QFontMetrics(fileLabel_->font()).lineSpacing();
  // Wide enough for the title too, with room for a title bar's close button:
  // a desktop that draws the frame itself clips a longer one.
  const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle()) + 120;
  const int width = std::max(failureList_ ? 560 : 300, titleWidth);
  const int listHeight = failureList_ ? 170 : 0;
  const QPoint centre = frameGeometry().center();
  setFixedSize(width, 110 + extra + listHeight);
  // It stays where it stood, grown around its centre.
  if (isVisible()) move(pos() + centre - frameGeometry().center());
  fileLabel_->setGeometry(10, 13, width - 20, 20 + extra);
  bar_->setGeometry(10, 40 + extra, width - 20, 20);
  if (failureList_) failureList_->setGeometry(10, 70 + extra, width - 20, listHeight - 10);
  okButton_->setGeometry((width - 80) / 2, 75 + extra + listHeight, 80, 25);
}

void ProgressDialog::AskBreak() {
  if (asking_ || closing_) return;
  asking_ = true;
  poll_.stop();
  // Held, the worker starts no new file while the question is open; the file
  // it is converting goes on.
  progress_->held = true;
  question_ = AskYesNoLater(this, Text("Msg", "Warning"), Text("Msg", "Ask break conversion"), true, this,
                            [this](bool yes) { OnBreakAnswer(yes); });
}

void ProgressDialog::OnBreakAnswer(bool yes) {
  if (!asking_) return;  // the window's close already stopped the run
  asking_ = false;
  question_ = nullptr;
  if (yes) {
    breakRequested_ = true;
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->keepRunning = false;
  }
  progress_->held = false;
  if (started_ && !ended_) poll_.start();
}

void ProgressDialog::StopAndClose() {
  if (closing_ || closed_) return;
  closing_ = true;
  breakRequested_ = true;
  {
    std::lock_guard<std::mutex> lock(progress_->progressMutex);
    progress_->keepRunning = false;
  }
  progress_->held = false;
  if (asking_) {
    asking_ = false;
    if (question_) question_->close();
    question_ = nullptr;
  }
  if (!started_ || ended_) return Finish();
  poll_.start();
}

void ProgressDialog::Finish() {
  if (closed_) return;
  closed_ = true;
  hide();
  emit runClosed();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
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
