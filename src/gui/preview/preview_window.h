// The preview window: the current input as the JPEG will hold it, rendered by
// the engine with the settings shown (the stored ones, or those the
// preferences dialog holds before OK), with the output's size, name, byte
// count and PSNR below it.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <memory>

#include "gui/preview/preview_renderer.h"
#include "settings/settings.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace gui {

// The picture area: fitted to the view, or at 100 % with scroll bars; a
// message in place of the picture when there is none. The pictures it is given
// are made for the way it shows them; until new ones come after a change of
// size or mode, the ones it has are drawn scaled.
class PreviewView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PreviewView(QWidget* parent = nullptr);
  // `picture` shows a picture of `fullSize`, at that size or smaller;
  // `fitted`, when not null, is the same fitted into the view.
  void SetPictures(const QImage& picture, const QImage& fitted, QSize fullSize);
  void SetMessage(const QString& message);
  void SetFitted(bool fitted);
  bool fitted() const { return fitted_; }
  const QImage& picture() const { return picture_; }
  const QString& message() const { return message_; }

 signals:
  void painted();
  void viewResized(QSize size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  QImage picture_, fitted_image_;
  QSize fullSize_;
  QString message_;
  bool fitted_ = true;
};

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewWindow(QWidget* parent = nullptr);
  // Cancels a render in progress without waiting for it.
  ~PreviewWindow() override;

  // Renders `subject` with `settings`; a newer call supersedes this one.
  void Show(const PreviewSubject& subject, const ConversionSettings& settings);

  // What is shown, for the window's tests and the bench.
  PreviewView* view() const { return view_; }
  QString infoText() const;
  // The output decoded as the view shows it: at full size at 100 % or when it
  // fits, else at the decoder's scale that covers the view; null while a
  // message is shown.
  const QImage& picture() const { return current_.picture; }
  // The output's size.
  QSize outputSize() const { return current_.size; }
  QString message() const { return view_->message(); }
  qint64 byteCount() const { return bytes_; }
  double psnr() const { return psnr_; }
  uint64_t shownGeneration() const { return shown_; }
  uint64_t requestedGeneration() const { return requested_; }
  // The renderer, for the window's tests; null once the window closed.
  const PreviewRenderer* renderer() const { return renderer_.get(); }
  // True when the last request is shown, made for the view's mode, with its
  // byte count and PSNR, and nothing runs.
  bool Settled() const;
  bool showingOriginal() const { return showOriginal_; }

 signals:
  // A picture or message of the newest request reached the screen.
  void pictureShown(quint64 generation);
  void resized(QSize size);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildToolBar(QHBoxLayout* bar);
  void OnPicture(PreviewPicture picture);
  void StopRenderer();
  void ShowCurrent();
  void UpdateInfo();
  void ShowOriginal(bool on);

  PreviewView* view_ = nullptr;
  QLabel* info_ = nullptr;
  QToolButton* fitButton_ = nullptr;
  QToolButton* actualButton_ = nullptr;
  QToolButton* originalButton_ = nullptr;
  QElapsedTimer originalPressed_;
  bool originalCheckedAtPress_ = false;
  bool showOriginal_ = false;

  void SetActualSize(bool on);

  PreviewPicture current_;
  uint64_t requested_ = 0, shown_ = 0;
  qint64 bytes_ = -1;
  double psnr_ = 0;
  std::unique_ptr<PreviewRenderer> renderer_;  // last: stopped before the widgets go
};

}  // namespace gui
