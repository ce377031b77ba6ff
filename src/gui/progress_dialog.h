// The dialog that runs the conversion worker, shows which file it converts,
// lets the user break the run and reports the result.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "settings/settings.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace gui {

// The first (k − 3) / 2 characters, "..." and the last (k − 3) / 2 characters
// of a text longer than k; shorter texts unchanged.
QString Shortening(const QString& text, int k);

class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  // `total` is the number of files in the run's input set.
  ProgressDialog(ConversionRun& run, const ConversionSettings& s, int total, QWidget* parent);
  // A worker still running is stopped after its current file and waited for.
  ~ProgressDialog() override;

  // Starts the worker and the 15-millisecond poll. Runs once, from the event
  // loop after the dialog was shown.
  void Start();
  // Folders below a folder run's root that could not be read: named with the
  // failed files at the end.
  void SetUnreadableFolders(const std::vector<std::string>& folders) { unreadable_ = folders; }
  bool workerEnded() const { return ended_; }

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
  // The dialog was closed after the worker had ended.
  void runClosed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape

 private:
  void Poll();
  // A close request while the worker runs: holds it, asks, and stops it on Yes.
  void AskBreak();
  void Finish();
  void StopWorker();
  // A run of several files ended: the count, and the failures when there were.
  void ShowFailures();

  ConversionRun& run_;
  const ConversionSettings& settings_;
  const int total_;
  std::unique_ptr<ConversionProgress> progress_;
  std::thread worker_;
  QTimer poll_;
  QLabel* fileLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPlainTextEdit* failureList_ = nullptr;
  std::vector<std::string> unreadable_;
  int characterWidth_ = 7;
  int capacity_ = 40;
  int shown_ = 0;  // the last index shown
  bool breakRequested_ = false;
  bool asking_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool closed_ = false;
};

}  // namespace gui
