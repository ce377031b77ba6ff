#include "gui/preferences/preferences.h"

#include "gui/window/main_window.h"
#include "gui/preferences/preferences_dialog.h"

namespace gui {

void ShowPreferencesDialog(MainWindow& window, int startPage) {
  // Window-modal: the main window takes no input until the dialog is closed.
  auto* dialog = new PreferencesDialog(&window, window.settings(), startPage);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // An open preview shows the settings being edited, and the stored ones again
  // once the dialog closes (OK stored them, Cancel kept the old ones).
  QObject::connect(dialog, &PreferencesDialog::settingsEdited, &window, [&window, dialog] {
    if (window.previewWindow()) window.PreviewSettings(dialog->EditedSettings());
  });
  QObject::connect(dialog, &QDialog::finished, &window, [&window] { window.RefreshPreview(); });
  dialog->open();
}

}  // namespace gui
