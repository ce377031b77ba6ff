#include "gui/themes/icons.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "gui/themes/theme_config.h"
#include "gui/themes/theme_package.h"
#include "platform/platform.h"
#include "settings/ini.h"
#include "settings/settings.h"

namespace gui {
namespace {

// Icon names and the built-in picture of each, as resources of this library.
struct BuiltInPicture {
  const char* name;
  const char* resource;
};

constexpr BuiltInPicture kLargeButtons[] = {
    {"Convert", ":/icons/convert_64.png"},
};

constexpr BuiltInPicture kSmallIcons[] = {
    {"New", ":/icons/new.png"},
    {"Add", ":/icons/add.png"},
    {"OutFolder", ":/icons/outfolder.png"},
    {"OutFormat", ":/icons/outformat.png"},
    {"FavFolder", ":/icons/favfolder.png"},
    {"Exit", ":/icons/exit.png"},
    {"Convert", ":/icons/convert.png"},
    {"Preview", ":/icons/preview.png"},
    {"CustomConverter", ":/icons/customconverter.png"},
    {"Preferences", ":/icons/preferences.png"},
    {"Help", ":/icons/help.png"},
    {"Email", ":/icons/email.png"},
    {"Web", ":/icons/web.png"},
    {"Updates", ":/icons/updates.png"},
    {"About", ":/icons/about.png"},
};

constexpr const char* kBannerResource = ":/icons/banner.png";
constexpr int kSmallIconPixels = 16;
constexpr int kUiSizePixels[] = {16, 24, 32, 48, 64};

// A theme picture larger than this on either side is refused before it is
// decoded: the largest place a picture is shown is the 100-pixel button.
constexpr int kMaxPictureSide = 512;

using IconSet = std::map<QString, QPixmap>;

struct IconState {
  IconSet largeButtons;
  IconSet smallIcons;
  IconSet toolbarIcons;
  QPixmap banner;
  std::vector<std::pair<QString, QString>> themes;
  std::string folderOverride;
};

IconState& State() {
  static IconState state;
  return state;
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Decodes a theme's picture: a PNG signature, a header with a sane size, then
// the pixels. False for anything else; nothing is read past a refusal.
bool DecodePicture(const std::string& bytes, QPixmap& picture) {
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) return false;
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
    return false;
  QImage image;
  if (!reader.read(&image) || image.isNull() || image.size() != size) return false;
  picture = QPixmap::fromImage(image);
  return !picture.isNull();
}

void FillBuiltIn(IconSet& set, const BuiltInPicture* pictures, size_t count) {
  for (size_t i = 0; i < count; ++i) set[pictures[i].name] = QPixmap(pictures[i].resource);
}

// Replaces each picture of `set` that the theme names in `section` and
// supplies at `pixels`, and that decodes.
void LoadSetFromTheme(IconSet& set, const ThemePackage& package, const std::string& cfg, const char* section,
                      int pixels) {
  for (auto& [name, picture] : set) {
    const std::string value = ThemeConfigValue(cfg, section, name.toStdString());
    if (value.empty()) continue;
    const std::string* bytes = ThemePackageEntry(package, ThemePictureFile(value, pixels));
    QPixmap decoded;
    if (bytes != nullptr && DecodePicture(*bytes, decoded)) picture = decoded;
  }
}

// A key names a package inside the theme folder and nothing outside it.
bool IsPlainKey(const std::string& key) {
  return !key.empty() && key.find('/') == std::string::npos && key != "." && key != "..";
}

QPixmap Lookup(const IconSet& set, const QString& name) {
  const auto it = set.find(name);
  return it == set.end() ? QPixmap() : it->second;
}

}  // namespace

}  // namespace gui

// Outside any namespace, as Qt's resource set-up requires.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace gui {

void LoadBuiltInIcons() {
  InitIconResources();
  IconState& state = State();
  FillBuiltIn(state.largeButtons, kLargeButtons, std::size(kLargeButtons));
  FillBuiltIn(state.smallIcons, kSmallIcons, std::size(kSmallIcons));
  // The toolbar starts with the same pictures as separate copies.
  FillBuiltIn(state.toolbarIcons, kSmallIcons, std::size(kSmallIcons));
  state.banner = QPixmap(kBannerResource);
}

std::string ThemeFolder() {
  const IconState& state = State();
  if (!state.folderOverride.empty()) return state.folderOverride;
  const std::string beside = platform::ProgramFolder() + "gfx/";
  if (platform::IsFolder(beside)) return beside;
  return platform::ProgramFolder() + "../share/velmora/gfx/";
}

void SetThemeFolder(const std::string& folder) {
  std::string& target = State().folderOverride;
  target = folder;
  if (!target.empty() && target.back() != '/') target += '/';
}

void ScanThemes() {
  IconState& state = State();
  state.themes.clear();
  const std::string folder = ThemeFolder();
  const QDir dir(FromUtf8(folder));
  if (!dir.exists()) return;
  const QStringList files =
      dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::CaseSensitive | QDir::Hidden, QDir::NoSort);
  for (const QString& file : files) {
    const QString key = file.chopped(4);
    // Only theme.cfg is read here: a package's pictures are unpacked, and the
    // package checked whole, when it is used.
    std::string cfg;
    const QString name =
        ReadThemePackageEntryFile(folder + file.toStdString(), "theme.cfg", cfg) ? FromUtf8(ThemeDisplayName(cfg)) : key;
    state.themes.emplace_back(key, name);
  }
  // Sorted, so that "the theme listed last" does not depend on the file system.
  std::sort(state.themes.begin(), state.themes.end(), [](const auto& a, const auto& b) {
    const int folded = a.first.compare(b.first, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.first < b.first;
  });
}

void LoadThemeIcons(bool largeButtons, bool smallIcons, bool toolbarIcons) {
  IconState& state = State();
  ConversionSettings& settings = GlobalSettings();
  const std::string folder = ThemeFolder();
  std::string archive = folder + settings.uiTheme + ".zip";
  if ((!IsPlainKey(settings.uiTheme) || platform::FileSize(archive) == platform::kSizeMissing) &&
      !state.themes.empty()) {
    settings.uiTheme = state.themes.back().first.toStdString();
    archive = folder + settings.uiTheme + ".zip";
  }
  ThemePackage package;
  if (!IsPlainKey(settings.uiTheme) || !ReadThemePackageFile(archive, package)) return;
  const std::string* cfgBytes = ThemePackageEntry(package, "theme.cfg");
  const std::string cfg = cfgBytes ? DecodeIniText(*cfgBytes) : std::string();

  if (largeButtons) LoadSetFromTheme(state.largeButtons, package, cfg, "Buttons", kSmallIconPixels);
  if (smallIcons) LoadSetFromTheme(state.smallIcons, package, cfg, "Icons", kSmallIconPixels);
  if (toolbarIcons) LoadSetFromTheme(state.toolbarIcons, package, cfg, "Icons", ToolbarIconPixels(settings.uiSize));
}

std::vector<std::pair<QString, QString>> InstalledThemes() { return State().themes; }

int ToolbarIconPixels(int uiSize) {
  return uiSize >= 0 && uiSize < static_cast<int>(std::size(kUiSizePixels)) ? kUiSizePixels[uiSize] : 16;
}

QIcon SmallIcon(const QString& name) { return QIcon(Lookup(State().smallIcons, name)); }

QIcon ToolbarIcon(const QString& name) {
  QPixmap picture = Lookup(State().toolbarIcons, name);
  const int pixels = ToolbarIconPixels(GlobalSettings().uiSize);
  // QIcon only ever scales down; a 16-pixel picture on a 32-pixel toolbar is
  // scaled up here so that it fills its button.
  if (!picture.isNull() && picture.size() != QSize(pixels, pixels))
    picture = picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return QIcon(picture);
}

QPixmap LargeButtonPicture(const QString& name) { return Lookup(State().largeButtons, name); }

QPixmap AboutBanner() { return State().banner; }

}  // namespace gui
