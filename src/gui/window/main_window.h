// The main window: input file, output folder and output format fields, the
// Convert button, menus, toolbar and status bar.
#pragma once

#include <QMainWindow>
#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QString>
#include <vector>

#include "gui/dialogs/progress_dialog.h"
#include "gui/window/run_request.h"

#include "engine/run/run.h"
#include "settings/settings.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QShortcut;
class QTimer;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;

namespace gui {

class ProgressDialog;
class PreviewWindow;

// What the preferences dialog changed that the window has to redraw.
enum class InterfaceChange { None, IconSize, Theme };

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(ConversionSettings& settings, ConversionRun& run, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- Commands of the menus, toolbar, small buttons and shortcuts -------
  void NewCommand();
  void AddInputFileCommand();       // the input-file requester (one file or several)
  void AddInputFolderCommand();     // the folder requester for the input
  void SelectOutputFolderCommand();  // the folder requester
  void OutputOptionsCommand();       // preferences on the Output page
  void PreferencesCommand();         // preferences on the General page
  void ExitCommand();
  void StartConversionRun();
  void PreviewCommand();  // opens the preview window, or brings it to the front

  // ---- Operations offered to the dialogs ---------------------------------
  // Accepts `path` as the input file when the engine does; fills the fields.
  bool AddInputFile(const QString& path);
  // Takes what was chosen, dropped or handed over: one file as AddInputFile
  // does; a folder (when no file comes with it) as the input folder; several
  // files as a list in the order given. Paths the engine refuses are left out.
  // When the output folder box is empty it gets the input folder itself, or the
  // folder of the first file. False when nothing was taken.
  bool AddInputPaths(const QStringList& paths);
  // A path handed over by a later start: it joins the input list while the
  // hand-overs come in one burst (a short interval apart, or before the user
  // has touched the window since the last one); otherwise it replaces it.
  bool AddHandedInput(const QString& path);
  // The files of the input field, in order (one folder or file: that path).
  QStringList InputPaths() const;
  // Rebuilds the output folder box's list from the history.
  void RefreshOutFolderBox();
  // Redraws after the preferences dialog applied its settings.
  void ApplyInterfaceChanges(InterfaceChange change);
  void SetStatusText(const QString& text);
  QString StatusText() const;
  // Renders the open preview again with the stored settings, or with
  // `settings` (the preferences dialog's before OK); nothing without one.
  void RefreshPreview();
  void PreviewSettings(const ConversionSettings& settings);
  PreviewWindow* previewWindow() const;
  // Places the fields, buttons and footer in the area below the toolbar, from
  // that area's real size; runs whenever the area changes size.
  void LayOutControls();

  // Writes the settings to config.ini. The first failure of the session is
  // told to the user with its cause; later ones are not, and the program goes
  // on either way. False when they were not saved.
  bool SaveSettings();

  // The settings record the window and its dialogs edit.
  ConversionSettings& settings() const { return settings_; }
  bool quitRequested() const { return quitRequested_; }
  bool runInProgress() const { return progress_ != nullptr; }
  // The dialog of the run in progress, or null.
  ProgressDialog* progressDialog() const;

  // The controls, for the dialogs and tests.
  QLineEdit* inputField() const { return inputField_; }
  QComboBox* outFolderBox() const { return outFolderBox_; }
  QComboBox* formatBox() const { return formatBox_; }
  QPushButton* convertButton() const { return convertButton_; }
  QToolBar* mainToolBar() const { return toolBar_; }

 signals:
  void quitRequestedChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildControls();
  void ApplyIcons();
  // The fixed height: the height at Large icons, plus what a larger toolbar adds.
  void FitHeight();
  void OnRunFinished();
  void Refuse(const RunRefusal& refusal);
  void SetInputText(const QString& text);
  void UseAsOutputFolderIfEmpty(const std::string& folder);

  ConversionSettings& settings_;
  ConversionRun& run_;
  bool quitRequested_ = false;
  bool closeAfterRun_ = false;
  bool saveFailureTold_ = false;

  std::vector<QAction*> actions_;  // in command-table order
  QToolBar* toolBar_ = nullptr;
  QWidget* container_ = nullptr;
  QLineEdit* inputField_ = nullptr;
  QComboBox* outFolderBox_ = nullptr;
  QComboBox* formatBox_ = nullptr;
  QToolButton* smallButtons_[3] = {};
  QPushButton* convertButton_ = nullptr;
  QLabel* footer_ = nullptr;
  QLabel* statusField_ = nullptr;
  QPointer<ProgressDialog> progress_;
  std::vector<std::string> unreadable_;  // folders the last folder run could not read
  QElapsedTimer lastHandOver_;
  bool touchedSinceHandOver_ = false;
  QPointer<PreviewWindow> preview_;
  QSize previewSize_;  // the preview's last size, kept for the next time it opens
  QTimer* previewDelay_ = nullptr;
  QShortcut* menuKey_ = nullptr;
};

// Fills an output format list: one item per output format key in list order,
// "JPG (JPEG File Format)" with descriptions or "JPG" without, the small icon
// "New", and the format's index as item data; selects the item whose key equals
// `selectedKey`, else the first.
void FillFormatBox(QComboBox* box, bool withDescriptions, const std::string& selectedKey);
// The key of the box's selected item; empty when nothing is selected.
std::string SelectedFormatKey(const QComboBox* box);

// The input-file requester's filter, in Qt's form.
QString InputFileFilter();

// A caption for Qt, which reads "&" as a mnemonic mark.
QString Caption(const char* group, const char* key);

}  // namespace gui
