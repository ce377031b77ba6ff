/*
 * Builds the program's main window, whose menus, toolbar, small buttons and Convert button all
 * trigger the same QAction objects, created once from a static command table. The constructor runs
 * the builders in a fixed order, because menus, toolbar and small buttons look actions up in
 * actions_ by command number. The input field, output folder box and format box feed the shared
 * ConversionRun and ConversionSettings: input paths pass through AddInputPaths into the engine,
 * each edit of the folder box writes run_.outputFolder, and the format box writes
 * settings_.outputFormat. StartConversionRun opens a ProgressDialog whose runClosed signal leads
 * to OnRunFinished; a non-null progress_ marks a run in progress, and closeEvent uses it to put
 * off closing. An open preview window is redrawn from the same fields whenever they change, with
 * typing in the input field held back by a single-shot timer.
 */
#include "gui/window/main_window.h"

#include <QAction>
#include <algorithm>
#include <iterator>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <ctime>

#include "core/product.h"
#include "core/formats.h"
#include "app/messages.h"
#include "engine/run/prepare.h"
#include "gui/window/run_request.h"
#include "engine/run/input_set.h"
#include "gui/themes/icons.h"
#include "gui/window/input_list.h"
#include "gui/window/path_text.h"
#include "gui/window/out_folders.h"
#include "gui/preferences/preferences.h"
#include "gui/preview/preview_window.h"
#include "gui/dialogs/prompts.h"
#include "gui/dialogs/small_dialogs.h"
#include "gui/window/window_placement.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "settings/config.h"

namespace gui {
namespace {

// Command numbers index both kCommands and actions_, so the enum order must match the table rows;
// kCommandCount sizes the table and the BuildActions loop.
enum Command {
  kNew, kAddInputFile, kAddInputFolder, kSelectOutputFolder, kOutputOptions, kExit, kConvert, kPreview, kFindConverter,
  kPreferences, kUserManual, kSendFeedback, kVisitHomepage, kCheckForUpdate, kAbout, kCommandCount
};

// One row per command: the action's object name, its caption key (also its tooltip), the icon
// name, the shortcut text (empty for none) and the function the action calls when triggered.
struct CommandDef {
  const char* objectName;
  const char* captionKey;  // group Menu
  const char* icon;
  const char* shortcut;
  void (*run)(MainWindow& window);
};

// clang-format off
const CommandDef kCommands[kCommandCount] = {
  {"actionNew",                "New",                   "New",             "Ctrl+N", [](MainWindow& w) { w.NewCommand(); }},
  {"actionAddInputFile",       "Select Input File",     "Add",             "",       [](MainWindow& w) { w.AddInputFileCommand(); }},
  {"actionAddInputFolder",     "Select Input Folder",   "FavFolder",       "",       [](MainWindow& w) { w.AddInputFolderCommand(); }},
  {"actionSelectOutputFolder", "Select Output Folder",  "OutFolder",       "",       [](MainWindow& w) { w.SelectOutputFolderCommand(); }},
  {"actionOutputOptions",      "Output Format Options", "OutFormat",       "",       [](MainWindow& w) { w.OutputOptionsCommand(); }},
  {"actionExit",               "Exit",                  "Exit",            "Alt+X",  [](MainWindow& w) { w.ExitCommand(); }},
  {"actionConvert",            "Convert",               "Convert",         "F5",     [](MainWindow& w) { w.StartConversionRun(); }},
  {"actionPreview",            "Preview",               "Preview",         "F6",     [](MainWindow& w) { w.PreviewCommand(); }},
  {"actionFindConverter",      "Custom Converter",      "CustomConverter", "",       ShowConverterFinder},
  {"actionPreferences",        "Preferences",           "Preferences",     "",       [](MainWindow& w) { w.PreferencesCommand(); }},
  {"actionUserManual",         "Manual",                "Help",            "F1",     OpenUserManual},
  {"actionSendFeedback",       "Send Feedback",         "Email",           "",       SendFeedback},
  {"actionVisitHomepage",      "Visit Homepage",        "Web",             "",       VisitHomepage},
  {"actionCheckForUpdate",     "Check For New Version", "Updates",         "",       CheckForUpdateNow},
  {"actionAbout",              "About",                 "About",           "",       ShowAboutBox},
};
// clang-format on

constexpr int kSeparator = -1;
// A menu's caption key and its entries as command numbers, with kSeparator (-1) marking a
// separator line instead of an action.
struct MenuDef {
  const char* captionKey;
  std::initializer_list<int> entries;
};
// Menus in menu-bar order; no command appears in two menus, and kOutputOptions is in none, so only
// its small button reaches it.
const MenuDef kMenus[] = {
  {"File",      {kNew, kSeparator, kAddInputFile, kAddInputFolder, kSelectOutputFolder, kSeparator, kExit}},
  {"Converter", {kConvert, kPreview, kSeparator, kFindConverter, kSeparator, kPreferences}},
  {"Help",      {kUserManual, kSeparator, kSendFeedback, kVisitHomepage, kCheckForUpdate, kSeparator, kAbout}},
};
// Toolbar entries left to right; these share the menu actions, so a toolbar click and a menu click
// run the same code.
const int kToolBarEntries[] = {
  kNew, kAddInputFile, kSelectOutputFolder, kSeparator, kPreferences, kSeparator, kConvert, kPreview, kSeparator,
  kUserManual, kSendFeedback, kVisitHomepage, kCheckForUpdate,
};
// The three small buttons beside the fields, and the y of each.
const int kSmallButtonCommands[3] = {kAddInputFile, kSelectOutputFolder, kOutputOptions};
// Each button sits one pixel above the top of its field (20, 60, 100), so the 24-pixel button
// spans the 20- or 21-pixel field.
const int kSmallButtonY[3] = {19, 59, 99};
// clang-format on

// The pause in typing after which an open preview follows the input field.
constexpr int kPreviewTypingPauseMs = 300;
// At this container width the fields in LayOutControls are 350 pixels wide (510 − 160).
constexpr int kMinWidth = 510;
constexpr int kFixedHeight = 260;  // with Large icons
// The uiSize whose toolbar icon size kFixedHeight was measured at; FitHeight adds only what larger
// icons need beyond it.
constexpr int kLargeUiSize = 2;
// LayOutControls puts the footer this far above the window's bottom edge, counting the status
// bar's height.
constexpr int kFooterRise = 70;  // from the footer's top to the window's bottom edge

// Looks up the active language's text; fromStdString reads it as UTF-8.
QString Text(const char* group, const char* key) { return QString::fromStdString(GetLanguageText(group, key)); }

// The menu and small-icon picture with the toolbar picture beside it, drawn at
// the toolbar size, so that menus and the toolbar each pick their own.
QIcon CommandIcon(const QString& name, int toolbarPixels) {
  // Holds two pixmaps, 16 and toolbarPixels square; Qt hands each user the pixmap nearest the size
  // it asks for.
  QIcon icon;
  const QIcon small = SmallIcon(name);
  if (!small.isNull()) icon.addPixmap(small.pixmap(16, 16));
  const QIcon toolbar = ToolbarIcon(name);
  if (!toolbar.isNull()) {
    QPixmap picture = toolbar.pixmap(toolbarPixels, toolbarPixels);
    // QIcon::pixmap never enlarges, so a theme picture smaller than the toolbar size comes back
    // smaller and is scaled up here, e.g. a 32-pixel picture to 48 at that setting.
    if (picture.width() != toolbarPixels)
      picture = picture.scaled(toolbarPixels, toolbarPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.addPixmap(picture);
  }
  return icon;
}

// Notes a key or click in the window: it ends a burst of handed-over files.
class TouchWatcher : public QObject {
 public:
  // Installed on the whole application, so it sees events aimed at any object; the window is its
  // parent and deletes it.
  TouchWatcher(QWidget& window, bool& touched) : QObject(&window), window_(window), touched_(touched) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
      // Only widgets inside this window count: a key pressed in a separate dialog has that dialog
      // as its window() and leaves the flag alone.
      if (const auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == &window_)
        touched_ = true;
    }
    // Never consumes the event; it only watches.
    return false;
  }

 private:
  QWidget& window_;
  bool& touched_;
};

}  // namespace

// Doubles each ampersand, so a translated caption's own "&" shows as a character instead of
// marking a mnemonic.
QString Caption(const char* group, const char* key) { return Text(group, key).replace('&', "&&"); }

// `caption` (ampersands escaped) with a mnemonic: its first letter or digit
// not yet in `used`, so that every language gets keys from its own words.
QString WithMnemonic(const QString& caption, QString& used) {
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // Skips both characters of an escaped "&&", so neither one can become the mnemonic.
      ++i;  // an escaped ampersand
      continue;
    }
    // Lowercased, so "F" and "f" count as the same key in `used`.
    const QChar c = caption[i].toLower();
    if (!c.isLetterOrNumber() || used.contains(c)) continue;
    used += c;
    // The "&" goes just before the chosen character, which Qt then underlines.
    return caption.left(i) + '&' + caption.mid(i);
  }
  return caption;
}

// Each extension is added to "All Supported Files" and to its description's group. With extensions
// x then y sharing description D the result is "All Supported Files (*.x *.y);;D (*.y *.x);;All
// Files (*)".
QString InputFileFilter() {
  // Extensions that share a description are joined, the one met last first.
  std::vector<std::pair<std::string, std::string>> groups;  // description, patterns
  QStringList all;
  for (const std::string& e : AcceptedInputExtensions()) {
    const InputFormat* format = FindInputFormat(e);
    // An extension with no known format is described by the extension itself, so it forms a group
    // of its own.
    const std::string description = format ? format->description : e;
    const std::string pattern = "*." + e;
    all << QString::fromStdString(pattern);
    // Groups stay in the order their description first appears; the lookup is a linear search.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == description; });
    if (it == groups.end())
      groups.emplace_back(description, pattern);
    else
      it->second = pattern + " " + it->second;
  }
  QStringList entries;
  entries << Text("Dialog", "All Supported Files") + " (" + all.join(' ') + ")";
  for (const auto& [description, patterns] : groups)
    entries << QString::fromStdString(description + " (" + patterns + ")");
  entries << Text("Dialog", "All Files") + " (*)";
  // Qt's file dialogs split filters at ";;".
  return entries.join(";;");
}

void FillFormatBox(QComboBox* box, bool withDescriptions, const std::string& selectedKey) {
  // Without the blocker, clearing and refilling would fire currentIndexChanged, whose handler
  // writes settings_.outputFormat and redraws the preview while the list is half built.
  const QSignalBlocker blocker(box);
  box->clear();
  const auto& keys = OutputFormatList();
  int selected = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    QString text = QString::fromStdString(keys[i]).toUpper();
    const OutputFormat* format = FindOutputFormat(keys[i]);
    if (withDescriptions && format) text += " (" + QString::fromUtf8(format->description) + ")";
    // The item data is the key's index in OutputFormatList, which SelectedFormatKey maps back to a
    // key.
    box->addItem(SmallIcon("New"), text, static_cast<int>(i));
    // If a key occurs twice, the later item is the one selected.
    if (keys[i] == selectedKey) selected = static_cast<int>(i);
  }
  // An unknown or empty selectedKey leaves selected at 0, the first format.
  if (box->count() > 0) box->setCurrentIndex(selected);
}

std::string SelectedFormatKey(const QComboBox* box) {
  const QVariant data = box->currentData();
  const auto& keys = OutputFormatList();
  // No selection or an item without data gives an empty key.
  if (!data.isValid()) return {};
  const int index = data.toInt();
  // An index outside the current format list also gives an empty key instead of reading past the
  // end.
  return index >= 0 && index < static_cast<int>(keys.size()) ? keys[static_cast<size_t>(index)] : std::string();
}

// The build order matters: actions first, since menus, toolbar and small buttons index actions_;
// the toolbar before FitHeight, which reads its icon size; fields before NewCommand and
// LayOutControls, which use them.
MainWindow::MainWindow(ConversionSettings& settings, ConversionRun& run, QWidget* parent)
    : QMainWindow(parent), settings_(settings), run_(run) {
  setObjectName("mainWindow");
  setWindowTitle(QString::fromStdString(TitleText()));
  setAcceptDrops(true);
  // The watcher writes straight into touchedSinceHandOver_, which AddHandedInput reads and resets.
  qApp->installEventFilter(new TouchWatcher(*this, touchedSinceHandOver_));

  BuildActions();
  BuildMenus();
  BuildToolBar();
  statusField_ = new QLabel(this);
  statusField_->setObjectName("statusField");
  statusBar()->addWidget(statusField_, 1);
  BuildControls();
  ApplyIcons();
  FitHeight();

  // The stored geometry is first brought onto a screen, and the position is checked again with the
  // size the window actually took.
  const QRect placed = OnScreenPlacement(QRect(settings_.x, settings_.y, settings_.width, settings_.height));
  resize(placed.size());
  move(OnScreenPosition(QRect(placed.topLeft(), size())));
  if (settings_.isMaximized == 1) setWindowState(windowState() | Qt::WindowMaximized);
  // RefreshOutFolderBox does nothing while the history is blank, so a single blank item gives the
  // box a list to show.
  if (settings_.recentOutFolders.find_first_not_of(" \t") == std::string::npos) outFolderBox_->addItem(QString());
  FillFormatBox(formatBox_, true, settings_.outputFormat);
  NewCommand();
  LayOutControls();
}

MainWindow::~MainWindow() = default;

// Each action is parented to the window and kept in actions_ at its command number.
void MainWindow::BuildActions() {
  for (int c = 0; c < kCommandCount; ++c) {
    const CommandDef& def = kCommands[c];
    auto* action = new QAction(Caption("Menu", def.captionKey), this);
    action->setObjectName(def.objectName);
    action->setToolTip(Text("Menu", def.captionKey));
    // An empty shortcut string leaves the action without one.
    if (*def.shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
      // WindowShortcut: the key works only while this window is active, not from a dialog it
      // opened.
      action->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(action);  // shortcuts work even for commands without a menu item
    actions_.push_back(action);
    // The function pointer is copied into the lambda, so the table row need not be read again on
    // trigger.
    connect(action, &QAction::triggered, this, [this, run = def.run] { run(*this); });
  }
}

// Runs again on a theme change; the actions are owned by the window, so they are re-added, not
// rebuilt.
void MainWindow::BuildMenus() {
  menuBar()->clear();
  // Menu titles share one set of mnemonic letters; each menu's items start a fresh set in `items`,
  // as their keys only work inside that menu.
  QString titles;
  for (const MenuDef& def : kMenus) {
    QMenu* menu = menuBar()->addMenu(WithMnemonic(Caption("Menu", def.captionKey), titles));
    menu->setObjectName(QString("menu") + def.captionKey);
    QString items;
    for (int entry : def.entries) {
      if (entry == kSeparator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = actions_[static_cast<size_t>(entry)];
      // Resets the text from the plain caption, so a rebuild never stacks a second mnemonic mark.
      action->setText(WithMnemonic(Caption("Menu", kCommands[entry].captionKey), items));
      menu->addAction(action);
    }
  }
  // F10 opens the first menu, as on other desktops.
  if (!menuKey_) {
    menuKey_ = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey_, &QShortcut::activated, this, [this] {
      // Setting the active action of the bar opens that menu, here the first one.
      if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().front());
    });
  }
}

void MainWindow::BuildToolBar() {
  // Created once; later calls only refill it and set its icon size.
  if (!toolBar_) {
    toolBar_ = addToolBar(QString());
    toolBar_->setObjectName("mainToolBar");
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setFloatable(false);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    // Hidden so no menu offers to hide the toolbar.
    toolBar_->toggleViewAction()->setVisible(false);
  }
  toolBar_->clear();
  for (int entry : kToolBarEntries) {
    if (entry == kSeparator)
      toolBar_->addSeparator();
    else
      toolBar_->addAction(actions_[static_cast<size_t>(entry)]);
  }
  // The icon size follows the UI size setting; FitHeight then derives the window height from it.
  const int pixels = ToolbarIconPixels(settings_.uiSize);
  toolBar_->setIconSize(QSize(pixels, pixels));
}

void MainWindow::FitHeight() {
  // Only the width can change; the area below the toolbar keeps its height at
  // every icon size, so the fields and the footer keep their places in it. A
  // tool button grows with its icon, and the toolbar with its buttons (its size
  // hint is not to be trusted before the window is shown).
  const int large = ToolbarIconPixels(kLargeUiSize);
  // If Large icons were 32 pixels and the current size 48, the height would be 260 + 16 = 276;
  // smaller icons never go below 260 because of the max.
  const int height = kFixedHeight + std::max(0, toolBar_->iconSize().height() - large);
  setMinimumSize(kMinWidth, height);
  // Equal minimum and maximum heights fix the height while the width stays free.
  setMaximumSize(QWIDGETSIZE_MAX, height);
}

void MainWindow::BuildControls() {
  container_ = new QWidget(this);
  container_->setObjectName("container");
  // The window filters the container's events so that each resize of the area runs LayOutControls.
  container_->installEventFilter(this);
  setCentralWidget(container_);

  // Each caption ends where its field begins.
  auto label = [this](const char* key, int y) {
    auto* l = new QLabel(Text("General", key), container_);
    // A 17-pixel label at y 3, 43 or 83 ends at 20, 60 or 100, the y of its field.
    l->setGeometry(10, y, 350, 17);
    return l;
  };
  label("Input File", 3)->setObjectName("inputFileLabel");
  label("Output Folder", 43)->setObjectName("outputFolderLabel");
  label("Output Format", 83)->setObjectName("outputFormatLabel");

  inputField_ = new QLineEdit(container_);
  inputField_->setObjectName("inputField");
  // A list is long: its tooltip shows every file, one a line.
  connect(inputField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The tooltip is rebuilt on each edit; a single path or an empty field clears it, since the
    // field shows that path already.
    const std::vector<std::string> paths = ParseInputText(PathBytes(text));
    QStringList lines;
    for (const std::string& path : paths) lines << PathText(path);
    inputField_->setToolTip(lines.size() > 1 ? lines.join('\n') : QString());
  });
  outFolderBox_ = new QComboBox(container_);
  outFolderBox_->setObjectName("outFolderBox");
  outFolderBox_->setEditable(true);
  // NoInsert keeps typed text out of the list; the list comes only from the history via
  // RefreshOutFolderBox.
  outFolderBox_->setInsertPolicy(QComboBox::NoInsert);
  formatBox_ = new QComboBox(container_);
  formatBox_->setObjectName("formatBox");

  static const char* const kSmallNames[3] = {"smallButtonAdd", "smallButtonOutFolder", "smallButtonOptions"};
  for (int i = 0; i < 3; ++i) {
    QAction* action = actions_[static_cast<size_t>(kSmallButtonCommands[i])];
    auto* button = new QToolButton(container_);
    button->setObjectName(kSmallNames[i]);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(action->toolTip());
    // TabFocus: a click does not take focus away from the field being edited.
    button->setFocusPolicy(Qt::TabFocus);
    // The button fires the action, so it runs the same command as the menu item.
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    smallButtons_[i] = button;
  }

  convertButton_ = new QPushButton(container_);
  convertButton_->setObjectName("convertButton");
  convertButton_->setIconSize(QSize(64, 64));
  convertButton_->setToolTip(Text("General", "Convert"));
  // Convert goes through the kConvert action, the same path as F5 and the menu.
  connect(convertButton_, &QPushButton::clicked, actions_[static_cast<size_t>(kConvert)], &QAction::trigger);

  // Tab walks the rows: each field, then its button, then Convert.
  QWidget* const tabOrder[] = {inputField_, smallButtons_[0], outFolderBox_, smallButtons_[1],
                               formatBox_,  smallButtons_[2], convertButton_};
  // Each call places one widget after the previous one, chaining the seven in order.
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  footer_ = new QLabel(QString::fromUtf8(kMakerNotice), container_);
  footer_->setObjectName("footer");

  // The box's text is the run's output folder, as typed or chosen.
  connect(outFolderBox_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { run_.outputFolder = PathBytes(text); });
  // An empty key, as during a refill, leaves the stored format unchanged.
  connect(formatBox_, &QComboBox::currentIndexChanged, this, [this] {
    const std::string key = SelectedFormatKey(formatBox_);
    if (!key.empty()) settings_.outputFormat = key;
    RefreshPreview();
  });
  // An open preview follows the fields as they are edited.
  // Typing waits for a pause: each keystroke of a path would start a walk.
  previewDelay_ = new QTimer(this);
  // start() restarts a running timer, so the preview is redrawn 300 ms after the last keystroke,
  // not after each one.
  previewDelay_->setSingleShot(true);
  previewDelay_->setInterval(kPreviewTypingPauseMs);
  connect(previewDelay_, &QTimer::timeout, this, [this] { RefreshPreview(); });
  connect(inputField_, &QLineEdit::textChanged, this, [this] {
    // With no preview open the timer is not started at all.
    if (preview_) previewDelay_->start();
  });
  // Folder changes redraw at once, without the typing delay.
  connect(outFolderBox_, &QComboBox::editTextChanged, this, [this] { RefreshPreview(); });
}

// Runs at construction and after icon-size or theme changes, so every picture is set again from
// the current theme.
void MainWindow::ApplyIcons() {
  const int pixels = ToolbarIconPixels(settings_.uiSize);
  for (int c = 0; c < kCommandCount; ++c)
    actions_[static_cast<size_t>(c)]->setIcon(CommandIcon(kCommands[c].icon, pixels));
  for (int i = 0; i < 3; ++i) smallButtons_[i]->setIcon(SmallIcon(kCommands[kSmallButtonCommands[i]].icon));
  convertButton_->setIcon(QIcon(LargeButtonPicture("Convert")));
  for (int i = 0; i < outFolderBox_->count(); ++i)
    if (!outFolderBox_->itemText(i).isEmpty()) outFolderBox_->setItemIcon(i, SmallIcon("FavFolder"));
  for (int i = 0; i < formatBox_->count(); ++i) formatBox_->setItemIcon(i, SmallIcon("New"));
}

// Everything is placed from the right edge: at w = 600 the fields run from 10 to 450, the small
// buttons from 454 to 478 and Convert from 490 to 590, a 10-pixel margin.
void MainWindow::LayOutControls() {
  const int w = container_->width();
  inputField_->setGeometry(10, 20, w - 160, 20);
  outFolderBox_->setGeometry(10, 60, w - 160, 21);
  formatBox_->setGeometry(10, 100, w - 160, 21);
  for (int i = 0; i < 3; ++i) smallButtons_[i]->setGeometry(w - 146, kSmallButtonY[i], 24, 24);
  convertButton_->setGeometry(w - 110, 20, 100, 100);
  // The status bar below the area is as high as the window's layout makes it.
  footer_->setGeometry(10, container_->height() + statusBar()->sizeHint().height() - kFooterRise, 350, 20);
  update();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed to the base class, so the resize goes on as usual.
  if (watched == container_ && event->type() == QEvent::Resize) LayOutControls();
  return QMainWindow::eventFilter(watched, event);
}

// A run in progress stops the close; OnRunFinished closes the window again once the run has ended.
void MainWindow::closeEvent(QCloseEvent* event) {
  // A run in progress starts no new file; the window closes once the file in
  // hand is written, without waiting here.
  if (runInProgress()) {
    event->ignore();
    closeAfterRun_ = true;
    // closeAfterRun_ is set before the stop, so OnRunFinished knows to close the window instead of
    // showing any refusal.
    progress_->StopAndClose();
    return;
  }
  event->accept();
  // The flag is set before the signal, so a listener reading quitRequested() sees true.
  quitRequested_ = true;
  emit quitRequestedChanged();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Drags without URLs are not accepted, so the window refuses their drop.
  if (event->mimeData()->hasUrls()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Without URLs the drop is left unaccepted.
  if (urls.isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  QStringList paths;
  // The URL's own bytes: toLocalFile() would replace a byte that is not UTF-8.
  for (const QUrl& url : urls)
    if (url.isLocalFile())
      paths << PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
  // AddInputPaths applies the same filtering as a file chosen in the dialog.
  AddInputPaths(paths);
}


void MainWindow::NewCommand() {
  // An invalid timer makes the next handed-over path replace the input instead of joining it.
  lastHandOver_.invalidate();
  RefreshOutFolderBox();
  // The engine state is reset before the fields are cleared.
  ResetEngine(run_);
  inputField_->clear();
  outFolderBox_->setEditText(QString());
  SetStatusText(Text("General", "Ready"));
  inputField_->setFocus();
  RefreshPreview();  // a new random token
}

void MainWindow::AddInputFileCommand() {
  const QStringList chosen = ChooseOpenFiles(this, Text("Dialog", "Select Input Files"),
                                             PathText(run_.inputPath), InputFileFilter());
  // Once the add succeeds, run_.inputPath is cleared; it is only read here, as the dialog's start
  // folder.
  if (!chosen.isEmpty() && AddInputPaths(chosen)) run_.inputPath.clear();
  LayOutControls();
}

void MainWindow::AddInputFolderCommand() {
  // Starts where the field's input lies, else in the output folder.
  std::string start = run_.outputFolder;
  const QStringList current = InputPaths();
  if (!current.isEmpty()) {
    const std::string first = PathBytes(current.front());
    // A folder in the field is the start itself; for a file, the folder it lies in.
    start = platform::IsFolder(first) ? first : platform::FolderPart(first);
  }
  const QString chosen = ChooseFolder(this, Text("Dialog", "Select Input Folder"), PathText(start));
  // A cancelled dialog returns an empty string and changes nothing.
  if (!chosen.isEmpty() && platform::IsFolder(PathBytes(chosen))) AddInputPaths({chosen});
  LayOutControls();
}

void MainWindow::SetInputText(const QString& text) {
  inputField_->setText(text);
  // A long list starts at its first name.
  inputField_->setCursorPosition(0);
}

void MainWindow::UseAsOutputFolderIfEmpty(const std::string& folder) {
  // For an editable box currentText is the edit text, so anything typed there is kept.
  if (!outFolderBox_->currentText().isEmpty()) return;
  // The folder joins the history first, so the refreshed box finds it and selects it.
  RememberOutFolder(settings_, folder);
  run_.outputFolder = folder;
  RefreshOutFolderBox();
}

bool MainWindow::AddInputFile(const QString& path) {
  const std::string file = PathBytes(path);
  // An empty path or one the engine refuses returns false and leaves the fields untouched.
  if (path.isEmpty() || !::AddInputFile(run_, file)) return false;
  SetInputText(PathText(InputListText({file})));
  UseAsOutputFolderIfEmpty(platform::FolderPart(file));
  return true;
}

bool MainWindow::AddInputPaths(const QStringList& paths) {
  // Folders and files alike, in their order.
  std::vector<std::string> inputs;
  for (const QString& path : paths) {
    const std::string text = PathBytes(path);
    // Paths whose bytes are empty are dropped.
    if (text.empty()) continue;
    // The engine's own refusals: an empty file, a type it does not read.
    if (!platform::IsFolder(text) && (platform::FileSize(text) == 0 || !HasAcceptedInputExtension(text))) continue;
    // Duplicates are dropped, keeping the first occurrence, so the order given is kept.
    if (std::find(inputs.begin(), inputs.end(), text) == inputs.end()) inputs.push_back(text);
  }
  if (inputs.empty()) return false;
  const std::string& first = inputs.front();
  // One file goes through AddInputFile; one folder falls through and is shown in the field as it
  // is.
  if (inputs.size() == 1 && !platform::IsFolder(first)) return AddInputFile(PathText(first));
  if (inputs.size() > 1) {
    std::vector<std::string> leftOut;
    FillInputList(run_, inputs, leftOut);
  }
  SetInputText(PathText(InputListText(inputs)));
  // A folder gets a trailing "/" ("/a/b" becomes "/a/b/"), the same spelling
  // SelectOutputFolderCommand gives, so the history does not hold one folder twice.
  UseAsOutputFolderIfEmpty(platform::IsFolder(first) ? (first.back() == '/' ? first : first + "/") : platform::FolderPart(first));
  return true;
}

bool MainWindow::AddHandedInput(const QString& path) {
  constexpr qint64 kBurstMs = 2000;
  // E.g. a hand-over 1500 ms after the last one joins; one after 5000 ms joins only if no key or
  // click reached the window in between.
  const bool join = lastHandOver_.isValid() && (lastHandOver_.elapsed() < kBurstMs || !touchedSinceHandOver_);
  QStringList paths;
  // The current list is read back from the field, so the new path goes after it.
  if (join) paths = InputPaths();
  paths << path;
  // A refused path leaves the burst timer and flag as they were.
  if (!AddInputPaths(paths)) return false;
  lastHandOver_.start();
  touchedSinceHandOver_ = false;
  return true;
}

QStringList MainWindow::InputPaths() const {
  QStringList paths;
  // Each path comes from parsing the field's text, as typed or as filled in by SetInputText.
  for (const std::string& path : ParseInputText(PathBytes(inputField_->text()))) paths << PathText(path);
  return paths;
}

void MainWindow::SelectOutputFolderCommand() {
  std::string start = run_.outputFolder;
  const std::string typed = PathBytes(outFolderBox_->currentText());
  // Text typed in the box sets the dialog's start over the run's folder.
  if (!typed.empty()) start = platform::FolderPart(typed);
  const QString chosen = ChooseFolder(this, Text("Dialog", "Select Output Folder"), PathText(start));
  std::string folder = PathBytes(chosen);
  // A cancelled dialog gives an empty string and nothing changes.
  if (!folder.empty() && platform::IsFolder(folder)) {
    // Folders end in a separator, as those taken from an input file do, so the
    // history never holds one folder in two spellings.
    if (folder.back() != '/') folder += '/';
    RememberOutFolder(settings_, folder);
    run_.outputFolder = folder;
    RefreshOutFolderBox();
  }
  LayOutControls();
}

void MainWindow::RefreshOutFolderBox() {
  const std::string& history = settings_.recentOutFolders;
  // A blank history leaves the box as it is, including the constructor's blank item.
  if (history.find_first_not_of(" \t") == std::string::npos) return;
  // Blocked so the refill does not write run_.outputFolder or redraw the preview through
  // editTextChanged.
  const QSignalBlocker blocker(outFolderBox_);
  outFolderBox_->clear();
  // Reads up to outFoldersNumber history entries; blank ones add no item.
  for (int i = 0; i < settings_.outFoldersNumber; ++i) {
    const std::string entry = OutFolderEntry(history, i);
    if (!entry.empty()) outFolderBox_->addItem(SmallIcon("FavFolder"), PathText(entry));
  }
  const QString current = PathText(run_.outputFolder);
  // The run's folder is matched exactly and with case, as paths are compared.
  int selected = outFolderBox_->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A folder not in the list selects the first entry; with no entries selected stays -1.
  if (selected < 0 && outFolderBox_->count() > 0) selected = 0;
  if (selected >= 0)
    outFolderBox_->setCurrentIndex(selected);
  else
    // With no entries to show (Out Folders Number 0) the box still shows the
    // folder the run will use, so that Convert does not find it empty.
    outFolderBox_->setEditText(current);
}

void MainWindow::OutputOptionsCommand() { ShowPreferencesDialog(*this, kPreferencesOutputPage); }

void MainWindow::PreferencesCommand() { ShowPreferencesDialog(*this, kPreferencesGeneralPage); }

void MainWindow::ExitCommand() { close(); }

ProgressDialog* MainWindow::progressDialog() const { return progress_; }

void MainWindow::StartConversionRun() {
  // Ignores a second start, e.g. by F5, while the progress dialog is open.
  if (runInProgress()) return;
  // The window reads its own fields; adding the file here must not fill the
  // folder box, or an empty folder would go unnoticed.
  const RunRequest request{PathBytes(inputField_->text()), PathBytes(outFolderBox_->currentText().trimmed()),
                           SelectedFormatKey(formatBox_)};
  SetStatusText(Text("General", "Preparing"));
  // When the request is refused nothing more happens; the status keeps "Preparing" unless the
  // refusal asks for the stopped text.
  if (const std::optional<RunRefusal> refusal = CheckRunRequest(request, settings_, run_, unreadable_)) return Refuse(*refusal);

  // The window is the dialog's parent; progress_ is a QPointer, so it reads null if the dialog is
  // deleted.
  progress_ = new ProgressDialog(run_, settings_, static_cast<int>(run_.inputFiles.size()), this);
  progress_->SetUnreadableFolders(unreadable_);
  connect(progress_, &ProgressDialog::statusText, this, &MainWindow::SetStatusText);
  connect(progress_, &ProgressDialog::runStarted, this, [this] { SetStatusText(Text("General", "Converting")); });
  connect(progress_, &ProgressDialog::runClosed, this, &MainWindow::OnRunFinished);
  progress_->show();
  progress_->activateWindow();
  // Start runs from the event loop, after the dialog has been shown.
  QTimer::singleShot(0, progress_, [dialog = progress_] { dialog->Start(); });
}

void MainWindow::Refuse(const RunRefusal& refusal) {
  if (refusal.stoppedStatus) SetStatusText(Text("Msg", "Conversion is not complete"));
  ShowWarning(this, QString::fromStdString(refusal.message));
}

void MainWindow::OnRunFinished() {
  ProgressDialog* dialog = progress_;
  // Cleared first, so runInProgress() is false for everything below, including the queued close.
  progress_ = nullptr;
  // The refusal is read before the dialog is scheduled for deletion.
  const std::optional<RunRefusal> refusal = dialog ? dialog->refusal() : std::nullopt;
  if (dialog) dialog->deleteLater();
  FinishConversionRun(run_);
  RefreshPreview();  // the sequence may have moved on
  // The folder joins the history only after a run that was not refused, and the box is rebuilt
  // only when RememberOutFolder reports true.
  if (!refusal && RememberOutFolder(settings_, run_.outputFolder)) RefreshOutFolderBox();
  if (closeAfterRun_) {
    // From the event loop: a close asked for while the window is closing is dropped.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // A refusal is shown only when the window is not closing.
  if (refusal) Refuse(*refusal);
  activateWindow();
}

void MainWindow::ApplyInterfaceChanges(InterfaceChange change) {
  // An icon-size change reloads the pictures and refills the toolbar; a theme change also rebuilds
  // the menus.
  if (change == InterfaceChange::IconSize) {
    LoadThemeIcons(false, false, true);
    BuildToolBar();
  } else if (change == InterfaceChange::Theme) {
    LoadThemeIcons(true, true, true);
    BuildMenus();
    BuildToolBar();
  }
  if (change != InterfaceChange::None) ApplyIcons();
  // Refilled on every call; the selection comes from settings_.outputFormat.
  FillFormatBox(formatBox_, true, settings_.outputFormat);
  // Rebuilt when the number of items differs from the configured number of folders.
  if (outFolderBox_->count() != settings_.outFoldersNumber) RefreshOutFolderBox();
  // The new height and toolbar reach the area below it through the window's
  // layout, whose resize of that area lays the controls out.
  FitHeight();
  // Activating the layout resizes the area, whose resize event runs LayOutControls.
  if (layout()) layout()->activate();
  RefreshPreview();
}

void MainWindow::PreviewCommand() {
  // Created only when none exists; WA_DeleteOnClose deletes it on close, the QPointer turns null,
  // and the next command builds a new one at previewSize_.
  if (!preview_) {
    preview_ = new PreviewWindow(this);
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    // The size it was left at, within the screen.
    const QRect area = screen()->availableGeometry();
    // The remembered size is cut down to the screen's available area.
    if (previewSize_.isValid()) preview_->resize(previewSize_.boundedTo(area.size()));
    if (WindowsPlaceThemselves()) {
      const QSize frame = preview_->frameGeometry().size();
      const QRect place = BesideWindow(frameGeometry(), frame, area);
      // Shrinks the client area by the frame's excess: a frame of 820×640 for a place of 800×600
      // takes 20×40 off.
      preview_->resize(preview_->size() - (frame - place.size()));
      preview_->move(place.topLeft());
    } else {
      // The compositor places it, and centres a window over the one it
      // belongs to, hiding Convert: the preview goes as a window of its own.
      preview_->winId();
      if (QWindow* handle = preview_->windowHandle()) handle->setTransientParent(nullptr);
    }
    connect(preview_, &PreviewWindow::resized, this, [this](QSize size) { previewSize_ = size; });
  }
  preview_->show();
  if (!WindowsPlaceThemselves())
    if (QWindow* handle = preview_->windowHandle()) handle->setTransientParent(nullptr);
  preview_->raise();
  preview_->activateWindow();
  RefreshPreview();
}

PreviewWindow* MainWindow::previewWindow() const { return preview_; }

void MainWindow::RefreshPreview() { PreviewSettings(settings_); }

void MainWindow::PreviewSettings(const ConversionSettings& settings) {
  // A pending typing delay is cancelled, since this redraw already uses the current text.
  previewDelay_->stop();
  if (!preview_) return;
  PreviewSubject subject;
  subject.input = PathBytes(inputField_->text().trimmed());
  subject.outputFolder = PathBytes(outFolderBox_->currentText().trimmed());
  subject.outputExtension = SelectedFormatKey(formatBox_);
  // Token and sequence number come from the run, so they change after New and after a finished
  // run.
  subject.randomToken = run_.randomToken;
  subject.sequenceNumber = run_.sequenceNumber;
  preview_->Show(subject, settings);
}

bool MainWindow::SaveSettings() {
  const std::string path = ConfigFilePath();
  std::string cause;
  if (SaveConfiguration(settings_, path, cause)) return true;
  // Only the first failure is reported; later ones return false without a message.
  if (!saveFailureTold_) {
    saveFailureTold_ = true;
    ShowError(this, QString::fromStdString(FormatMessageText(GetLanguageText("Msg", "Unable to save file"), path) +
                                           "\n" + cause));
  }
  return false;
}

void MainWindow::SetStatusText(const QString& text) { statusField_->setText(text); }

QString MainWindow::StatusText() const { return statusField_->text(); }

}  // namespace gui
