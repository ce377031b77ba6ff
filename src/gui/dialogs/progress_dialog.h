// The dialog that runs the conversion worker, shows which file it converts,
// lets the user break the run and reports the result.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/prepare.h"
#include "engine/run/run.h"
#include "gui/window/run_request.h"
#include "settings/settings.h"

class QFontMetrics;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace gui {

// The first (k − 3) / 2 characters, "..." and the last (k − 3) / 2 characters
// of a text longer than k; shorter texts unchanged.
QString Shortening(const QString& text, int k);

// `words` and `count` ("Converting", "(3/7)") as one title within `room`
// pixels of `metrics`: whole when it fits, else the words cut short with an
// ellipsis before the count, else the count alone. `count` may be empty.
QString FittedTitle(const QString& words, const QString& count, const QFontMetrics& metrics, int room);

class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  // `total` is the number of files in the run's input set, which passed
  // CheckRunRequest.
  ProgressDialog(ConversionRun& run, const ConversionSettings& s, int total, QWidget* parent);
  // Only a dialog deleted while its worker runs waits for it here; the window
  // ends a run with StopAndClose and deletes the dialog after runClosed.
  ~ProgressDialog() override;

  // Starts the worker, which prepares the run (overlay module, watermark font,
  // stale temporaries) and converts, and the 15-millisecond poll. Runs once,
  // from the event loop after the dialog was shown.
  void Start();
  // The window is closing: no new file is started, the file in hand finishes
  // on the worker, and the dialog closes by itself (runClosed) once it has.
  // Never waits.
  void StopAndClose();

  bool workerStarted() const { return started_; }
  // Folders below a folder run's root that could not be read: named with the
  // failed files at the end.
  void SetUnreadableFolders(const std::vector<std::string>& folders) { unreadable_ = folders; }
  bool workerEnded() const { return ended_; }
  // The poll runs while the worker runs and no question is open.
  bool polling() const { return poll_.isActive(); }
  bool asking() const { return asking_; }
  // Set when the preparation refused the run; the dialog then closes at once.
  const std::optional<RunRefusal>& refusal() const { return refusal_; }

  // The record the worker reports through; valid for the dialog's life.
  ConversionProgress& progress() { return *progress_; }
  QLabel* fileLabel() const { return fileLabel_; }
  QProgressBar* progressBar() const { return bar_; }
  QPushButton* okButton() const { return okButton_; }
  // The failed files of a run of several, with their reasons; null until the
  // run ended with failures.
  QPlainTextEdit* failureList() const { return failureList_; }
  // Average character width of the dialog's font, and the label's capacity.
  int characterWidth() const { return characterWidth_; }

 signals:
  // The main window's status text.
  void statusText(const QString& text);
  // The preparation is done and the first file is about to start.
  void runStarted();
  // The dialog was closed after the worker had ended.
  void runClosed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape

 private:
  void Poll();
  // The worker thread: preparation, then the conversion.
  void Work();
  // A close request while the worker runs: holds it and asks without waiting;
  // the answer comes to OnBreakAnswer.
  void AskBreak();
  void OnBreakAnswer(bool yes);
  void Finish();
  // The run has ended: the title, status, label and bar tell how it went.
  void ShowEnd();
  // "Files converted: X of N", and the skipped files on a second line when any.
  QString Totals() const;
  // A run of several files ended: the failures, when there were, in a list.
  void ShowFailures();
  // Places the controls for the totals and the failure list.
  void LayOutResult();
  // Sets the title, shortened to what the title bar shows at the dialog's width.
  void SetTitle(const QString& words, const QString& count);

  ConversionRun& run_;
  const ConversionSettings settings_;  // as the run uses them
  const int total_;
  std::unique_ptr<ConversionProgress> progress_;
  std::thread worker_;
  QTimer poll_;
  QLabel* fileLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPlainTextEdit* failureList_ = nullptr;
  std::vector<std::string> unreadable_;
  QString titleWords_, titleCount_;
  int characterWidth_ = 7;
  int capacity_ = 40;
  int shown_ = 0;  // the last index shown
  // Written by the worker under the progress mutex.
  enum class Preparation { kRunning, kReady, kRefused };
  Preparation preparation_ = Preparation::kRunning;
  PrepareResult prepareResult_ = PrepareResult::kReady;
  std::string prepareDetail_;
  std::optional<RunRefusal> refusal_;
  QPointer<QWidget> question_;
  bool announced_ = false;
  bool breakRequested_ = false;
  bool closing_ = false;
  bool asking_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool closed_ = false;
};

}  // namespace gui
