/*
 * Builds the preferences dialog from the PreferenceRows() table. Each row gets a caption plus
 * widgets, and three functions chosen by its control kind in kBindings build, fill and store it.
 * The constructor runs Build (page list, header, page and panel areas, then every row on its area)
 * and then Fill (settings into widgets, then the visibility and enable rules). Only after that
 * does it connect every edit to settingsEdited. Widgets report to HandlePreferencesEvent as a row
 * index or a control constant, with a Part and an EventType; it switches pages, keeps slider and
 * spin in step, runs choosers and re-applies rules. The syncing_ flag silences those reports while
 * the dialog itself moves widgets. OK writes every row back into the settings, saves them and
 * tells the owner what changed; Cancel, Escape and the close box reject without writing.
 */
#include "gui/preferences/preferences_dialog.h"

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
#include "gui/themes/icons.h"
#include "gui/preferences/preferences.h"
#include "gui/dialogs/prompts.h"
#include "i18n/language.h"
#include "settings/color.h"
#include "settings/config.h"
#include "settings/settings.h"

namespace gui {

namespace {

// Captions of this dialog are looked up through Caption with the "Preferences" group; the Dialog
// and Msg captions below call Caption directly.
QString Text(const char* key) { return Caption("Preferences", key); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Packed colours keep red in the lowest byte, green in the next and blue in the third; the top
// byte is ignored. For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor ToQColor(uint32_t packed) { return QColor(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF); }
// Inverse of ToQColor; alpha is dropped, so the top byte is always 0.
uint32_t FromQColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// A solid swatch with a one-pixel black frame. The rectangle is drawn to width - 1 and height - 1
// so that the frame's right and bottom edges fall inside the pixmap.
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
  // The range is in spin units, so for the gamma row the minimum and maximum are hundredths as
  // well.
  PrefSpinBox(const PreferenceRow& row, QWidget* parent) : QSpinBox(parent), row_(row) {
    setRange(row.minimum, row.maximum);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  }
  // Called after every step taken through stepBy; the dialog uses it to report ArrowPressed, which
  // clamps the value and rewrites the text.
  std::function<void()> onArrow;
  // Exposes the protected line edit so that the dialog can listen to textEdited and rewrite the
  // shown text.
  QLineEdit* editor() const { return lineEdit(); }

  // Integer rows accept an optional sign and digits, and the gamma row accepts digits with at most
  // one point. The range is not checked here, so 250 in a 1 to 100 field passes and is turned into
  // a value later. Text without any digit ("", "-", ".") is Intermediate, so Qt lets the user keep
  // typing instead of refusing the key.
  QValidator::State validate(QString& input, int&) const override {
    static const QRegularExpression kInteger("^[+-]?[0-9]*$");
    static const QRegularExpression kDecimal("^[0-9]*[.]?[0-9]*$");
    if (!(row_.control == PrefControl::GammaSpin ? kDecimal : kInteger).match(input).hasMatch())
      return QValidator::Invalid;
    return input.contains(QRegularExpression("[0-9]")) ? QValidator::Acceptable : QValidator::Intermediate;
  }
  // SpinFromText decides the value of any accepted text, which includes the clamping the class
  // relies on.
  int valueFromText(const QString& text) const override { return SpinFromText(row_, S(text)); }
  QString textFromValue(int value) const override { return Q(SpinText(row_, value)); }
  // A round trip from text to value and back, so that a text left unfinished when editing ends is
  // replaced by the form SpinText gives for its value.
  void fixup(QString& input) const override { input = textFromValue(valueFromText(input)); }
  // The base step runs first, so onArrow sees the stepped value.
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    if (onArrow) onArrow();
  }

 private:
  // Refers into the static PreferenceRows() table, the same rows that rows_ points at, so it
  // outlives the widget.
  const PreferenceRow& row_;
};

// A numeric field: typing and pasting add digits only, while a stored negative
// value is shown and kept.
class DigitsField : public QLineEdit {
 public:
  // The validator lets through a leading minus, so a negative value set through setText stays
  // valid. keyPressEvent still keeps the user from typing one.
  explicit DigitsField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression("^-?[0-9]*$"), this));
  }

 protected:
  // Paste is handled here so that only the clipboard's digits are inserted. Any printable typed
  // text that DigitsOnly would change, such as "-" or a letter, is dropped. Keys with empty or
  // non-printable text, such as Backspace, Delete and the arrows, reach QLineEdit unchanged.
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

// Rows stand 30 pixels apart from y = 10, so row 2 is placed at y = 70.
constexpr int kRowStep = 30;
int RowY(int row) { return 10 + kRowStep * row; }

// The content widget gets the layout's fixed size, so the scroll bars appear once it is larger
// than the area's geometry. The caller gets the scroll area back as the outer widget, to show or
// hide it, and the content through `content`, to place rows on. setWidget gives the area ownership
// of the content.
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

// SettingField is a variant of member pointers. Float members take the value directly; every other
// member goes through SetFieldInteger after a cast that truncates toward zero, so 2.9 stores 2.
void SetNumber(ConversionSettings& s, const SettingField& field, double value) {
  std::visit(
      [&](auto member) {
        using V = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<V, float>) s.*member = static_cast<float>(value);
        else SetFieldInteger(s, field, static_cast<int64_t>(value));
      },
      field);
}

// Mirrors SetNumber: floats are read directly and everything else through FieldInteger, widened to
// double.
double Number(const ConversionSettings& s, const SettingField& field) {
  return std::visit(
      [&](auto member) -> double {
        using V = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<V, float>) return s.*member;
        else return static_cast<double>(FieldInteger(s, field));
      },
      field);
}

std::string UpperAscii(std::string text) {
  // Each char is cast to unsigned char before toupper, so bytes above 127 are never passed as
  // negative values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}


// ---- One binding per control kind: build, fill and store side by side ----

using RowWidgets = PreferencesDialog::RowWidgets;
using Part = PreferencesDialog::Part;
using EventType = PreferencesDialog::EventType;

// What a builder needs: where the row stands, and how its widgets report.
struct RowPlace {
  // Widgets are reported through this dialog's HandlePreferencesEvent.
  PreferencesDialog& dialog;
  // The content widget of the row's area, as found by FindArea.
  QWidget* parent;
  int index;  // into PreferenceRows()
  // Pixel position of the row on its area, from RowY.
  int y;
  template <typename Sender, typename Signal>
  void On(Sender* sender, Signal signal, Part part, EventType type) const {
    // Signal arguments are dropped: the handler receives only the row index, part and event type,
    // and reads the widget's state itself. The dialog is the context object, so the connection
    // ends with the dialog.
    QObject::connect(sender, signal, &dialog, [d = &dialog, i = index, part, type] { d->HandlePreferencesEvent(i, part, type); });
  }
};

void Name(QWidget* w, const PreferenceRow& row, const char* suffix = "") {
  // Names take the form "group/key" plus the suffix (see ObjectName), so each widget of a row can
  // be found by name.
  w->setObjectName(PreferencesDialog::ObjectName(row, suffix));
}

void BuildCombo(const RowPlace& at, RowWidgets& w, int width) {
  w.combo = new QComboBox(at.parent);
  Name(w.combo, *w.row);
  // Controls start at x = 170, right of the 160-pixel caption; every full-width control ends at x
  // = 410.
  w.combo->setGeometry(170, at.y, width, 21);
  // Index changes are reported as Main/Changed. HandlePreferencesEvent acts on them only for
  // switch rows, by re-applying their rule.
  at.On(w.combo, &QComboBox::currentIndexChanged, Part::Main, EventType::Changed);
}

void BuildChooser(const RowPlace& at, RowWidgets& w) {
  w.button = new QPushButton("...", at.parent);
  Name(w.button, *w.row, "#choose");
  // Placed at x = 389 and 22 pixels wide, so it ends at 411 beside a field narrowed to 214 pixels.
  w.button->setGeometry(389, at.y - 1, 22, 22);
  // With autoDefault off, the button does not become the default when it has focus, so Enter keeps
  // going to OK.
  w.button->setAutoDefault(false);
  at.On(w.button, &QPushButton::clicked, Part::Chooser, EventType::Clicked);
}

// 240 pixels wide, so the list ends at x = 410 like the other full-width controls.
void BuildList(const RowPlace& at, RowWidgets& w) { BuildCombo(at, w, 240); }

// Language: one fixed item; stores "en".
void FillLanguage(RowWidgets& w, ConversionSettings&) {
  // Only English is offered, and StoreLanguage writes "en" whatever is selected.
  w.combo->addItem("English");
  w.combo->setCurrentIndex(0);
}
void StoreLanguage(const RowWidgets&, ConversionSettings& s) { s.language = "en"; }

// Drop-down: the item index is the stored code.
void FillDropDown(RowWidgets& w, ConversionSettings& s) {
  for (const char* item : w.row->items) w.combo->addItem(Text(item));
  // The item index is the stored code.
  w.combo->setCurrentIndex(static_cast<int>(FieldInteger(s, RowSetting(*w.row)->field)));  // an unknown code selects nothing
}
void StoreDropDown(const RowWidgets& w, ConversionSettings& s) {
  // Nothing selected means a stored code the list does not know: keep it.
  if (w.combo->currentIndex() >= 0) SetFieldInteger(s, RowSetting(*w.row)->field, w.combo->currentIndex());
}

// Theme list: installed themes; stores the theme's file name.
void FillThemeList(RowWidgets& w, ConversionSettings& s) {
  // Installed themes are collected as file and display names. ThemeListItems gives the order of
  // the items, and each item carries its file name as data.
  std::vector<ThemeChoice> themes;
  for (const auto& [file, display] : InstalledThemes()) themes.push_back({S(file), S(display)});
  const std::vector<ThemeChoice> items = ThemeListItems(std::move(themes));
  for (const ThemeChoice& t : items) w.combo->addItem(Q(t.displayName), Q(t.fileName));
  // With no theme at all a single "None" item carries an empty file name, and StoreThemeList then
  // stores empty text.
  if (items.empty()) w.combo->addItem(Text("None"), QString());
  w.combo->setCurrentIndex(ThemeSelection(items, s.uiTheme));
}
void StoreThemeList(const RowWidgets& w, ConversionSettings& s) {
  // Stores the selected item's data, the theme file name, not the display text.
  SetFieldText(s, RowSetting(*w.row)->field, S(w.combo->currentData().toString()));
}

// Format list: the program's extensions with an icon; stores the extension.
const std::vector<std::string>& FormatKeys(const PreferenceRow& row) {
  // Rows of the "Input" group list input formats; rows of any other group list output formats.
  return std::string(row.group) == "Input" ? InputFormatList() : OutputFormatList();
}
void FillFormatList(RowWidgets& w, ConversionSettings& s) {
  const std::vector<std::string>& list = FormatKeys(*w.row);
  const std::string selected = FieldText(s, RowSetting(*w.row)->field);
  int chosen = 0;
  // At most 128 formats are listed. Each item carries its list index as data, so StoreFormatList
  // and ApplyRule map it back to the format key.
  for (size_t i = 0; i < list.size() && i < 128; ++i) {
    w.combo->addItem(SmallIcon("New"), Q(UpperAscii(list[i])), static_cast<int>(i));
    // A stored key not in the list leaves `chosen` at 0, so the first format is selected.
    if (list[i] == selected) chosen = static_cast<int>(i);
  }
  w.combo->setCurrentIndex(chosen);
}
void StoreFormatList(const RowWidgets& w, ConversionSettings& s) {
  const std::vector<std::string>& list = FormatKeys(*w.row);
  const int at = w.combo->currentData().toInt();
  // Only a selected item whose data is a valid index into the list is stored; otherwise the stored
  // key is kept.
  if (w.combo->currentIndex() >= 0 && at >= 0 && at < static_cast<int>(list.size()))
    SetFieldText(s, RowSetting(*w.row)->field, list[static_cast<size_t>(at)]);
}

// Depth list: "Auto" and the format's depths; stores 0 or the depth.
std::vector<std::string> DepthsOf(const PreferenceRow& row) {
  // The depths come from the output format named by the row's panelKey; an unknown format gives
  // DepthItems an empty text.
  const OutputFormat* format = FindOutputFormat(row.panelKey);
  return DepthItems(format ? format->depths : "");
}
void FillBppList(RowWidgets& w, ConversionSettings& s) {
  const std::vector<std::string> depths = DepthsOf(*w.row);
  // "Auto" is always item 0 and the format's depths follow it. DepthSelection and
  // DepthFromSelection convert between that list and the stored value.
  w.combo->addItem(Text("Auto"));
  for (const std::string& d : depths) w.combo->addItem(Q(d));
  w.combo->setCurrentIndex(DepthSelection(depths, static_cast<int>(FieldInteger(s, RowSetting(*w.row)->field))));
}
void StoreBppList(const RowWidgets& w, ConversionSettings& s) {
  SetFieldInteger(s, RowSetting(*w.row)->field, DepthFromSelection(DepthsOf(*w.row), w.combo->currentIndex()));
}

// Check box.
void BuildCheckBox(const RowPlace& at, RowWidgets& w) {
  w.check = new QCheckBox(at.parent);
  Name(w.check, *w.row);
  w.check->setGeometry(170, at.y, 240, 20);
  // stateChanged is reported as Main/Changed, which re-applies the rule when this check box is a
  // switch.
  at.On(w.check, &QCheckBox::stateChanged, Part::Main, EventType::Changed);
}
void FillCheckBox(RowWidgets& w, ConversionSettings& s) {
  // Any nonzero value checks the box, and StoreCheckBox writes back 1 or 0, so a stored 2 becomes
  // 1 after OK.
  w.check->setChecked(FieldInteger(s, RowSetting(*w.row)->field) != 0);
}
void StoreCheckBox(const RowWidgets& w, ConversionSettings& s) {
  SetFieldInteger(s, RowSetting(*w.row)->field, w.check->isChecked() ? 1 : 0);
}

// Text field, and the picture field with its "..." chooser.
void BuildTextField(const RowPlace& at, RowWidgets& w) {
  // A plain field reports nothing to HandlePreferencesEvent; its edits reach only settingsEdited,
  // through the constructor.
  w.edit = new QLineEdit(at.parent);
  Name(w.edit, *w.row);
  w.edit->setGeometry(170, at.y, 240, 20);
}
void BuildPictureField(const RowPlace& at, RowWidgets& w) {
  BuildTextField(at, w);
  // Narrowed from 240 to 214 pixels, ending at x = 384 and leaving a 5-pixel gap before the
  // chooser at 389.
  w.edit->resize(214, 20);
  BuildChooser(at, w);
}
void FillText(RowWidgets& w, ConversionSettings& s) { w.edit->setText(Q(FieldText(s, RowSetting(*w.row)->field))); }
void StoreText(const RowWidgets& w, ConversionSettings& s) {
  const std::string text = S(w.edit->text());
  // Rows marked `cleaned` pass their text through CleanPreferenceText before it is stored.
  SetFieldText(s, RowSetting(*w.row)->field, w.row->cleaned ? CleanPreferenceText(text) : text);
}

// A digits-only field and its unit drop-down.
void BuildNumberUnit(const RowPlace& at, RowWidgets& w) {
  // A 160-pixel DigitsField, then a 70-pixel unit list at x = 340, both ending at 410. Neither one
  // reports to HandlePreferencesEvent.
  w.edit = new DigitsField(at.parent);
  Name(w.edit, *w.row);
  w.edit->setGeometry(170, at.y, 160, 20);
  w.unit = new QComboBox(at.parent);
  Name(w.unit, *w.row, "#unit");
  w.unit->setGeometry(340, at.y - 1, 70, 21);
}
void FillNumberUnit(RowWidgets& w, ConversionSettings& s) {
  const PreferenceRow& row = *w.row;
  // The number is shown as FieldText gives it, so a stored negative value appears with its minus
  // sign.
  w.edit->setText(Q(FieldText(s, RowSetting(row)->field)));
  for (const char* unit : row.unitItems) w.unit->addItem(Text(unit));
  // A row without a unitKey has no unit setting, so its list simply opens on the first item.
  w.unit->setCurrentIndex(row.unitKey ? static_cast<int>(FieldInteger(s, RowUnitSetting(row)->field)) : 0);
}
void StoreNumberUnit(const RowWidgets& w, ConversionSettings& s) {
  const PreferenceRow& row = *w.row;
  // NumericFieldValue turns the field's text into the stored integer. The unit is stored only when
  // the row has a unit setting and an item is selected.
  SetFieldInteger(s, RowSetting(row)->field, NumericFieldValue(S(w.edit->text())));
  if (row.unitKey && w.unit->currentIndex() >= 0) SetFieldInteger(s, RowUnitSetting(row)->field, w.unit->currentIndex());
}

// The same widgets for a size kept as one text with its unit.
void FillByteSize(RowWidgets& w, ConversionSettings& s) {
  std::string digits;
  int unit = 0;
  // The stored size is one text; ByteSizeParts splits it into its digits and a unit index for the
  // two widgets, and ByteSizeText joins them again on store.
  ByteSizeParts(FieldText(s, RowSetting(*w.row)->field), digits, unit);
  w.edit->setText(Q(digits));
  for (const char* item : w.row->unitItems) w.unit->addItem(Text(item));
  w.unit->setCurrentIndex(unit);
}
void StoreByteSize(const RowWidgets& w, ConversionSettings& s) {
  SetFieldText(s, RowSetting(*w.row)->field, ByteSizeText(S(w.edit->text()), w.unit->currentIndex()));
}

// Slider and spin (the gamma pair in hundredths).
void BuildSliderSpin(const RowPlace& at, RowWidgets& w) {
  const PreferenceRow& row = *w.row;
  w.slider = new QSlider(Qt::Horizontal, at.parent);
  Name(w.slider, row, "#slider");
  w.slider->setGeometry(170, at.y, 170, 20);
  // The slider's ends are the spin's minimum and maximum converted by SliderFromSpin, so both
  // widgets cover the same range.
  w.slider->setRange(SliderFromSpin(row, row.minimum), SliderFromSpin(row, row.maximum));
  auto* spin = new PrefSpinBox(row, at.parent);
  Name(spin, row, "#spin");
  spin->setGeometry(340, at.y, 70, 20);
  // Arrow steps are reported on their own, as ArrowPressed, so SpinChanged clamps the value and
  // rewrites the text at once.
  spin->onArrow = [d = &at.dialog, i = at.index] { d->HandlePreferencesEvent(i, Part::Spin, EventType::ArrowPressed); };
  w.spin = spin;
  at.On(w.slider, &QSlider::valueChanged, Part::Slider, EventType::Changed);
  // textEdited fires only for the user's typing, not for setText, so the text SpinChanged writes
  // back does not come round again as an edit.
  at.On(spin->editor(), &QLineEdit::textEdited, Part::Spin, EventType::Changed);
  // valueChanged also fires while text is typed and on keys and the wheel. It is reported as
  // ValueSet, which only moves the slider.
  at.On(spin, &QSpinBox::valueChanged, Part::Spin, EventType::ValueSet);
}
void FillSliderSpin(RowWidgets& w, ConversionSettings& s) {
  // The setting is converted to spin units (SpinFromSetting) and the slider derived from the spin.
  // The signals fired here are ignored, because Fill sets syncing_.
  const int spin = SpinFromSetting(*w.row, Number(s, RowSetting(*w.row)->field));
  w.spin->setValue(spin);
  w.slider->setValue(SliderFromSpin(*w.row, spin));
}
void StoreSliderSpin(const RowWidgets& w, ConversionSettings& s) {
  // The spin value is divided by the row's scale: with a scale of 100, a spin value of 150 stores
  // 1.5 into a float member.
  SetNumber(s, RowSetting(*w.row)->field, static_cast<double>(w.spin->value()) / w.row->scale);
}

// Colour swatch button and the colour's form beside it.
void BuildColourButton(const RowPlace& at, RowWidgets& w) {
  w.button = new QPushButton(at.parent);
  Name(w.button, *w.row, "#choose");
  w.button->setGeometry(170, at.y - 1, 44, 22);
  // A 34 by 12 icon inside a 44 by 22 button leaves room for the button's frame.
  w.button->setIconSize(QSize(34, 12));
  w.button->setAutoDefault(false);
  at.On(w.button, &QPushButton::clicked, Part::Chooser, EventType::Clicked);
  w.edit = new QLineEdit(at.parent);
  Name(w.edit, *w.row, "#text");
  w.edit->setGeometry(220, at.y, 190, 20);
  // The text is read-only: the chooser is the only way to change it, and StoreColourButton reads
  // the colour back from this text.
  w.edit->setReadOnly(true);
}
void FillColourButton(RowWidgets& w, ConversionSettings& s) {
  const uint32_t colour = ParseHexColor(FieldText(s, RowSetting(*w.row)->field), 0);
  w.button->setIcon(Swatch(colour, 34, 12));
  w.edit->setText(Q(ColourForm(colour)));
}
void StoreColourButton(const RowWidgets& w, ConversionSettings& s) {
  SetFieldText(s, RowSetting(*w.row)->field, NormaliseColourText(S(w.edit->text())));
}

// Font names of a list setting, with a "..." font chooser.
void BuildListWithChooser(const RowPlace& at, RowWidgets& w) {
  BuildCombo(at, w, 214);
  BuildChooser(at, w);
}
void FillFontList(RowWidgets& w, ConversionSettings& s) {
  // This writes into the settings passed in: an empty Fonts list is seeded with the current font
  // before anything is confirmed.
  std::string& fonts = s.fonts;
  if (fonts.empty()) fonts = s.font;
  for (const std::string& name : SplitPreferenceList(fonts)) w.combo->addItem(Q(name));
  // A font that the list lacks is still offered, so that OK keeps it.
  if (w.combo->findText(Q(s.font), Qt::MatchExactly) < 0 && !s.font.empty()) w.combo->addItem(Q(s.font));
  // Matching is exact. If the font is still absent (an empty font name), the first item is
  // selected.
  w.combo->setCurrentIndex(std::max(0, w.combo->findText(Q(s.font), Qt::MatchExactly)));
}
void StoreFontList(const RowWidgets& w, ConversionSettings& s) {
  // Stores the selected name as shown.
  SetFieldText(s, RowSetting(*w.row)->field, S(w.combo->currentText()));
}

// Colours of a list setting, with a "..." colour chooser.
void BuildColourList(const RowPlace& at, RowWidgets& w) {
  BuildListWithChooser(at, w);
  // Items show 16 by 16 swatches.
  w.combo->setIconSize(QSize(16, 16));
}
void FillColourList(RowWidgets& w, ConversionSettings& s) {
  // Items come from the row's list setting, while the selection comes from the row's own setting.
  const std::string list = FieldText(s, RowListSetting(*w.row)->field);
  auto add = [&](const std::string& entry) {
    const uint32_t colour = ParseHexColor(entry, 0);
    // Items carry the packed colour as data, so two spellings of the same colour find the same
    // item.
    w.combo->addItem(Swatch(colour, 16, 16), Q(ColourName(entry)), colour);
  };
  for (const std::string& entry : SplitPreferenceList(list)) add(entry);
  const uint32_t current = ParseHexColor(FieldText(s, RowSetting(*w.row)->field), 0);
  // A colour that the list lacks is still offered, so that OK keeps it.
  if (w.combo->findData(current) < 0) add(ColourForm(current));
  // Selection is by packed value, through findData.
  w.combo->setCurrentIndex(std::max(0, w.combo->findData(current)));
}
void StoreColourList(const RowWidgets& w, ConversionSettings& s) {
  // The colour is stored in ColourForm's form, not as the list entry was written.
  if (w.combo->currentIndex() >= 0) SetFieldText(s, RowSetting(*w.row)->field, ColourForm(w.combo->currentData().toUInt()));
}

// Date and time at minute resolution.
void BuildDateTime(const RowPlace& at, RowWidgets& w) {
  w.date = new QDateTimeEdit(at.parent);
  Name(w.date, *w.row);
  w.date->setGeometry(170, at.y, 240, 20);
  w.date->setTimeSpec(Qt::UTC);  // dates count local-calendar seconds: no zone shifts them
  // Seconds are neither shown nor edited.
  w.date->setDisplayFormat("yyyy/MM/dd HH:mm");
}
void FillDateTime(RowWidgets& w, ConversionSettings& s) {
  // The stored value is a 32-bit count of seconds, brought to minute resolution with DateToMinute
  // both when shown and when stored.
  const int32_t stored = static_cast<int32_t>(FieldInteger(s, RowSetting(*w.row)->field));
  w.date->setDateTime(QDateTime::fromSecsSinceEpoch(DateToMinute(stored), QTimeZone::utc()));
}
void StoreDateTime(const RowWidgets& w, ConversionSettings& s) {
  SetFieldInteger(s, RowSetting(*w.row)->field, DateToMinute(static_cast<int32_t>(w.date->dateTime().toSecsSinceEpoch())));
}

// The three steps of one control kind: build creates and connects the widgets, fill shows a
// setting, and store writes it back into any ConversionSettings.
struct Binding {
  void (*build)(const RowPlace& at, RowWidgets& w);
  void (*fill)(RowWidgets& w, ConversionSettings& s);
  void (*store)(const RowWidgets& w, ConversionSettings& s);
};

// In PrefControl order.
// clang-format off
constexpr Binding kBindings[] = {
  {BuildList,            FillLanguage,     StoreLanguage},      // Language
  {BuildList,            FillDropDown,     StoreDropDown},      // DropDown
  {BuildList,            FillThemeList,    StoreThemeList},     // ThemeList
  {BuildList,            FillFormatList,   StoreFormatList},    // FormatList
  {BuildList,            FillBppList,      StoreBppList},       // BppList
  {BuildCheckBox,        FillCheckBox,     StoreCheckBox},      // CheckBox
  {BuildTextField,       FillText,         StoreText},          // TextField
  {BuildPictureField,    FillText,         StoreText},          // PictureField
  {BuildNumberUnit,      FillNumberUnit,   StoreNumberUnit},    // NumberUnit
  {BuildSliderSpin,      FillSliderSpin,   StoreSliderSpin},    // SliderSpin
  {BuildSliderSpin,      FillSliderSpin,   StoreSliderSpin},    // GammaSpin
  {BuildColourButton,    FillColourButton, StoreColourButton},  // ColourButton
  {BuildListWithChooser, FillFontList,     StoreFontList},      // FontList
  {BuildColourList,      FillColourList,   StoreColourList},    // ColourList
  {BuildDateTime,        FillDateTime,     StoreDateTime},      // DateTime
  {BuildNumberUnit,      FillByteSize,     StoreByteSize},      // ByteSize
};
// clang-format on
static_assert(std::size(kBindings) == static_cast<size_t>(PrefControl::ByteSize) + 1);

// Indexed by the enum's value; the static_assert above holds the table to one entry per control
// kind, up to ByteSize.
const Binding& BindingFor(PrefControl control) { return kBindings[static_cast<size_t>(control)]; }

// The caption, then the widgets of the row's control kind.
void BuildRow(PreferencesDialog& dialog, QWidget* parent, int index, RowWidgets& w) {
  const PreferenceRow& row = *w.row;
  const RowPlace at{dialog, parent, index, RowY(row.row)};
  // The caption stands at x = 10, 160 pixels wide, and 3 pixels below the control's top edge.
  w.caption = new QLabel(Text(row.captionKey), parent);
  Name(w.caption, row, "#caption");
  w.caption->setGeometry(10, at.y + 3, 160, 20);
  BindingFor(row.control).build(at, w);
}

}  // namespace

// Only the widgets the row's kind created. Rules and alwaysHidden use this list to hide, show,
// enable or disable a whole row.
std::vector<QWidget*> PreferencesDialog::RowWidgets::All() const {
  std::vector<QWidget*> all;
  for (QWidget* w : std::initializer_list<QWidget*>{caption, combo, check, edit, slider, spin, unit, button, date})
    if (w) all.push_back(w);
  return all;
}

QString PreferencesDialog::ObjectName(const PreferenceRow& row, const char* suffix) {
  // Rows without a key fall back to their caption key. For example, group "Watermark", key "Font
  // Size" and suffix "#caption" give "Watermark/Font Size#caption".
  return QString("%1/%2%3").arg(row.group, row.key ? row.key : row.captionKey, suffix);
}

// The window has a title and a close box only. Build and Fill run before the edit connections
// exist, so filling emits no settingsEdited. Out-of-range start pages are clamped; 9 with six
// pages opens page 5.
PreferencesDialog::PreferencesDialog(MainWindow* owner, ConversionSettings& settings, int startPage)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      owner_(owner),
      settings_(settings) {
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
  // The controls go first, while the rows their connections reach into still
  // exist: a last signal (a spin box finishing its edit as it loses the focus)
  // then meets a whole dialog, whatever was connected.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void PreferencesDialog::Build() {
  pageList_ = new QTreeWidget(this);
  pageList_->setObjectName("pageList");
  pageList_->setGeometry(10, 10, 120, 295);
  pageList_->setHeaderHidden(true);
  pageList_->setRootIsDecorated(false);
  pageList_->setIndentation(4);
  // One top-level item per page, in page order, so an item's index is its page number.
  for (const char* key : PrefPageCaptionKeys()) new QTreeWidgetItem(pageList_, QStringList(Text(key)));
  connect(pageList_, &QTreeWidget::currentItemChanged, this,
          [this] { HandlePreferencesEvent(kPageList, Part::Main, EventType::Changed); });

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
  // QFontInfo reports the family actually used, so a different family means the requested face is
  // not installed.
  if (QFontInfo(headerFont).family() != headerFont.family()) {
    headerFont = font();  // the dialog's own font when that face is missing
    headerFont.setPointSize(10);
    headerFont.setBold(true);
  }
  header_->setFont(headerFont);

  // Areas have to exist before the rows, since each row is placed on its area's content widget.
  BuildAreas();
  const std::span<const PreferenceRow> table = PreferenceRows();
  // rows_ is sized once, parallel to the table, before any row is built. Row() relies on that
  // parallel indexing, and rows_ is not resized afterwards.
  rows_.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    rows_[i].row = &table[i];
    // BuildAreas created an area for every row's area, page and panel, so the lookup finds one.
    const Area* area = FindArea(table[i].area, table[i].page, table[i].panelKey);
    BuildRow(*this, area->content, static_cast<int>(i), rows_[i]);
  }

  auto button = [&](const char* key, const char* name, int x, int width, int control) {
    auto* b = new QPushButton(Caption("Dialog", key), this);
    b->setObjectName(name);
    b->setGeometry(x, 315, width, 25);
    b->setAutoDefault(false);
    // Each button reports its control constant with Part::Main and EventType::Clicked.
    connect(b, &QPushButton::clicked, this, [this, control] { HandlePreferencesEvent(control, Part::Main, EventType::Clicked); });
    return b;
  };
  button("Defaults", "defaultsButton", 10, 80, kDefaults);
  // As the default button, OK receives Enter; the other buttons have autoDefault off, so they
  // never take that role.
  button("OK", "okButton", 420, 80, kOk)->setDefault(true);  // Enter confirms
  button("Cancel", "cancelButton", 510, 80, kCancel);
}

void PreferencesDialog::BuildAreas() {
  const QRect pageRect(140, 50, 450, 255);
  // Panels sit inside their page's area, 40 pixels down, under the rows placed above them.
  const QRect panelRect(0, 40, 450, 215);
  auto add = [&](PrefArea area, PrefPage page, const char* panelKey, const QString& name) {
    const PrefAreaLayout layout = AreaLayout(area, page);
    const bool isPage = area == PrefArea::Page;
    // Pages are added first, so pages_ already holds the page a panel belongs to when the panel is
    // added.
    QWidget* parent = isPage ? static_cast<QWidget*>(this) : pages_[static_cast<size_t>(page)];
    const QRect geometry = isPage ? pageRect : panelRect;
    QWidget* content = nullptr;
    QWidget* outer = nullptr;
    // Rows are placed on `content`, while visibility is switched on `outer`, which is the scroll
    // area when the layout scrolls.
    if (layout.scrolls) {
      outer = ScrollingPanel(parent, geometry, layout, &content);
    } else {
      outer = content = new QWidget(parent);
      outer->setGeometry(geometry);
    }
    outer->setObjectName(name);
    if (isPage) {
      // Pages start hidden; ShowPage shows one at a time.
      outer->hide();
      pages_.push_back(outer);
    }
    areas_.push_back({area, page, panelKey ? panelKey : "", outer, content});
  };
  for (int p = 0; p < kPrefPageCount; ++p) add(PrefArea::Page, static_cast<PrefPage>(p), nullptr, QString("page%1").arg(p));
  // Every panel a row stands in, once, in table order.
  for (const PreferenceRow& row : PreferenceRows()) {
    // Skips page rows and panels already added, so each panel is created once, in the order its
    // first row appears.
    if (row.area == PrefArea::Page || FindArea(row.area, row.page, row.panelKey)) continue;
    QString name;
    switch (row.area) {
      case PrefArea::InputPanel: name = QString("inputPanel/") + row.panelKey; break;
      case PrefArea::OutputPanel: name = QString("outputPanel/") + row.panelKey; break;
      case PrefArea::FrameDetail: name = "frameDetail"; break;
      case PrefArea::TextPanel: name = "textPanel"; break;
      case PrefArea::PicturePanel: name = "picturePanel"; break;
      case PrefArea::Page: break;
    }
    add(row.area, row.page, row.panelKey, name);
  }
}

const PreferencesDialog::Area* PreferencesDialog::FindArea(PrefArea area, PrefPage page, const char* panelKey) const {
  for (const Area& a : areas_)
    if (a.area == area && a.page == page && a.panelKey == (panelKey ? panelKey : "")) return &a;
  return nullptr;
}

void PreferencesDialog::Fill() {
  // While syncing_ is set, HandlePreferencesEvent drops every row event, so filling cannot re-run
  // rules or move sliders halfway.
  syncing_ = true;
  for (RowWidgets& w : rows_) BindingFor(w.row->control).fill(w, settings_);
  syncing_ = false;
  // Every rule is applied once, after all widgets hold their values, because each rule reads its
  // switch row's widget.
  for (PrefRule rule : {PrefRule::Raw, PrefRule::InputPanel, PrefRule::OutputPanel, PrefRule::Rotation,
                        PrefRule::Resize, PrefRule::Threshold, PrefRule::Frame, PrefRule::TextScale,
                        PrefRule::PictureScale, PrefRule::Watermark, PrefRule::Timestamp})
    ApplyRule(rule);
  // Done after the rules, so that the rules applied here cannot show these rows.
  for (RowWidgets& w : rows_)
    if (w.row->alwaysHidden)
      for (QWidget* widget : w.All()) widget->hide();
}

PreferencesDialog::RowWidgets& PreferencesDialog::Row(const char* group, const char* key) {
  // The row's index is its position in the table, and rows_ runs parallel to the table. The group
  // and key must name a row of the table.
  return rows_[static_cast<size_t>(FindPreferenceRow(group, key) - PreferenceRows().data())];
}

const PreferencesDialog::RowWidgets& PreferencesDialog::Row(const char* group, const char* key) const {
  return rows_[static_cast<size_t>(FindPreferenceRow(group, key) - PreferenceRows().data())];
}

void PreferencesDialog::ShowPage(int page) {
  // An out-of-range page, such as -1 when the list has no current item, is ignored.
  if (page < 0 || page >= kPrefPageCount) return;
  currentPage_ = page;
  header_->setText(Text(PrefPageCaptionKeys()[static_cast<size_t>(page)]));
  for (int p = 0; p < kPrefPageCount; ++p) pages_[static_cast<size_t>(p)]->setVisible(p == page);
  QTreeWidgetItem* item = pageList_->topLevelItem(page);
  if (pageList_->currentItem() != item) {
    // Blocks currentItemChanged so that selecting the item here does not come back through
    // kPageList.
    const QSignalBlocker block(pageList_);
    pageList_->setCurrentItem(item);
  }
}

int PreferencesDialog::SwitchValue(PrefRule rule) const {
  for (const RowWidgets& w : rows_) {
    const PreferenceRow& row = *w.row;
    // The first switch row of the rule decides: a check box gives 0 or 1, and a list gives its
    // item index.
    if (row.rule != rule || row.role != PrefRole::Switch) continue;
    if (w.check) return w.check->isChecked() ? 1 : 0;
    if (w.combo) return w.combo->currentIndex();
  }
  // A rule without a switch row counts as 0.
  return 0;
}

void PreferencesDialog::ApplyRule(PrefRule rule) {
  const int value = SwitchValue(rule);
  // Panel rules show the one panel whose key is the format selected in the switch list, and hide
  // all the others. These switch rows must be lists.
  if (rule == PrefRule::InputPanel || rule == PrefRule::OutputPanel) {
    const bool input = rule == PrefRule::InputPanel;
    const std::vector<std::string>& list = input ? InputFormatList() : OutputFormatList();
    std::string key;
    for (const RowWidgets& w : rows_)
      if (w.row->rule == rule && w.row->role == PrefRole::Switch && w.combo->currentIndex() >= 0) {
        const int at = w.combo->currentData().toInt();
        // The item's data is an index into the format list. If nothing is selected, `key` stays
        // empty and every panel of the kind is hidden.
        if (at >= 0 && at < static_cast<int>(list.size())) key = list[static_cast<size_t>(at)];
      }
    for (const Area& a : areas_)
      if (a.area == (input ? PrefArea::InputPanel : PrefArea::OutputPanel)) a.outer->setVisible(a.panelKey == key);
    return;
  }
  if (rule == PrefRule::Frame) {
    // The frame detail panel follows whether the Member role is active for the switch value.
    FindArea(PrefArea::FrameDetail, PrefPage::Frame, nullptr)->outer->setVisible(RuleMemberActive(rule, PrefRole::Member, value));
    return;
  }
  if (rule == PrefRule::Watermark) {
    // The text panel follows the Member role and the picture panel the SecondMember role, so the
    // switch can show either panel, both, or neither.
    FindArea(PrefArea::TextPanel, PrefPage::Watermark, nullptr)->outer->setVisible(RuleMemberActive(rule, PrefRole::Member, value));
    FindArea(PrefArea::PicturePanel, PrefPage::Watermark, nullptr)
        ->outer->setVisible(RuleMemberActive(rule, PrefRole::SecondMember, value));
    return;
  }
  for (RowWidgets& w : rows_) {
    if (w.row->rule != rule || w.row->role == PrefRole::Switch || w.row->role == PrefRole::None) continue;
    // For the other rules, each member row is either hidden or disabled as a whole, depending on
    // RuleHides.
    const bool active = RuleMemberActive(rule, w.row->role, value);
    for (QWidget* widget : w.All()) {
      if (RuleHides(rule)) widget->setVisible(active);
      else widget->setEnabled(active);
    }
  }
}

void PreferencesDialog::HandlePreferencesEvent(int control, Part part, EventType type) {
  // The control constants are checked before the row range, so they must differ from every row
  // index.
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
  // Row events are dropped while syncing_ is set, and so is any index outside rows_.
  if (control < 0 || control >= static_cast<int>(rows_.size()) || syncing_) return;
  RowWidgets& w = rows_[static_cast<size_t>(control)];
  const PreferenceRow& row = *w.row;
  if (part == Part::Slider) return SliderMoved(w);
  if (part == Part::Spin && type == EventType::ValueSet) {
    // Qt sets the value itself while text is typed and on keys and the wheel:
    // the slider follows, the text is left to SpinChanged.
    const QSignalBlocker block(w.slider);
    // The slider is blocked so that SliderMoved does not set the spin again from a slider position
    // that may be rounded.
    w.slider->setValue(SliderFromSpin(row, w.spin->value()));
    return;
  }
  // Both typing (Changed) and arrow steps (ArrowPressed) reach SpinChanged.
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
  // Only switch rows cause further work: a changed switch re-applies its rule.
  if (row.role == PrefRole::Switch) ApplyRule(row.rule);
}

void PreferencesDialog::SliderMoved(RowWidgets& w) {
  if (syncing_) return;
  syncing_ = true;
  // With syncing_ set, the spin's valueChanged that this call fires is ignored, so the spin cannot
  // move the slider back.
  w.spin->setValue(SpinFromSlider(*w.row, w.slider->value()));
  syncing_ = false;
}

void PreferencesDialog::SpinChanged(RowWidgets& w, EventType type) {
  if (syncing_) return;
  const PreferenceRow& row = *w.row;
  auto* spin = static_cast<PrefSpinBox*>(w.spin);
  syncing_ = true;
  // Changed comes from typing: Qt has already given the spin the value of a readable text, so the
  // value is only read here.
  int value = spin->value();
  if (type == EventType::Changed) {
    const QString text = spin->editor()->text();
    // Qt itself gives the spin the value of a readable text; a partial one
    // ("", "-") keeps its text while the slider already follows. An integer
    // beyond the range is written back at once; a gamma text is written back
    // when editing ends, so that "1." can still become "1.5".
    value = SpinFromText(row, S(text));
    // If SpinFromText clamps a typed 250 in a 1 to 100 field to 100, NumericFieldValue still reads
    // 250 from the text, so the text is rewritten to "100". Texts without a digit, and gamma
    // texts, are left alone.
    if (row.control != PrefControl::GammaSpin && text.contains(QRegularExpression("[0-9]")) &&
        NumericFieldValue(S(text)) != value)
      spin->editor()->setText(spin->textFromValue(value));
  } else {
    // Arrow steps are clamped, and both the value and the text are written back.
    value = ClampSpin(row, value);
    spin->setValue(value);
    spin->editor()->setText(spin->textFromValue(value));
  }
  // Both paths end with the slider following the value, while syncing_ stops the slider from
  // echoing back.
  w.slider->setValue(SliderFromSpin(row, value));
  syncing_ = false;
}

void PreferencesDialog::ColourButtonChooser(RowWidgets& w) {
  const uint32_t current = ParseHexColor(S(w.edit->text()), 0);
  QColor chosen;
  // A cancelled or invalid choice changes nothing.
  if (!ChooseColour(this, QString(), ToQColor(current), chosen) || !chosen.isValid()) return;
  const uint32_t picked = FromQColor(chosen);
  // Picking the same colour leaves the text untouched, so no settingsEdited is emitted.
  if (picked == current) return;
  w.button->setIcon(Swatch(picked, 34, 12));
  // Only the widgets change here; the setting itself is written by StoreColourButton on OK.
  w.edit->setText(Q(ColourForm(picked)));
}

void PreferencesDialog::ColourListChooser(RowWidgets& w) {
  // With nothing selected, the chooser opens on colour 0.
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
  const int at = w.combo->findData(picked);
  // The picked colour is selected whether it was new or already in the list.
  if (at >= 0) w.combo->setCurrentIndex(at);
}

void PreferencesDialog::FontChooser(RowWidgets& w) {
  // The font chooser also reads and sets the watermark's Font Size field and Font Style list, so
  // those two rows must exist.
  RowWidgets* size = &Row("Watermark", "Font Size");
  RowWidgets* style = &Row("Watermark", "Font Style");
  const QString stored = w.combo->currentText();
  // The chooser lists installed families only: it opens on the one the stored
  // name stands for (Arial: Liberation Sans), and that one given back keeps
  // the stored name.
  const QString resolved = QFontInfo(QFont(stored)).family();
  QFont initial(resolved);
  const int points = NumericFieldValue(S(size->edit->text()));
  // A size of 0 or less, or an empty field, leaves the font's own size.
  if (points > 0) initial.setPointSize(points);
  QFont chosen;
  if (!ChooseFont(this, QString(), initial, chosen)) return;
  // Any family other than the resolved one is mapped through FontFamilyForSetting; an empty result
  // means the choice is dropped.
  const std::string name = chosen.family() == resolved ? S(stored) : FontFamilyForSetting(S(chosen.family()));
  if (name.empty()) return;
  if (!FontListHolds(settings_.fonts, name)) {
    // Like the colour lists, Fonts keeps the new name even if the dialog is cancelled.
    settings_.fonts = AppendPreferenceList(settings_.fonts, name);
    if (w.combo->findText(Q(name), Qt::MatchExactly) < 0) w.combo->addItem(Q(name));
  }
  w.combo->setCurrentIndex(w.combo->findText(Q(name), Qt::MatchExactly));
  // Qt gives pointSize() as -1 for a font set in pixels, so a font without a point size leaves the
  // size field unchanged.
  if (chosen.pointSize() > 0) size->edit->setText(QString::number(chosen.pointSize()));
  // A negative item means the weight and italic combination has no entry in the style list, which
  // is then left alone.
  const int item = FontStyleItem(FontStyleValue(chosen.weight(), chosen.italic()));
  if (item >= 0) style->combo->setCurrentIndex(item);
}

void PreferencesDialog::PictureChooser(RowWidgets& w) {
  const QString all = Caption("Dialog", "All Supported Files");
  // The first filter gathers every picture extension of the three filters after it.
  const QString filter = all + " (*.jpg *.jpeg *.jpe *.jif *.png *.bmp *.rle *.dib);;" +
                         "JPEG File (*.jpg *.jpeg *.jpe *.jif);;Portable Network Graphics (*.png);;" +
                         "Windows or OS/2 Bitmap (*.bmp *.rle *.dib);;" + Caption("Dialog", "All Files") + " (*)";
  const QString path =
      ChoosePicture(this, Caption("Dialog", "Select Watermark Image"), w.edit->text().trimmed(), filter);
  // An empty result, as from a cancelled chooser, leaves the field unchanged.
  if (!path.isEmpty()) w.edit->setText(path);
}

// Compares the dialog's widgets with settings_, so it has to run before WriteBack overwrites them.
InterfaceChange PreferencesDialog::CompareInterface() const {
  const RowWidgets& theme = Row("Interface", "UI Theme");
  const RowWidgets& size = Row("Interface", "UI Size");
  InterfaceChange change = InterfaceChange::None;
  // A size list with nothing selected is ignored.
  if (size.combo->currentIndex() >= 0 && size.combo->currentIndex() != settings_.uiSize) change = InterfaceChange::IconSize;
  // A theme change overrides a size change: when both differ, the result is Theme.
  if (S(theme.combo->currentData().toString()) != settings_.uiTheme) change = InterfaceChange::Theme;
  return change;
}

ConversionSettings PreferencesDialog::EditedSettings() const {
  // settings_ stays untouched; the copy already includes any list entries that the choosers
  // appended.
  ConversionSettings edited = settings_;
  WriteBack(edited);
  return edited;
}

void PreferencesDialog::WriteBack(ConversionSettings& s) const {
  for (const RowWidgets& w : rows_)
    if (RowSetting(*w.row)) BindingFor(w.row->control).store(w, s);
  // Derived after all rows are stored, so it follows the edited brightness, contrast, gamma and
  // invert values.
  s.doImageColorCorrection =
      NeedsColorCorrection(s.imageBrightness, s.imageContrast, s.imageGamma, s.imageInvert != 0) ? 1 : 0;
}

void PreferencesDialog::Confirm() {
  const InterfaceChange change = CompareInterface();
  WriteBack(settings_);
  Apply(change);
}

void PreferencesDialog::Defaults() {
  // Declining the question leaves both the dialog and the settings untouched.
  if (!AskYesNo(this, Caption("Msg", "Reset to Defaults"), Caption("Msg", "Ask reset to defaults"))) return;
  // The interface is compared as the widgets show it now, not as it was stored, before the reset
  // replaces settings_.
  const std::string theme = S(Row("Interface", "UI Theme").combo->currentData().toString());
  const int size = Row("Interface", "UI Size").combo->currentIndex();
  ResetSettings(settings_, false);
  InterfaceChange change = InterfaceChange::None;
  if (size != settings_.uiSize) change = InterfaceChange::IconSize;
  if (theme != settings_.uiTheme) change = InterfaceChange::Theme;
  // Like OK, Defaults saves the settings and closes the dialog as accepted.
  Apply(change);
}

void PreferencesDialog::Apply(InterfaceChange change) {
  // The change is kept in lastChange_ after the dialog closes.
  lastChange_ = change;
  SaveConfiguration(settings_, ConfigFilePath());
  if (owner_) owner_->ApplyInterfaceChanges(change);  // the dialog's controls still exist here
  // accept() runs after the owner has handled the change; then the main window gets the focus
  // back.
  accept();
  if (owner_) owner_->activateWindow();
}

void PreferencesDialog::CloseWithoutWriting() {
  // Nothing is written here, although list entries added by the choosers stay in settings_.
  QDialog::reject();
  if (owner_) owner_->activateWindow();
}

void PreferencesDialog::closeEvent(QCloseEvent* event) {
  // Only the close box arrives here: OK, Defaults and Cancel close through done().
  if (isVisible()) HandlePreferencesEvent(kCloseRequest, Part::Main, EventType::Clicked);
  event->accept();
}

void PreferencesDialog::keyPressEvent(QKeyEvent* event) {
  // Plain Escape takes the same path as Cancel.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    HandlePreferencesEvent(kEscape, Part::Main, EventType::Clicked);
    return;
  }
  QDialog::keyPressEvent(event);  // Enter presses OK, the default button
}

}  // namespace gui
