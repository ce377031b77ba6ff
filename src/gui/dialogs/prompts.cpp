/*
 * Sends every message box, question, chooser and shell open to an installed responder when one is
 * set, and otherwise shows the Qt dialog or opens the target through the desktop. The responder
 * and a single held question live in function-local statics shared by all calls; installing a
 * responder clears the held question. AskYesNoLater hands its answer to `then` in one of three
 * ways: from the event loop, later through AnswerPendingQuestion, or from a box's finished signal.
 * In each case a destroyed `context` means `then` is not called.
 */
#include "gui/dialogs/prompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "i18n/language.h"

namespace gui {
namespace {

// Built on first use; an empty responder tests false, and the real dialogs are shown.
PromptResponder& Responder() {
  static PromptResponder responder;
  return responder;
}

// Without a parent, the box is owned by whichever window is active, which may be none.
QWidget* Owner(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

QString Text(const char* group, const char* key) { return QString::fromStdString(GetLanguageText(group, key)); }

// Runs modally; true only when Yes was chosen, so a box with only OK always returns false.
bool Box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text, bool yesNo) {
  QMessageBox box(icon, title, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, Owner(parent));
  if (yesNo) box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

// A question a responder left open, with whom to tell.
struct PendingQuestion {
  // `context` is a QPointer, so it reads null once its object is destroyed and `then` is skipped.
  bool open = false;
  QPointer<QObject> context;
  std::function<void(bool)> then;
};

PendingQuestion& Pending() {
  static PendingQuestion pending;
  return pending;
}

// Asks the installed responder when there is one.
bool Answered(const PromptRequest& request, PromptReply& reply) {
  // An empty std::function converts to false, so no request is made.
  if (!Responder()) return false;
  reply = Responder()(request);
  return true;
}

}  // namespace

// A question held for the previous responder is dropped unanswered.
void SetPromptResponder(PromptResponder responder) {
  Responder() = std::move(responder);
  Pending() = {};
}

void ShowError(QWidget* parent, const QString& text) {
  PromptReply reply;
  const QString title = Text("Msg", "Error");
  if (!Answered({PromptKind::Error, title, text, {}, {}, {}, {}}, reply)) Box(parent, QMessageBox::Critical, title, text, false);
}

void ShowWarning(QWidget* parent, const QString& text) {
  PromptReply reply;
  const QString title = Text("Msg", "Warning");
  if (!Answered({PromptKind::Warning, title, text, {}, {}, {}, {}}, reply)) Box(parent, QMessageBox::Warning, title, text, false);
}

void ShowInfo(QWidget* parent, const QString& title, const QString& text) {
  PromptReply reply;
  if (!Answered({PromptKind::Info, title, text, {}, {}, {}, {}}, reply)) Box(parent, QMessageBox::Information, title, text, false);
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text, bool warningIcon) {
  PromptReply reply;
  const PromptKind kind = warningIcon ? PromptKind::WarningQuestion : PromptKind::Question;
  if (Answered({kind, title, text, {}, {}, {}, {}}, reply)) return reply.accepted;
  return Box(parent, warningIcon ? QMessageBox::Warning : QMessageBox::Question, title, text, true);
}

QWidget* AskYesNoLater(QWidget* parent, const QString& title, const QString& text, bool warningIcon, QObject* context,
                       std::function<void(bool yes)> then) {
  const PromptKind kind = warningIcon ? PromptKind::WarningQuestion : PromptKind::Question;
  PromptReply reply;
  if (Answered({kind, title, text, {}, {}, {}, {}}, reply)) {
    // Only one question is held: a second one asked later replaces this one, whose `then` is never
    // called.
    if (reply.later) {
      Pending() = {true, context, std::move(then)};
    } else {
      // Answered, but told from the event loop, as a box would tell it.
      QTimer::singleShot(0, context, [then = std::move(then), yes = reply.accepted] { then(yes); });
    }
    // Null because no box exists that the caller could close.
    return nullptr;
  }
  auto* box = new QMessageBox(warningIcon ? QMessageBox::Warning : QMessageBox::Question, title, text,
                              QMessageBox::Yes | QMessageBox::No, Owner(parent));
  // The box deletes itself on close, so a QPointer the caller keeps to it turns null.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::Yes);
  // With `context` as receiver, the connection ends when `context` is destroyed, and the answer is
  // then dropped.
  QObject::connect(box, &QMessageBox::finished, context,
                   [then = std::move(then)](int result) { then(result == QMessageBox::Yes); });
  box->open();
  return box;
}

bool AnswerPendingQuestion(bool yes) {
  // Taken out and reset before `then` runs, so a question that `then` asks is held, not wiped.
  PendingQuestion pending = std::move(Pending());
  Pending() = {};
  if (!pending.open) return false;
  // A destroyed context swallows the answer, yet true still reports that a question was held.
  if (pending.context) pending.then(yes);
  return true;
}

bool QuestionPending() { return Pending().open; }

QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QString& startPath, const QString& filter) {
  PromptReply reply;
  if (Answered({PromptKind::OpenFiles, title, {}, startPath, filter, {}, {}}, reply)) {
    if (!reply.accepted) return {};
    // A responder may give one path instead of a list: path "a.tga" with no paths gives {"a.tga"}.
    return reply.paths.isEmpty() && !reply.path.isEmpty() ? QStringList{reply.path} : reply.paths;
  }
  return QFileDialog::getOpenFileNames(Owner(parent), title, startPath, filter);
}

QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& startPath, const QString& filter) {
  PromptReply reply;
  if (Answered({PromptKind::SaveFile, title, {}, startPath, filter, {}, {}}, reply)) return reply.accepted ? reply.path : QString();
  return QFileDialog::getSaveFileName(Owner(parent), title, startPath, filter);
}

QString ChoosePicture(QWidget* parent, const QString& title, const QString& startPath, const QString& filter) {
  PromptReply reply;
  if (Answered({PromptKind::Picture, title, {}, startPath, filter, {}, {}}, reply)) return reply.accepted ? reply.path : QString();
  return QFileDialog::getOpenFileName(Owner(parent), title, startPath, filter);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder) {
  PromptReply reply;
  if (Answered({PromptKind::Folder, title, {}, startFolder, {}, {}, {}}, reply)) return reply.accepted ? reply.path : QString();
  return QFileDialog::getExistingDirectory(Owner(parent), title, startFolder);
}

bool ChooseColour(QWidget* parent, const QString& title, const QColor& initial, QColor& chosen) {
  PromptReply reply;
  if (!Answered({PromptKind::Colour, title, {}, {}, {}, initial, {}}, reply)) {
    // The colour dialog returns an invalid colour when cancelled, so validity stands for
    // acceptance.
    const QColor picked = QColorDialog::getColor(initial, Owner(parent), title);
    reply.accepted = picked.isValid();
    reply.colour = picked;
  }
  // `chosen` changes only when the colour was accepted and is valid.
  if (reply.accepted && reply.colour.isValid()) chosen = reply.colour;
  return reply.accepted && reply.colour.isValid();
}

bool ChooseFont(QWidget* parent, const QString& title, const QFont& initial, QFont& chosen) {
  PromptReply reply;
  if (!Answered({PromptKind::Font, title, {}, {}, {}, {}, initial}, reply)) {
    QFontDialog dialog(initial, Owner(parent));
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    // The watermark draws no underline or strike-out: the chooser offers none.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // The group is found by its translated title, so it is hidden only when that text matches; the
    // Qt-drawn dialog is needed for the group to exist at all.
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
      if (box->title() == QFontDialog::tr("Effects")) box->hide();
    reply.accepted = dialog.exec() == QDialog::Accepted;
    reply.font = dialog.selectedFont();
  }
  // A cancelled dialog leaves `chosen` as it was.
  if (reply.accepted) chosen = reply.font;
  return reply.accepted;
}

void OpenWithShell(const QString& target) {
  PromptReply reply;
  if (Answered({PromptKind::ShellOpen, {}, target, {}, {}, {}, {}}, reply)) return;
  // A plain path is a local document; anything with a scheme is an address.
  const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target) : QUrl(target);
  QDesktopServices::openUrl(url);
}

QString WindowTitleText(QString caption) {
  // " Open... " becomes "Open", and "Save…" becomes "Save": three dots are removed first, then one
  // ellipsis character, then spaces again.
  caption = caption.trimmed();
  if (caption.endsWith(QStringLiteral("..."))) caption.chop(3);
  if (caption.endsWith(QChar(0x2026))) caption.chop(1);
  return caption.trimmed();
}

}  // namespace gui
