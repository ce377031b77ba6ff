/*
 * Builds and runs the preferences dialog from the static preference table. Build creates the page
 * list, the pages, the panels and one RowWidgets per table row, keeping rows_ parallel to
 * PreferenceRows(). Fill then loads every row from the settings and applies each dependency rule.
 * Control signals are routed through HandlePreferencesEvent, which switches pages, keeps slider
 * and spin pairs in step under the syncing_ guard, opens the choosers or re-applies a rule. OK
 * compares the interface rows, runs WriteBack into the live settings, saves and notifies the
 * owner; Defaults resets after a question; the cancel paths only reject.
 */
#include "gui/preferences_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimeZone>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "core/formats.h"
#include "gui/icons.h"
#include "gui/preferences.h"
#include "gui/prompts.h"
#include "i18n/language.h"
#include "settings/color.h"
#include "settings/config.h"
#include "settings/settings.h"

namespace gui {

namespace {

// Captions come from the "Preferences" group; Q and S convert between std::string and QString in
// both directions.
QString Text(const char* key) { return Caption("Preferences", key); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A packed colour keeps red in the low byte, green in the next and blue in the third, and the top
// byte is ignored: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor ToQColor(uint32_t packed) { return QColor(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF); }
// Inverse of ToQColor. Alpha is dropped, so a round trip keeps only the three channels and the top
// byte comes back as zero.
uint32_t FromQColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// The icon is filled with the colour and framed in black. Drawing to width - 1 and height - 1
// keeps the one-pixel frame inside the pixmap.
QIcon Swatch(uint32_t packed, int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(ToQColor(packed));
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, width - 1, height - 1);
  return QIcon(pixmap);
}

// A spin field that accepts what the user types and clamps it itself, so that
// 250 typed into a 1 to 100 field becomes 100 instead of being refused; the
// gamma field counts hundredths and shows two decimals.
class PrefSpinBox : public QSpinBox {
 public:
  // The range comes straight from the row. Out-of-range typing is not refused by Qt, because
  // validate accepts it and SpinFromText does the clamping.
  PrefSpinBox(const PreferenceRow& row, QWidget* parent) : QSpinBox(parent), row_(row) {
    setRange(row.minimum, row.maximum);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  }
  // Called after every step from arrows, keys or the wheel. The dialog sets it to report
  // ArrowPressed and clears it in its destructor.
  std::function<void()> onArrow;
  QLineEdit* editor() const { return lineEdit(); }

  // Integer rows accept an optional sign followed by digits, and gamma rows accept digits with at
  // most one point and no sign. Text without any digit ("", "-", ".") is Intermediate so typing
  // can go on, while any text holding a digit is Acceptable even when it is out of range.
  QValidator::State validate(QString& input, int&) const override {
    static const QRegularExpression kInteger("^[+-]?[0-9]*$");
    static const QRegularExpression kDecimal("^[0-9]*[.]?[0-9]*$");
    if (!(row_.control == PrefControl::GammaSpin ? kDecimal : kInteger).match(input).hasMatch())
      return QValidator::Invalid;
    return input.contains(QRegularExpression("[0-9]")) ? QValidator::Acceptable : QValidator::Intermediate;
  }
  // Parsing and formatting go through the table helpers, so the gamma scaling and the clamping
  // live in one place for the spin, SpinChanged and WriteBack.
  int valueFromText(const QString& text) const override { return SpinFromText(row_, S(text)); }
  QString textFromValue(int value) const override { return Q(SpinText(row_, value)); }
  // When editing ends, whatever text is left is parsed and reformatted, so a partial or
  // out-of-range entry is replaced by the text of the value it yields.
  void fixup(QString& input) const override { input = textFromValue(valueFromText(input)); }
  // The base step runs first, so the value has already changed when onArrow reports it.
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    if (onArrow) onArrow();
  }

 private:
  const PreferenceRow& row_;
};

// A numeric field: typing and pasting add digits only, while a stored negative
// value is shown and kept.
class DigitsField : public QLineEdit {
 public:
  // The validator allows one leading minus and then digits. This lets a stored negative value set
  // through setText pass, while keyPressEvent keeps the user from typing the minus.
  explicit DigitsField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression("^-?[0-9]*$"), this));
  }

 protected:
  // A paste inserts only the digits of the clipboard text. Printable text that DigitsOnly would
  // change, such as a letter or a minus sign, is dropped. Keys with empty or non-printable text,
  // like arrows and Backspace, reach the base class.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Paste)) {
      insert(Q(DigitsOnly(S(QApplication::clipboard()->text()))));
      return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() && Q(DigitsOnly(S(typed))) != typed) return;
    QLineEdit::keyPressEvent(event);
  }
};

// Rows stand kRowStep pixels apart, starting 10 pixels down: row 0 sits at 10 and row 3 at 100.
constexpr int kRowStep = 30;
int RowY(int row) { return 10 + kRowStep * row; }

// The content widget has the fixed size from the layout, and scroll bars appear when it exceeds
// the geometry. It is returned through `content` because rows must be parented to it, not to the
// scroll area.
QScrollArea* ScrollingPanel(QWidget* parent, const QRect& geometry, const PrefAreaLayout& layout, QWidget** content) {
  auto* area = new QScrollArea(parent);
  area->setGeometry(geometry);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  *content = new QWidget;
  (*content)->setFixedSize(layout.contentWidth, layout.contentHeight);
  area->setWidget(*content);
  area->verticalScrollBar()->setSingleStep(10);
  area->horizontalScrollBar()->setSingleStep(10);
  return area;
}

// SettingField is a variant of member pointers. A float member takes the value directly; any other
// member goes through SetFieldInteger after truncation toward zero, so 2.7 becomes 2.
void SetNumber(ConversionSettings& s, const SettingField& field, double value) {
  std::visit(
      [&](auto member) {
        using V = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<V, float>) s.*member = static_cast<float>(value);
        else SetFieldInteger(s, field, static_cast<int64_t>(value));
      },
      field);
}

// Mirrors SetNumber: float members are read directly, and any other member is read as an integer
// and widened to double.
double Number(const ConversionSettings& s, const SettingField& field) {
  return std::visit(
      [&](auto member) -> double {
        using V = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<V, float>) return s.*member;
        else return static_cast<double>(FieldInteger(s, field));
      },
      field);
}

// The unsigned char cast keeps std::toupper defined for bytes above 127. Only ASCII letters
// change.
std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Lists the row's widgets in a fixed order and skips the absent ones. Fill uses it to hide rows,
// and ApplyRule uses it to show, hide or disable a whole row at once.
std::vector<QWidget*> PreferencesDialog::RowWidgets::All() const {
  std::vector<QWidget*> all;
  for (QWidget* w : std::initializer_list<QWidget*>{caption, combo, check, edit, slider, spin, unit, button, date})
    if (w) all.push_back(w);
  return all;
}

// Rows without a key are named by their caption key. For example, group "Watermark", key "Font
// Size" and suffix "#spin" give "Watermark/Font Size#spin".
QString PreferencesDialog::ObjectName(const PreferenceRow& row, const char* suffix) {
  return QString("%1/%2%3").arg(row.group, row.key ? row.key : row.captionKey, suffix);
}

// Build must run before Fill, because Fill writes into the widgets. The settingsEdited links are
// made only after Fill, so loading the values announces no edit. The start page is clamped, so 12
// opens the last page and -1 opens the first.
PreferencesDialog::PreferencesDialog(MainWindow* owner, ConversionSettings& settings, int startPage)
    : QDialog(owner), owner_(owner), settings_(settings) {
  setObjectName("preferencesDialog");
  setWindowTitle(Text("Title"));
  setFixedSize(600, 350);
  Build();
  Fill();
  // Every edit is announced, so that an open preview can follow it before OK.
  const auto edited = [this] { emit settingsEdited(); };
  for (const RowWidgets& w : rows_) {
    if (w.combo) connect(w.combo, &QComboBox::currentIndexChanged, this, edited);
    if (w.unit) connect(w.unit, &QComboBox::currentIndexChanged, this, edited);
    if (w.check) connect(w.check, &QCheckBox::toggled, this, edited);
    if (w.edit) connect(w.edit, &QLineEdit::textChanged, this, edited);
    if (w.spin) connect(w.spin, &QSpinBox::valueChanged, this, edited);
    if (w.date) connect(w.date, &QDateTimeEdit::dateTimeChanged, this, edited);
  }
  ShowPage(std::clamp(startPage, 0, kPrefPageCount - 1));
  pageList_->setFocus();
}

PreferencesDialog::~PreferencesDialog() {
  // The controls outlive the rows: their last signals (a spin box finishing
  // its edit as it loses the focus) must not reach a half-destroyed dialog.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // A late stepBy during teardown then finds no callback and cannot call back into the dialog.
  for (RowWidgets& w : rows_)
    if (w.spin) static_cast<PrefSpinBox*>(w.spin)->onArrow = nullptr;
}

// The page list items follow PrefPageCaptionKeys, so an item's index equals its page number;
// ShowPage and the kPageList case both rely on this.
void PreferencesDialog::Build() {
  pageList_ = new QTreeWidget(this);
  pageList_->setObjectName("pageList");
  pageList_->setGeometry(10, 10, 120, 295);
  pageList_->setHeaderHidden(true);
  pageList_->setRootIsDecorated(false);
  pageList_->setIndentation(4);
  for (const char* key : PrefPageCaptionKeys()) new QTreeWidgetItem(pageList_, QStringList(Text(key)));
  connect(pageList_, &QTreeWidget::currentItemChanged, this,
          [this] { HandlePreferencesEvent(kPageList, Part::Main, EventType::Changed); });

  // A white band behind the page header, drawn through the palette because autoFillBackground is
  // on.
  auto* band = new QWidget(this);
  band->setGeometry(140, 10, 450, 30);
  band->setAutoFillBackground(true);
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  band->setPalette(white);
  header_ = new QLabel(band);
  header_->setObjectName("pageHeader");
  header_->setGeometry(10, 7, 330, 20);
  QFont headerFont("MS Shell Dlg", 10, QFont::Bold);
  // QFontInfo reports the family that was actually resolved, so a different name means the face
  // was substituted.
  if (QFontInfo(headerFont).family() != headerFont.family()) {
    headerFont = font();  // the dialog's own font when that face is missing
    headerFont.setPointSize(10);
    headerFont.setBold(true);
  }
  header_->setFont(headerFont);

  const QRect pageRect(140, 50, 450, 255);
  // Every page shares pageRect and starts hidden; ShowPage then makes exactly one visible. A
  // scrolling page hands its content widget to transformContent_, where AreaParent places the
  // Transform page rows.
  for (int p = 0; p < kPrefPageCount; ++p) {
    const PrefAreaLayout layout = AreaLayout(PrefArea::Page, static_cast<PrefPage>(p));
    QWidget* page = nullptr;
    if (layout.scrolls) {
      page = ScrollingPanel(this, pageRect, layout, &transformContent_);
    } else {
      page = new QWidget(this);
      page->setGeometry(pageRect);
    }
    page->setObjectName(QString("page%1").arg(p));
    page->hide();
    pages_.push_back(page);
  }

  // Panels sit 40 pixels down inside their page, below the row that switches them.
  const QRect panelRect(0, 40, 450, 215);
  auto panel = [&](PrefPage page, const std::string& key) {
    auto* w = new QWidget(pages_[static_cast<int>(page)]);
    w->setGeometry(panelRect);
    w->setObjectName(Q((page == PrefPage::Input ? "inputPanel/" : "outputPanel/") + key));
    return w;
  };
  // Creates one panel for each distinct panelKey, in table order, found by a linear search. Rows
  // outside the two panel areas create nothing.
  for (const PreferenceRow& row : PreferenceRows()) {
    auto& list = row.area == PrefArea::InputPanel ? inputPanels_ : outputPanels_;
    if (row.area != PrefArea::InputPanel && row.area != PrefArea::OutputPanel) continue;
    if (std::none_of(list.begin(), list.end(), [&](const auto& p) { return p.first == row.panelKey; }))
      list.emplace_back(row.panelKey, panel(row.page, row.panelKey));
  }
  // The frame detail, text and picture panels scroll within their pages. ApplyRule shows and hides
  // these outer scroll areas, while the rows are placed in their content widgets.
  frameDetail_ = ScrollingPanel(pages_[static_cast<int>(PrefPage::Frame)], panelRect,
                                AreaLayout(PrefArea::FrameDetail, PrefPage::Frame), &frameContent_);
  frameDetail_->setObjectName("frameDetail");
  textPanel_ = ScrollingPanel(pages_[static_cast<int>(PrefPage::Watermark)], panelRect,
                              AreaLayout(PrefArea::TextPanel, PrefPage::Watermark), &textContent_);
  textPanel_->setObjectName("textPanel");
  picturePanel_ = ScrollingPanel(pages_[static_cast<int>(PrefPage::Watermark)], panelRect,
                                 AreaLayout(PrefArea::PicturePanel, PrefPage::Watermark), &pictureContent_);
  picturePanel_->setObjectName("picturePanel");

  // rows_ is sized once, before any BuildRow. BuildRow captures references to its element and
  // works out its index from the element's address, so rows_ must never be resized afterwards.
  const std::span<const PreferenceRow> table = PreferenceRows();
  rows_.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    rows_[i].row = &table[i];
    BuildRow(AreaParent(table[i]), rows_[i]);
  }

  // Auto-default is off, so Enter presses no button; keyPressEvent also swallows Enter. Each
  // button reports its Control code.
  auto button = [&](const char* key, const char* name, int x, int width, int control) {
    auto* b = new QPushButton(Caption("Dialog", key), this);
    b->setObjectName(name);
    b->setGeometry(x, 315, width, 25);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, control] { HandlePreferencesEvent(control, Part::Main, EventType::Clicked); });
  };
  button("Defaults", "defaultsButton", 10, 80, kDefaults);
  button("OK", "okButton", 420, 80, kOk);
  button("Cancel", "cancelButton", 510, 80, kCancel);
}

// Returns the widget that a row is placed on. A panel row whose key matches no created panel gets
// null.
QWidget* PreferencesDialog::AreaParent(const PreferenceRow& row) const {
  auto byKey = [&](const auto& list) -> QWidget* {
    for (const auto& [key, w] : list)
      if (key == row.panelKey) return w;
    return nullptr;
  };
  switch (row.area) {
    case PrefArea::Page:
      return row.page == PrefPage::Transform ? transformContent_ : pages_[static_cast<int>(row.page)];
    case PrefArea::InputPanel: return byKey(inputPanels_);
    case PrefArea::OutputPanel: return byKey(outputPanels_);
    case PrefArea::FrameDetail: return frameContent_;
    case PrefArea::TextPanel: return textContent_;
    case PrefArea::PicturePanel: return pictureContent_;
  }
  return nullptr;
}

// The index is the element's offset in rows_, which equals its position in PreferenceRows(). The
// caption stands at x 10, the controls start at x 170, and y comes from the row's table position.
void PreferencesDialog::BuildRow(QWidget* parent, RowWidgets& w) {
  const PreferenceRow& row = *w.row;
  const int index = static_cast<int>(&w - rows_.data());
  const int y = RowY(row.row);
  w.caption = new QLabel(Text(row.captionKey), parent);
  w.caption->setObjectName(ObjectName(row, "#caption"));
  w.caption->setGeometry(10, y + 3, 160, 20);

  // Every widget of a row reports under the same index, and Part tells the pieces apart.
  auto event = [this, index](Part part, EventType type) { HandlePreferencesEvent(index, part, type); };
  auto combo = [&](int width) {
    w.combo = new QComboBox(parent);
    w.combo->setObjectName(ObjectName(row));
    w.combo->setGeometry(170, y, width, 21);
    connect(w.combo, &QComboBox::currentIndexChanged, this, [event] { event(Part::Main, EventType::Changed); });
  };
  auto chooser = [&] {
    w.button = new QPushButton("...", parent);
    w.button->setObjectName(ObjectName(row, "#choose"));
    w.button->setGeometry(389, y - 1, 22, 22);
    w.button->setAutoDefault(false);
    connect(w.button, &QPushButton::clicked, this, [event] { event(Part::Chooser, EventType::Clicked); });
  };

  // The control kind decides which of the RowWidgets pointers exist. FillRow, WriteBack and the
  // handlers dereference them by the same kind.
  switch (row.control) {
    case PrefControl::Language:
    case PrefControl::DropDown:
    case PrefControl::ThemeList:
    case PrefControl::FormatList:
    case PrefControl::BppList:
      combo(240);
      break;
    case PrefControl::CheckBox:
      w.check = new QCheckBox(parent);
      w.check->setObjectName(ObjectName(row));
      w.check->setGeometry(170, y, 240, 20);
      connect(w.check, &QCheckBox::stateChanged, this, [event] { event(Part::Main, EventType::Changed); });
      break;
    // A plain text field reports no row event; only the constructor's settingsEdited link watches
    // it.
    case PrefControl::TextField:
      w.edit = new QLineEdit(parent);
      w.edit->setObjectName(ObjectName(row));
      w.edit->setGeometry(170, y, 240, 20);
      break;
    case PrefControl::PictureField:
      w.edit = new QLineEdit(parent);
      w.edit->setObjectName(ObjectName(row));
      w.edit->setGeometry(170, y, 214, 20);
      chooser();
      break;
    // The number and its unit are stored in two settings; the unit combo has only the
    // settingsEdited link.
    case PrefControl::NumberUnit:
      w.edit = new DigitsField(parent);
      w.edit->setObjectName(ObjectName(row));
      w.edit->setGeometry(170, y, 160, 20);
      w.unit = new QComboBox(parent);
      w.unit->setObjectName(ObjectName(row, "#unit"));
      w.unit->setGeometry(340, y - 1, 70, 21);
      break;
    case PrefControl::SliderSpin:
    case PrefControl::GammaSpin: {
      w.slider = new QSlider(Qt::Horizontal, parent);
      w.slider->setObjectName(ObjectName(row, "#slider"));
      w.slider->setGeometry(170, y, 170, 20);
      // The slider range is the spin range converted through SliderFromSpin, so both ends of the
      // two controls match.
      w.slider->setRange(SliderFromSpin(row, row.minimum), SliderFromSpin(row, row.maximum));
      auto* spin = new PrefSpinBox(row, parent);
      spin->setObjectName(ObjectName(row, "#spin"));
      spin->setGeometry(340, y, 70, 20);
      spin->onArrow = [event] { event(Part::Spin, EventType::ArrowPressed); };
      w.spin = spin;
      connect(w.slider, &QSlider::valueChanged, this, [event] { event(Part::Slider, EventType::Changed); });
      // textEdited fires only for user typing, not for setText, so SpinChanged rewriting the text
      // does not trigger it again.
      connect(spin->editor(), &QLineEdit::textEdited, this, [event] { event(Part::Spin, EventType::Changed); });
      // Qt sets the value itself while text is typed and on keys and the wheel:
      // the slider follows, the text is left to the rules below.
      connect(spin, &QSpinBox::valueChanged, this, [this, &w](int value) {
        // Skips the change while SliderMoved, SpinChanged or Fill is setting the value. The
        // blocker keeps the slider's own valueChanged from calling SliderMoved back.
        if (syncing_) return;
        const QSignalBlocker block(w.slider);
        w.slider->setValue(SliderFromSpin(*w.row, value));
      });
      break;
    }
    // The text field is read-only and shows the colour form; only the chooser changes the colour.
    case PrefControl::ColourButton:
      w.button = new QPushButton(parent);
      w.button->setObjectName(ObjectName(row, "#choose"));
      w.button->setGeometry(170, y - 1, 44, 22);
      w.button->setIconSize(QSize(34, 12));
      w.button->setAutoDefault(false);
      connect(w.button, &QPushButton::clicked, this, [event] { event(Part::Chooser, EventType::Clicked); });
      w.edit = new QLineEdit(parent);
      w.edit->setObjectName(ObjectName(row, "#text"));
      w.edit->setGeometry(220, y, 190, 20);
      w.edit->setReadOnly(true);
      break;
    case PrefControl::FontList:
    case PrefControl::ColourList:
      combo(214);
      if (row.control == PrefControl::ColourList) w.combo->setIconSize(QSize(16, 16));
      chooser();
      break;
    case PrefControl::DateTime:
      w.date = new QDateTimeEdit(parent);
      w.date->setObjectName(ObjectName(row));
      w.date->setGeometry(170, y, 240, 20);
      w.date->setTimeSpec(Qt::UTC);  // dates count local-calendar seconds: no zone shifts them
      w.date->setDisplayFormat("yyyy/MM/dd HH:mm");
      break;
  }
}

// syncing_ is on while the rows are loaded, so the signals raised by setValue and setCurrentIndex
// are ignored by the handlers. The rules run only after every switch holds its loaded value. The
// always-hidden rows are hidden last, after the rules have set visibility.
void PreferencesDialog::Fill() {
  syncing_ = true;
  for (RowWidgets& w : rows_) FillRow(w);
  syncing_ = false;
  for (PrefRule rule : {PrefRule::Raw, PrefRule::InputPanel, PrefRule::OutputPanel, PrefRule::Rotation,
                        PrefRule::Resize, PrefRule::Threshold, PrefRule::Frame, PrefRule::TextScale,
                        PrefRule::PictureScale, PrefRule::Watermark, PrefRule::Timestamp})
    ApplyRule(rule);
  for (RowWidgets& w : rows_)
    if (w.row->alwaysHidden)
      for (QWidget* widget : w.All()) widget->hide();
}

void PreferencesDialog::FillRow(RowWidgets& w) {
  const PreferenceRow& row = *w.row;
  const SettingDef* def = RowSetting(row);
  ConversionSettings& s = settings_;
  switch (row.control) {
    // There is a single fixed item, and WriteBack always stores "en" for this row.
    case PrefControl::Language:
      w.combo->addItem("English");
      w.combo->setCurrentIndex(0);
      break;
    case PrefControl::DropDown:
      for (const char* item : row.items) w.combo->addItem(Text(item));
      w.combo->setCurrentIndex(static_cast<int>(FieldInteger(s, def->field)));  // an unknown code selects nothing
      break;
    // Item data holds the theme file name, which WriteBack stores. With no theme installed, a
    // "None" item with empty data is offered.
    case PrefControl::ThemeList: {
      std::vector<ThemeChoice> themes;
      for (const auto& [file, display] : InstalledThemes()) themes.push_back({S(file), S(display)});
      const std::vector<ThemeChoice> items = ThemeListItems(std::move(themes));
      for (const ThemeChoice& t : items) w.combo->addItem(Q(t.displayName), Q(t.fileName));
      if (items.empty()) w.combo->addItem(Text("None"), QString());
      w.combo->setCurrentIndex(ThemeSelection(items, s.uiTheme));
      break;
    }
    // At most 128 formats are listed. Item data holds the index into the format list, which
    // ApplyRule and WriteBack map back to the name. A stored format that is not in the list leaves
    // the first item selected.
    case PrefControl::FormatList: {
      const bool input = std::string(row.group) == "Input";
      const std::vector<std::string>& list = input ? InputFormatList() : OutputFormatList();
      const std::string& selected = input ? s.inputFormat : s.outputFormat;
      int chosen = 0;
      for (size_t i = 0; i < list.size() && i < 128; ++i) {
        w.combo->addItem(SmallIcon("New"), Q(UpperAscii(list[i])), static_cast<int>(i));
        if (list[i] == selected) chosen = static_cast<int>(i);
      }
      w.combo->setCurrentIndex(chosen);
      break;
    }
    // Item 0 is "Auto". The depth items come from the output format named by the row's panel key,
    // and an unknown format yields none.
    case PrefControl::BppList: {
      const OutputFormat* format = FindOutputFormat(row.panelKey);
      w.combo->addItem(Text("Auto"));
      const std::vector<std::string> depths = DepthItems(format ? format->depths : "");
      for (const std::string& d : depths) w.combo->addItem(Q(d));
      w.combo->setCurrentIndex(DepthSelection(depths, static_cast<int>(FieldInteger(s, def->field))));
      break;
    }
    case PrefControl::CheckBox:
      w.check->setChecked(FieldInteger(s, def->field) != 0);
      break;
    case PrefControl::TextField:
    case PrefControl::PictureField:
      w.edit->setText(Q(FieldText(s, def->field)));
      break;
    case PrefControl::NumberUnit:
      w.edit->setText(Q(FieldText(s, def->field)));
      for (const char* unit : row.unitItems) w.unit->addItem(Text(unit));
      // Rows without a unit setting show the first unit.
      w.unit->setCurrentIndex(row.unitKey ? static_cast<int>(FieldInteger(s, RowUnitSetting(row)->field)) : 0);
      break;
    case PrefControl::SliderSpin:
    case PrefControl::GammaSpin: {
      // Both controls are set directly, because syncing_ keeps them from updating each other here.
      const int spin = SpinFromSetting(row, Number(s, def->field));
      w.spin->setValue(spin);
      w.slider->setValue(SliderFromSpin(row, spin));
      break;
    }
    case PrefControl::ColourButton: {
      // A colour text that cannot be parsed falls back to 0.
      const uint32_t colour = ParseHexColor(FieldText(s, def->field), 0);
      w.button->setIcon(Swatch(colour, 34, 12));
      w.edit->setText(Q(ColourForm(colour)));
      break;
    }
    case PrefControl::FontList: {
      // The reference writes into the live settings, so an empty Fonts list is seeded with the
      // current font even if the dialog is later cancelled.
      std::string& fonts = s.fonts;
      if (fonts.empty()) fonts = s.font;
      for (const std::string& name : SplitPreferenceList(fonts)) w.combo->addItem(Q(name));
      // A font that the list lacks is still offered, so that OK keeps it.
      if (w.combo->findText(Q(s.font), Qt::MatchExactly) < 0 && !s.font.empty()) w.combo->addItem(Q(s.font));
      // When the current font is empty and not listed, findText gives -1 and max selects the first
      // item.
      w.combo->setCurrentIndex(std::max(0, w.combo->findText(Q(s.font), Qt::MatchExactly)));
      break;
    }
    // Item data is the packed colour, so selection and duplicate checks match by value, not by the
    // shown name.
    case PrefControl::ColourList: {
      const std::string list = FieldText(s, RowListSetting(row)->field);
      auto add = [&](const std::string& entry) {
        const uint32_t colour = ParseHexColor(entry, 0);
        w.combo->addItem(Swatch(colour, 16, 16), Q(ColourName(entry)), colour);
      };
      for (const std::string& entry : SplitPreferenceList(list)) add(entry);
      const uint32_t current = ParseHexColor(FieldText(s, def->field), 0);
      // A colour that the list lacks is still offered, so that OK keeps it.
      if (w.combo->findData(current) < 0) add(ColourForm(current));
      w.combo->setCurrentIndex(std::max(0, w.combo->findData(current)));
      break;
    }
    case PrefControl::DateTime:
      // The stored value goes through DateToMinute both when read here and when written by
      // WriteBack.
      w.date->setDateTime(
          QDateTime::fromSecsSinceEpoch(DateToMinute(static_cast<int32_t>(FieldInteger(s, def->field))), QTimeZone::utc()));
      break;
  }
}

// Maps the table row's address to the same index in rows_. It returns null when no row matches the
// group and key.
PreferencesDialog::RowWidgets* PreferencesDialog::Find(const char* group, const char* key) {
  const PreferenceRow* row = FindPreferenceRow(group, key);
  return row ? &rows_[static_cast<size_t>(row - PreferenceRows().data())] : nullptr;
}

void PreferencesDialog::ShowPage(int page) {
  // A page outside the range is ignored and the current page is kept.
  if (page < 0 || page >= kPrefPageCount) return;
  currentPage_ = page;
  header_->setText(Text(PrefPageCaptionKeys()[static_cast<size_t>(page)]));
  for (int p = 0; p < kPrefPageCount; ++p) pages_[static_cast<size_t>(p)]->setVisible(p == page);
  QTreeWidgetItem* item = pageList_->topLevelItem(page);
  if (pageList_->currentItem() != item) {
    // The blocker stops the item change from coming back through kPageList into ShowPage.
    const QSignalBlocker block(pageList_);
    pageList_->setCurrentItem(item);
  }
}

// Reads the first Switch row of the rule: a checkbox gives 0 or 1, and a combo gives its index, or
// -1 when nothing is selected. A rule with no switch reads 0.
int PreferencesDialog::SwitchValue(PrefRule rule) const {
  for (const RowWidgets& w : rows_) {
    const PreferenceRow& row = *w.row;
    if (row.rule != rule || row.role != PrefRole::Switch) continue;
    if (w.check) return w.check->isChecked() ? 1 : 0;
    if (w.combo) return w.combo->currentIndex();
  }
  return 0;
}

void PreferencesDialog::ApplyRule(PrefRule rule) {
  const int value = SwitchValue(rule);
  // For panel rules, the selected item's data indexes the format list, and that format name picks
  // the one panel to show. Without a valid selection the key stays empty and every panel with a
  // non-empty key is hidden.
  if (rule == PrefRule::InputPanel || rule == PrefRule::OutputPanel) {
    const bool input = rule == PrefRule::InputPanel;
    const std::vector<std::string>& list = input ? InputFormatList() : OutputFormatList();
    std::string key;
    for (const RowWidgets& w : rows_)
      if (w.row->rule == rule && w.row->role == PrefRole::Switch && w.combo->currentIndex() >= 0) {
        const int at = w.combo->currentData().toInt();
        if (at >= 0 && at < static_cast<int>(list.size())) key = list[static_cast<size_t>(at)];
      }
    for (auto& [panelKey, panel] : input ? inputPanels_ : outputPanels_) panel->setVisible(panelKey == key);
    return;
  }
  // Frame and Watermark switch whole panels instead of single rows.
  if (rule == PrefRule::Frame) {
    frameDetail_->setVisible(RuleMemberActive(rule, PrefRole::Member, value));
    return;
  }
  if (rule == PrefRule::Watermark) {
    textPanel_->setVisible(RuleMemberActive(rule, PrefRole::Member, value));
    picturePanel_->setVisible(RuleMemberActive(rule, PrefRole::SecondMember, value));
    return;
  }
  // Every member row of the rule is either shown or hidden, or enabled or disabled, as RuleHides
  // decides for that rule.
  for (RowWidgets& w : rows_) {
    if (w.row->rule != rule || w.row->role == PrefRole::Switch || w.row->role == PrefRole::None) continue;
    const bool active = RuleMemberActive(rule, w.row->role, value);
    for (QWidget* widget : w.All()) {
      if (RuleHides(rule)) widget->setVisible(active);
      else widget->setEnabled(active);
    }
  }
}

// Control codes are dispatched before the syncing_ check, so the buttons, Escape and the page list
// always work.
void PreferencesDialog::HandlePreferencesEvent(int control, Part part, EventType type) {
  switch (control) {
    case kPageList:
      ShowPage(pageList_->indexOfTopLevelItem(pageList_->currentItem()));
      return;
    case kDefaults: Defaults(); return;
    case kOk: Confirm(); return;
    case kCancel:
    case kEscape:
    case kCloseRequest:
      CloseWithoutWriting();
      return;
    default: break;
  }
  // Row events are dropped while syncing_ is on, because they were raised by the dialog's own
  // updates and not by the user.
  if (control < 0 || control >= static_cast<int>(rows_.size()) || syncing_) return;
  RowWidgets& w = rows_[static_cast<size_t>(control)];
  const PreferenceRow& row = *w.row;
  if (part == Part::Slider) return SliderMoved(w);
  if (part == Part::Spin) return SpinChanged(w, type);
  if (part == Part::Chooser) {
    switch (row.control) {
      case PrefControl::ColourButton: return ColourButtonChooser(w);
      case PrefControl::ColourList: return ColourListChooser(w);
      case PrefControl::FontList: return FontChooser(w);
      case PrefControl::PictureField: return PictureChooser(w);
      default: return;
    }
  }
  // A main-control event re-applies the rule only for a switch row; other rows need nothing here.
  if (row.role == PrefRole::Switch) ApplyRule(row.rule);
}

// syncing_ makes the spin's valueChanged handler and SpinChanged ignore this update, so the slider
// is not moved back.
void PreferencesDialog::SliderMoved(RowWidgets& w) {
  if (syncing_) return;
  syncing_ = true;
  w.spin->setValue(SpinFromSlider(*w.row, w.slider->value()));
  syncing_ = false;
}

void PreferencesDialog::SpinChanged(RowWidgets& w, EventType type) {
  if (syncing_) return;
  const PreferenceRow& row = *w.row;
  auto* spin = static_cast<PrefSpinBox*>(w.spin);
  syncing_ = true;
  int value = spin->value();
  // Changed comes from typed text. ArrowPressed comes from stepBy, which Qt has already applied to
  // the value.
  if (type == EventType::Changed) {
    const QString text = spin->editor()->text();
    // Qt itself gives the spin the value of a readable text; a partial one
    // ("", "-") keeps its text while the slider already follows. An integer
    // beyond the range is written back at once; a gamma text is written back
    // when editing ends, so that "1." can still become "1.5".
    value = SpinFromText(row, S(text));
    // For example, a row from 1 to 100 with "250" typed: SpinFromText gives 100 and
    // NumericFieldValue gives 250, so they differ and the text is rewritten at once to show 100.
    if (row.control != PrefControl::GammaSpin && text.contains(QRegularExpression("[0-9]")) &&
        NumericFieldValue(S(text)) != value)
      spin->editor()->setText(spin->textFromValue(value));
  } else {
    // After an arrow, the value is clamped again and the text reformatted, so the field and the
    // value agree.
    value = ClampSpin(row, value);
    spin->setValue(value);
    spin->editor()->setText(spin->textFromValue(value));
  }
  // The slider follows in both cases, while syncing_ still blocks its valueChanged from reaching
  // SliderMoved.
  w.slider->setValue(SliderFromSpin(row, value));
  syncing_ = false;
}

void PreferencesDialog::ColourButtonChooser(RowWidgets& w) {
  const uint32_t current = ParseHexColor(S(w.edit->text()), 0);
  QColor chosen;
  // Nothing changes when the chooser is cancelled, returns an invalid colour, or returns the same
  // colour.
  if (!ChooseColour(this, QString(), ToQColor(current), chosen) || !chosen.isValid()) return;
  const uint32_t picked = FromQColor(chosen);
  if (picked == current) return;
  w.button->setIcon(Swatch(picked, 34, 12));
  w.edit->setText(Q(ColourForm(picked)));
}

void PreferencesDialog::ColourListChooser(RowWidgets& w) {
  // With nothing selected, the chooser starts from colour 0.
  const uint32_t current = w.combo->currentIndex() >= 0 ? w.combo->currentData().toUInt() : 0;
  QColor chosen;
  if (!ChooseColour(this, QString(), ToQColor(current), chosen) || !chosen.isValid()) return;
  const uint32_t picked = FromQColor(chosen);
  const SettingDef* listDef = RowListSetting(*w.row);
  const std::string list = FieldText(settings_, listDef->field);
  if (!ColourListHolds(list, picked)) {
    // The list setting grows at once and stays grown even if the dialog is cancelled.
    SetFieldText(settings_, listDef->field, AppendPreferenceList(list, ColourForm(picked)));
    if (w.combo->findData(picked) < 0) w.combo->addItem(Swatch(picked, 16, 16), Q(ColourName(ColourForm(picked))), picked);
  }
  // The picked colour is selected whether it was new or already in the list.
  const int at = w.combo->findData(picked);
  if (at >= 0) w.combo->setCurrentIndex(at);
}

void PreferencesDialog::FontChooser(RowWidgets& w) {
  // The Watermark "Font Size" and "Font Style" rows are expected to exist; the size seeds the
  // chooser only when it is positive.
  RowWidgets* size = Find("Watermark", "Font Size");
  RowWidgets* style = Find("Watermark", "Font Style");
  QFont initial(w.combo->currentText());
  const int points = NumericFieldValue(S(size->edit->text()));
  if (points > 0) initial.setPointSize(points);
  QFont chosen;
  if (!ChooseFont(this, QString(), initial, chosen)) return;
  // An empty setting name from FontFamilyForSetting leaves everything unchanged.
  const std::string name = FontFamilyForSetting(S(chosen.family()));
  if (name.empty()) return;
  if (!FontListHolds(settings_.fonts, name)) {
    // Like the colour lists, Fonts keeps the new name even if the dialog is cancelled.
    settings_.fonts = AppendPreferenceList(settings_.fonts, name);
    if (w.combo->findText(Q(name), Qt::MatchExactly) < 0) w.combo->addItem(Q(name));
  }
  w.combo->setCurrentIndex(w.combo->findText(Q(name), Qt::MatchExactly));
  // The size field is updated only when the chosen font has a point size. A style that
  // FontStyleItem cannot map (-1) leaves the style combo alone.
  if (chosen.pointSize() > 0) size->edit->setText(QString::number(chosen.pointSize()));
  const int item = FontStyleItem(FontStyleValue(chosen.weight(), chosen.italic()));
  if (item >= 0) style->combo->setCurrentIndex(item);
}

// Cancelling the chooser gives an empty path, which leaves the field unchanged.
void PreferencesDialog::PictureChooser(RowWidgets& w) {
  const QString all = Caption("Dialog", "All Supported Files");
  const QString filter = all + " (*.jpg *.jpeg *.jpe *.jif *.png *.bmp *.rle *.dib);;" +
                         "JPEG File (*.jpg *.jpeg *.jpe *.jif);;Portable Network Graphics (*.png);;" +
                         "Windows or OS/2 Bitmap (*.bmp *.rle *.dib);;" + Caption("Dialog", "All Files") + " (*)";
  const QString path =
      ChoosePicture(this, Caption("Dialog", "Select Watermark Image"), w.edit->text().trimmed(), filter);
  if (!path.isEmpty()) w.edit->setText(path);
}

// Compares the controls with the stored settings, so it must run before WriteBack. The theme is
// tested last, so a theme change wins over an icon-size change when both occur.
InterfaceChange PreferencesDialog::CompareInterface() const {
  const PreferenceRow* themeRow = FindPreferenceRow("Interface", "UI Theme");
  const PreferenceRow* sizeRow = FindPreferenceRow("Interface", "UI Size");
  const RowWidgets& theme = rows_[static_cast<size_t>(themeRow - PreferenceRows().data())];
  const RowWidgets& size = rows_[static_cast<size_t>(sizeRow - PreferenceRows().data())];
  InterfaceChange change = InterfaceChange::None;
  if (size.combo->currentIndex() >= 0 && size.combo->currentIndex() != settings_.uiSize) change = InterfaceChange::IconSize;
  if (S(theme.combo->currentData().toString()) != settings_.uiTheme) change = InterfaceChange::Theme;
  return change;
}

// WriteBack works on a copy, so a preview can follow the edits while settings_ stays untouched
// until OK.
ConversionSettings PreferencesDialog::EditedSettings() const {
  ConversionSettings edited = settings_;
  WriteBack(edited);
  return edited;
}

void PreferencesDialog::WriteBack(ConversionSettings& s) const {
  for (const RowWidgets& w : rows_) {
    const PreferenceRow& row = *w.row;
    const SettingDef* def = RowSetting(row);
    // Rows that name no setting, such as caption-only rows, are skipped.
    if (!def) continue;
    switch (row.control) {
      case PrefControl::Language:
        s.language = "en";
        break;
      case PrefControl::DropDown:
        // Nothing selected means a stored code the list does not know: keep it.
        if (w.combo->currentIndex() >= 0) SetFieldInteger(s, def->field, w.combo->currentIndex());
        break;
      case PrefControl::ThemeList:
        SetFieldText(s, def->field, S(w.combo->currentData().toString()));
        break;
      case PrefControl::FormatList: {
        const std::vector<std::string>& list = std::string(row.group) == "Input" ? InputFormatList() : OutputFormatList();
        const int at = w.combo->currentData().toInt();
        if (w.combo->currentIndex() >= 0 && at >= 0 && at < static_cast<int>(list.size()))
          SetFieldText(s, def->field, list[static_cast<size_t>(at)]);
        break;
      }
      case PrefControl::BppList: {
        const OutputFormat* format = FindOutputFormat(row.panelKey);
        // An "Auto" or empty selection is turned into the stored depth by DepthFromSelection.
        SetFieldInteger(s, def->field, DepthFromSelection(DepthItems(format ? format->depths : ""), w.combo->currentIndex()));
        break;
      }
      case PrefControl::CheckBox:
        SetFieldInteger(s, def->field, w.check->isChecked() ? 1 : 0);
        break;
      case PrefControl::TextField:
      case PrefControl::PictureField:
        // Rows marked as cleaned pass their text through CleanPreferenceText before it is stored.
        SetFieldText(s, def->field, row.cleaned ? CleanPreferenceText(S(w.edit->text())) : S(w.edit->text()));
        break;
      case PrefControl::NumberUnit:
        SetFieldInteger(s, def->field, NumericFieldValue(S(w.edit->text())));
        if (row.unitKey && w.unit->currentIndex() >= 0)
          SetFieldInteger(s, RowUnitSetting(row)->field, w.unit->currentIndex());
        break;
      case PrefControl::SliderSpin:
      case PrefControl::GammaSpin:
        // The spin counts in units of the row's scale: with a scale of 100, a spin value of 150
        // stores 1.5.
        SetNumber(s, def->field, static_cast<double>(w.spin->value()) / row.scale);
        break;
      case PrefControl::ColourButton:
        SetFieldText(s, def->field, NormaliseColourText(S(w.edit->text())));
        break;
      case PrefControl::FontList:
        SetFieldText(s, def->field, S(w.combo->currentText()));
        break;
      case PrefControl::ColourList:
        if (w.combo->currentIndex() >= 0) SetFieldText(s, def->field, ColourForm(w.combo->currentData().toUInt()));
        break;
      case PrefControl::DateTime:
        SetFieldInteger(s, def->field, DateToMinute(static_cast<int32_t>(w.date->dateTime().toSecsSinceEpoch())));
        break;
    }
  }
  // The correction flag is derived only after all rows are written, from the brightness, contrast,
  // gamma and invert values just stored.
  s.doImageColorCorrection =
      NeedsColorCorrection(s.imageBrightness, s.imageContrast, s.imageGamma, s.imageInvert != 0) ? 1 : 0;
}

// Order matters: the interface comparison needs the old settings, and Apply saves what WriteBack
// has stored.
void PreferencesDialog::Confirm() {
  const InterfaceChange change = CompareInterface();
  WriteBack(settings_);
  Apply(change);
}

void PreferencesDialog::Defaults() {
  if (!AskYesNo(this, Caption("Msg", "Reset to Defaults"), Caption("Msg", "Ask reset to defaults"))) return;
  const PreferenceRow* themeRow = FindPreferenceRow("Interface", "UI Theme");
  const PreferenceRow* sizeRow = FindPreferenceRow("Interface", "UI Size");
  // The theme and size are read from the controls before the reset, then compared with the reset
  // values to choose the change mark.
  const std::string theme = S(rows_[static_cast<size_t>(themeRow - PreferenceRows().data())].combo->currentData().toString());
  const int size = rows_[static_cast<size_t>(sizeRow - PreferenceRows().data())].combo->currentIndex();
  ResetSettings(settings_, false);
  InterfaceChange change = InterfaceChange::None;
  if (size != settings_.uiSize) change = InterfaceChange::IconSize;
  if (theme != settings_.uiTheme) change = InterfaceChange::Theme;
  Apply(change);
}

// The configuration is saved before the owner applies the change. owner_ is a QPointer, so an
// owner that has been destroyed is skipped.
void PreferencesDialog::Apply(InterfaceChange change) {
  lastChange_ = change;
  SaveConfiguration(settings_, ConfigFilePath());
  if (owner_) owner_->ApplyInterfaceChanges(change);  // the dialog's controls still exist here
  accept();
  if (owner_) owner_->activateWindow();
}

void PreferencesDialog::CloseWithoutWriting() {
  // Nothing is written back, and lastChange_ keeps the mark of the last OK or Defaults.
  QDialog::reject();
  if (owner_) owner_->activateWindow();
}

void PreferencesDialog::closeEvent(QCloseEvent* event) {
  // Only the close box arrives here: OK, Defaults and Cancel close through done().
  if (isVisible()) HandlePreferencesEvent(kCloseRequest, Part::Main, EventType::Clicked);
  event->accept();
}

void PreferencesDialog::keyPressEvent(QKeyEvent* event) {
  // Only a plain Escape cancels; Escape with a modifier goes to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    HandlePreferencesEvent(kEscape, Part::Main, EventType::Clicked);
    return;
  }
  // Enter does not confirm: only the OK button does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

}  // namespace gui
