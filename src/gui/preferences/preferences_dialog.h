// The preferences dialog: nine pages built from the preference rows, the
// dependency rules, the slider and spin pairs, the choosers and the three ways
// out (OK writes every row back, Defaults resets after a question, Cancel,
// Escape and the close box write nothing).
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>
#include <vector>

#include "gui/window/main_window.h"
#include "gui/preferences/preference_table.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTreeWidget;
struct ConversionSettings;

namespace gui {

class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over `owner` (may be null in tests), fills it from
  // `settings` and selects `startPage` (0 to 8); the caller shows it.
  PreferencesDialog(MainWindow* owner, ConversionSettings& settings, int startPage);
  ~PreferencesDialog() override;

  // Controls that are no preference row.
  enum Control : int { kPageList = -1, kDefaults = -2, kOk = -3, kCancel = -4, kEscape = -5, kCloseRequest = -6 };
  // Which piece of a row reported.
  enum class Part { Main, Slider, Spin, Chooser };
  enum class EventType { Changed, ArrowPressed, Clicked, ValueSet };
  // Every control event of the dialog ends here. `control` is an index into
  // PreferenceRows() or one of Control.
  void HandlePreferencesEvent(int control, Part part, EventType type);

  void ShowPage(int page);
  int CurrentPage() const { return currentPage_; }
  // The change mark of the last OK or Defaults.
  InterfaceChange LastChange() const { return lastChange_; }
  // The settings as the controls hold them now, before OK stores them.
  ConversionSettings EditedSettings() const;

 signals:
  // A control changed a value that OK would store.
  void settingsEdited();

 public:

  // A row's pieces are found by object name: "Group/Key" for the main control,
  // plus "#caption", "#slider", "#spin", "#unit", "#text" or "#choose".
  static QString ObjectName(const PreferenceRow& row, const char* suffix = "");

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 public:
  // The widgets of one preference row; which of them exist depends on the
  // row's control kind.
  struct RowWidgets {
    const PreferenceRow* row = nullptr;
    QLabel* caption = nullptr;
    QComboBox* combo = nullptr;
    QCheckBox* check = nullptr;
    QLineEdit* edit = nullptr;
    QSlider* slider = nullptr;
    QSpinBox* spin = nullptr;
    QComboBox* unit = nullptr;
    QPushButton* button = nullptr;  // colour swatch or "..."
    QDateTimeEdit* date = nullptr;
    std::vector<QWidget*> All() const;
  };

 private:
  // A page or a panel of a page, as the table lays it out: `outer` is shown
  // and hidden, the rows stand in `content` (the same widget unless it scrolls).
  struct Area {
    PrefArea area;
    PrefPage page;
    std::string panelKey;
    QWidget* outer;
    QWidget* content;
  };

  void Build();
  void BuildAreas();
  const Area* FindArea(PrefArea area, PrefPage page, const char* panelKey) const;
  void Fill();
  int SwitchValue(PrefRule rule) const;
  void ApplyRule(PrefRule rule);
  void ColourButtonChooser(RowWidgets& w);
  void ColourListChooser(RowWidgets& w);
  void FontChooser(RowWidgets& w);
  void PictureChooser(RowWidgets& w);
  void SliderMoved(RowWidgets& w);
  void SpinChanged(RowWidgets& w, EventType type);
  InterfaceChange CompareInterface() const;
  void WriteBack(ConversionSettings& s) const;
  void Confirm();
  void Defaults();
  void Apply(InterfaceChange change);
  void CloseWithoutWriting();
  RowWidgets& Row(const char* group, const char* key);
  const RowWidgets& Row(const char* group, const char* key) const;

  QPointer<MainWindow> owner_;
  ConversionSettings& settings_;
  std::vector<RowWidgets> rows_;  // parallel to PreferenceRows()
  std::vector<QWidget*> pages_;
  std::vector<Area> areas_;
  QTreeWidget* pageList_ = nullptr;
  QLabel* header_ = nullptr;
  int currentPage_ = -1;
  bool syncing_ = false;  // a slider or spin being set from its partner
  InterfaceChange lastChange_ = InterfaceChange::None;
};

}  // namespace gui
