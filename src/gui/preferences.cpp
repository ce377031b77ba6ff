#include "gui/preferences.h"

#include "gui/main_window.h"

namespace gui {

void ShowPreferencesDialog(MainWindow& window, int startPage) {
  (void)window;
  (void)startPage;
}

}  // namespace gui
