#include "gui/preview/preview_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "app/messages.h"
#include "gui/preview/screen_image.h"
#include "gui/window/main_window.h"
#include "i18n/language.h"
#include "platform/platform.h"

namespace gui {
namespace {

QString Text(const char* key) { return QString::fromStdString(GetLanguageText("Preview", key)); }
QString Format(const char* key, const QString& value) {
  return QString::fromStdString(FormatMessageText(GetLanguageText("Preview", key), value.toStdString()));
}

// A press of the Original button held this long shows the input only while held.
constexpr qint64 kHoldMs = 400;

QString BaseName(const QString& path) {
  return QString::fromStdString(platform::NamePart(path.toStdString()));
}

}  // namespace

// ---- PreviewView -------------------------------------------------------------

PreviewView::PreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("previewView");
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::WindowText, Qt::white);
  viewport()->setPalette(palette);
  setMinimumSize(160, 120);
}

void PreviewView::SetPictures(const QImage& picture, const QImage& fitted, QSize fullSize) {
  picture_ = picture;
  fitted_image_ = fitted;
  fullSize_ = fullSize;
  message_.clear();
  UpdateScrollBars();
  viewport()->update();
}

void PreviewView::SetMessage(const QString& message) {
  picture_ = fitted_image_ = QImage();
  fullSize_ = QSize();
  message_ = message;
  UpdateScrollBars();
  viewport()->update();
}

void PreviewView::SetFitted(bool fitted) {
  fitted_ = fitted;
  UpdateScrollBars();
  viewport()->update();
}

void PreviewView::UpdateScrollBars() {
  const QSize view = viewport()->size();
  const bool scroll = !fitted_ && !picture_.isNull();
  horizontalScrollBar()->setRange(0, scroll ? std::max(0, fullSize_.width() - view.width()) : 0);
  verticalScrollBar()->setRange(0, scroll ? std::max(0, fullSize_.height() - view.height()) : 0);
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

void PreviewView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  emit viewResized(viewport()->size());
}

void PreviewView::scrollContentsBy(int, int) { viewport()->update(); }

void PreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QRect area = viewport()->rect();
  if (!message_.isEmpty()) {
    painter.drawText(area.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, message_);
  } else if (!picture_.isNull() && !fullSize_.isEmpty()) {
    if (fitted_) {
      const QSize size = FitSize(fullSize_, area.size());
      const QRect target(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
      // The smooth picture made off this thread when it fits; until a new one
      // comes after a resize, the nearest one stretched.
      const QImage& shown = fitted_image_.isNull() ? picture_ : fitted_image_;
      if (shown.size() == size)
        painter.drawImage(target.topLeft(), shown);
      else
        painter.drawImage(target, shown);
    } else {
      // Centred when smaller than the view, else the scrolled part only, taken
      // from the picture at its own scale (smaller than full size only until
      // the full-size one comes).
      const QSize full = fullSize_;
      const bool wide = full.width() > area.width(), tall = full.height() > area.height();
      const QPoint at(wide ? 0 : (area.width() - full.width()) / 2, tall ? 0 : (area.height() - full.height()) / 2);
      const QRect visible = QRect(wide ? horizontalScrollBar()->value() : 0, tall ? verticalScrollBar()->value() : 0,
                                  area.width(), area.height())
                                .intersected(QRect(QPoint(), full));
      const double sx = double(picture_.width()) / full.width(), sy = double(picture_.height()) / full.height();
      const QRectF source(visible.x() * sx, visible.y() * sy, visible.width() * sx, visible.height() * sy);
      painter.drawImage(QRectF(at, visible.size()), picture_, source);
    }
  }
  painter.end();
  emit painted();
}

// ---- PreviewWindow -----------------------------------------------------------

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("previewWindow");
  setWindowTitle(Caption("Menu", "Preview").remove("&&"));
  resize(640, 520);

  auto* bar = new QHBoxLayout;
  BuildToolBar(bar);
  view_ = new PreviewView(this);
  info_ = new QLabel(this);
  info_->setObjectName("previewInfo");
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The line takes the width the window has: as its figures come in it must
  // not widen the window, which would make every picture again at the new size.
  info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(bar);
  layout->addWidget(view_, 1);
  layout->addWidget(info_);

  auto* closeAction = new QAction(this);
  closeAction->setObjectName("previewClose");
  closeAction->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
  closeAction->setShortcutContext(Qt::WindowShortcut);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  addAction(closeAction);

  // At 100 % the pictures do not depend on the view's size.
  connect(view_, &PreviewView::viewResized, this, [this](QSize size) {
    if (renderer_ && view_->fitted()) renderer_->Refit(size, false);
  });
  renderer_ = std::make_unique<PreviewRenderer>([this](PreviewPicture picture) {
    QMetaObject::invokeMethod(this, [this, p = std::move(picture)]() mutable { OnPicture(std::move(p)); },
                              Qt::QueuedConnection);
  });
  UpdateInfo();
}

void PreviewWindow::BuildToolBar(QHBoxLayout* bar) {
  auto button = [&](const char* name, const char* key) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(Text(key));
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
  };
  fitButton_ = button("previewFit", "Fit");
  actualButton_ = button("previewActualSize", "Actual Size");
  bar->addSpacing(16);
  originalButton_ = button("previewOriginal", "Original");
  originalButton_->setToolTip(Text("Original Tip"));
  bar->addStretch(1);
  fitButton_->setChecked(true);

  connect(fitButton_, &QToolButton::clicked, this, [this] { SetActualSize(false); });
  connect(actualButton_, &QToolButton::clicked, this, [this] { SetActualSize(true); });
  // A click latches the input on or off; a longer press shows it only while held.
  connect(originalButton_, &QToolButton::pressed, this, [this] {
    originalCheckedAtPress_ = originalButton_->isChecked();
    ShowOriginal(true);
    // A hold counts from when the input shows, however long showing it took.
    originalPressed_.start();
  });
  connect(originalButton_, &QToolButton::released, this, [this] {
    if (originalPressed_.isValid() && originalPressed_.elapsed() >= kHoldMs)
      originalButton_->setChecked(originalCheckedAtPress_);
    originalPressed_.invalidate();
    ShowOriginal(originalButton_->isChecked());
  });
  connect(originalButton_, &QToolButton::toggled, this, [this](bool on) {
    if (!originalButton_->isDown()) ShowOriginal(on);
  });
}

// The pictures are made for the mode shown: full size only at 100 %.
void PreviewWindow::SetActualSize(bool on) {
  actualButton_->setChecked(on);
  fitButton_->setChecked(!on);
  if (view_->fitted() == !on) return;
  view_->SetFitted(!on);
  if (renderer_) renderer_->Refit(view_->viewport()->size(), on);
}

PreviewWindow::~PreviewWindow() { StopRenderer(); }

// The renderer is told to stop and left to end on its own thread, which also
// frees the pictures shown: neither waits on this thread.
void PreviewWindow::StopRenderer() {
  if (!renderer_) return;
  view_->SetMessage(QString());
  renderer_->Retire(std::exchange(current_, PreviewPicture()));
  renderer_.reset();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized(size());
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  StopRenderer();
  QWidget::closeEvent(event);
}

void PreviewWindow::Show(const PreviewSubject& subject, const ConversionSettings& settings) {
  if (!renderer_) return;
  requested_ = renderer_->Render(subject, settings, view_->viewport()->size(), !view_->fitted());
}

// A picture made for the other mode, or the PSNR, is still on its way.
bool PreviewWindow::Settled() const {
  // Fitted pictures follow the view: one made for another size is still to come.
  const bool forView = current_.actualSize || current_.view == view_->viewport()->size();
  const bool done =
      current_.picture.isNull() || (current_.actualSize == !view_->fitted() && forView && !std::isnan(psnr_));
  return shown_ == requested_ && renderer_ && renderer_->Idle() && done;
}

void PreviewWindow::OnPicture(PreviewPicture picture) {
  // Only the newest request is shown: an older result that was already on its
  // way is dropped.
  if (picture.generation != requested_) return;
  using Part = PreviewPicture::Part;
  const bool ofShown = picture.generation == shown_ && current_.message.isEmpty();
  if (picture.part == Part::kPsnr) {
    if (!ofShown) return;
    psnr_ = current_.psnr = picture.psnr;
    UpdateInfo();
    return;
  }
  const bool refit = picture.part == Part::kRefit;
  if (refit && !ofShown) return;
  if (refit) {
    std::swap(current_.picture, picture.picture);
    std::swap(current_.fitted, picture.fitted);
    std::swap(current_.original, picture.original);
    current_.actualSize = picture.actualSize;
    current_.view = picture.view;
  } else {
    std::swap(current_, picture);
    shown_ = current_.generation;
    bytes_ = current_.bytes;
    psnr_ = current_.psnr;
  }
  if (renderer_) renderer_->Retire(std::move(picture));
  ShowCurrent();
  UpdateInfo();
  if (!refit) {
    view_->viewport()->repaint();
    emit pictureShown(shown_);
  }
}

void PreviewWindow::ShowCurrent() {
  if (!current_.message.isEmpty())
    view_->SetMessage(current_.message);
  else if (showOriginal_)
    view_->SetPictures(current_.original, current_.actualSize ? QImage() : current_.original, current_.originalSize);
  else
    view_->SetPictures(current_.picture, current_.fitted, current_.size);
}

void PreviewWindow::ShowOriginal(bool on) {
  if (showOriginal_ == on) return;
  showOriginal_ = on;
  ShowCurrent();
}

QString PreviewWindow::infoText() const { return info_->text(); }

void PreviewWindow::UpdateInfo() {
  if (shown_ == 0 || !current_.message.isEmpty() || current_.picture.isNull()) {
    info_->setText(shown_ == 0 ? Text("Rendering") : QString());
    return;
  }
  QStringList parts;
  parts << QString("%1 × %2, %3").arg(current_.size.width()).arg(current_.size.height()).arg(Format("Bits", QString::number(current_.depth)));
  // Under a byte limit the quality chosen stands beside the size it gave.
  const QString quality = current_.quality > 0 ? ", " + Format("Quality", QString::number(current_.quality)) : QString();
  parts << Format("Bytes", QString::number(bytes_)) + quality +
                 (std::isnan(psnr_)   ? QString("  PSNR …")
                  : std::isinf(psnr_) ? QString("  PSNR ∞")
                                      : QString("  PSNR %1 dB").arg(psnr_, 0, 'f', 2));
  // The name last: a narrow window cuts it, never the figures (its tip shows it whole).
  parts << BaseName(current_.outputPath);
  info_->setText(parts.join("   ·   "));
  info_->setToolTip(current_.outputPath);
}

}  // namespace gui
