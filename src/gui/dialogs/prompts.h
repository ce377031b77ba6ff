// The one way the desktop window talks to the user through message boxes,
// choosers and the shell. Production code calls these functions, never
// QMessageBox, QFileDialog, QColorDialog, QFontDialog or QDesktopServices
// directly, so that a test can answer every question without a modal loop.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace gui {

enum class PromptKind {
  Error,       // ShowError: title Msg/Error, error icon, OK
  Warning,     // ShowWarning: title Msg/Warning, warning icon, OK
  Info,        // ShowInfo: the caller's title, information icon, OK
  Question,    // AskYesNo: the caller's title, question icon, Yes and No
  WarningQuestion,  // AskYesNo with the warning icon (breaking a run)
  OpenFiles,   // ChooseOpenFiles: a multiple selection
  Folder,      // ChooseFolder
  Picture,     // ChoosePicture: an open-file chooser for images
  SaveFile,    // ChooseSaveFile
  Colour,      // ChooseColour
  Font,        // ChooseFont
  ShellOpen,   // OpenWithShell: a document, web address or mailto address
};

// What was asked. Choosers carry their start path and filter; the shell open
// carries its target in `text`.
struct PromptRequest {
  PromptKind kind;
  QString title;
  QString text;
  QString startPath;
  QString filter;  // Qt form: "Name (*.a *.b);;Other (*)"
  QColor colour;
  QFont font;
};

// The answer: `accepted` is Yes for a question, a choice for a chooser, and
// ignored for boxes with only OK and for the shell.
struct PromptReply {
  bool accepted = false;
  // For a question asked with AskYesNoLater: the answer is given later, with
  // AnswerPendingQuestion, as a user answers an open box.
  bool later = false;
  QString path;
  QColor colour;
  QFont font;
  QStringList paths;  // a multiple selection; `path` alone stands for one
};

using PromptResponder = std::function<PromptReply(const PromptRequest&)>;

// Replaces the real dialogs and the shell with `responder`; an empty function
// restores them. Tests install one before they build a window.
void SetPromptResponder(PromptResponder responder);

// A window's title made from a menu item's caption: without the ellipsis that
// tells, in a menu, that the item opens a window.
QString WindowTitleText(QString caption);

// Message boxes, modal and owned by `parent` (the active window when null).
void ShowError(QWidget* parent, const QString& text);
void ShowWarning(QWidget* parent, const QString& text);
void ShowInfo(QWidget* parent, const QString& title, const QString& text);
// A yes/no question; true only when the answer is Yes (closing the box is No).
bool AskYesNo(QWidget* parent, const QString& title, const QString& text, bool warningIcon = false);

// The same question without a nested event loop: the box opens (QDialog::open)
// and `then` runs on the GUI thread once it is answered, never before this
// returns. Nothing runs when `context` is gone by then. Returns the open box,
// or null when a responder answers.
QWidget* AskYesNoLater(QWidget* parent, const QString& title, const QString& text, bool warningIcon, QObject* context,
                       std::function<void(bool yes)> then);
// Answers the question a responder left open (PromptReply::later); false when
// none is open.
bool AnswerPendingQuestion(bool yes);
bool QuestionPending();

// Choosers. An empty result means cancelled.
// Several files at once, or one.
QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);
QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);
QString ChoosePicture(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);
QString ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder);
// False when cancelled; `chosen` is then left alone.
bool ChooseColour(QWidget* parent, const QString& title, const QColor& initial, QColor& chosen);
bool ChooseFont(QWidget* parent, const QString& title, const QFont& initial, QFont& chosen);

// Hands a document path, web address or mailto address to the desktop's
// open action without waiting for it and without checking the result.
void OpenWithShell(const QString& target);

}  // namespace gui
