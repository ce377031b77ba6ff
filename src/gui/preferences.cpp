#include "gui/preferences.h"

#include "gui/main_window.h"
#include "gui/preferences_dialog.h"

namespace gui {

void ShowPreferencesDialog(MainWindow& window, int startPage) {
  // Window-modal: the main window takes no input until the dialog is closed.
  auto* dialog = new PreferencesDialog(&window, window.settings(), startPage);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace gui
