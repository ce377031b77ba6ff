// What the window's tests share: suite registration, private folders, small
// Targa files, and a script of answers for message boxes and choosers.
#pragma once

#include <FreeImage.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "gui/dialogs/prompts.h"

namespace gui_test {

// Each suite is a QObject test class registered under the stem of its file.
bool RegisterSuite(const char* name, std::function<QObject*()> make);
#define VELMORA_GUI_SUITE(Class, name) \
  static const bool registered_##Class = gui_test::RegisterSuite(name, [] { return new Class; });

// A Targa file of width × height with a colour gradient; returns its path.
std::string WriteTga(const std::string& path, int width = 8, int height = 6);
// Writes `bytes` to `path`.
void WriteFile(const std::string& path, const std::string& bytes);

// Answers every box and chooser the window opens, in order, and records what
// was asked. A question with no answer left is answered No, a chooser with no
// answer left is cancelled: a test never waits on a dialog.
class ScriptedPrompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts();
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  void Yes() { replies_.append({true, false, {}, {}, {}, {}}); }
  // Leaves a question asked with AskYesNoLater open, as a user who has not
  // answered yet; gui::AnswerPendingQuestion answers it.
  void Later() { replies_.append({false, true, {}, {}, {}, {}}); }
  void No() { replies_.append({false, false, {}, {}, {}, {}}); }
  void Choose(const QString& path) { replies_.append({true, false, path, {}, {}, {}}); }
  void ChooseFiles(const QStringList& paths) { replies_.append({true, false, {}, {}, {}, paths}); }
  void Cancel() { replies_.append({false, false, {}, {}, {}, {}}); }
  void ChooseColour(const QColor& colour) { replies_.append({true, false, {}, colour, {}, {}}); }
  void ChooseFont(const QFont& font) { replies_.append({true, false, {}, {}, font, {}}); }

  // Runs while a box or chooser is open, before it is answered.
  std::function<void(const gui::PromptRequest&)> whileOpen;

  const QList<gui::PromptRequest>& asked() const { return asked_; }
  void Clear() { asked_.clear(); }

 private:
  QList<gui::PromptReply> replies_;
  QList<gui::PromptRequest> asked_;
};

}  // namespace gui_test
