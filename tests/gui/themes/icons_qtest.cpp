// The icon sets: built-in pictures, the theme scan, and loading a theme's
// pictures over them, with real ZIP packages in a private theme folder.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gui/themes/icons.h"
#include "gui/themes/theme_package.h"
#include "qtest_support.h"
#include "settings/settings.h"
#include "support/zip_writer.h"

using namespace gui;
using testing_support::MakeZip;
using testing_support::ZipEntry;

namespace {

const char* const kSmallNames[] = {"New",  "Add",   "OutFolder", "OutFormat", "FavFolder", "Exit",    "Convert", "Preview",
                                   "CustomConverter", "Preferences", "Help", "Email", "Web", "Updates", "About"};

// A PNG of one colour, `side` pixels square, as a theme would hold it.
std::string Png(QColor colour, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

QImage Picture(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }
QImage Picture(const QIcon& icon) { return Picture(icon.pixmap(icon.availableSizes().value(0))); }

// The colour in the middle of a picture: theme pictures here are of one colour.
QColor Middle(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Every picture of the three sets, to compare the sets before and after a load.
struct Snapshot {
  std::vector<QImage> pictures;
  bool operator==(const Snapshot& other) const { return pictures == other.pictures; }
};

Snapshot Take() {
  Snapshot s;
  for (const char* name : kSmallNames) {
    s.pictures.push_back(Picture(SmallIcon(name)));
    s.pictures.push_back(Picture(ToolbarIcon(name)));
  }
  s.pictures.push_back(Picture(LargeButtonPicture("Convert")));
  return s;
}

std::string Cfg(const std::string& body) { return "[Theme]\r\nName=Test\r\n" + body; }

}  // namespace

class IconsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  void WritePackage(const QString& key, const std::string& bytes) {
    std::ofstream(dir_.filePath(key + ".zip").toStdString(), std::ios::binary) << bytes;
  }
  void Use(const QString& key, int uiSize) {
    GlobalSettings().uiTheme = key.toStdString();
    GlobalSettings().uiSize = uiSize;
  }

 private slots:
  void cleanupTestCase() {
    SetThemeFolder("");
    ResetSettings(GlobalSettings(), false);
    LoadBuiltInIcons();
  }

  void init() {
    ResetSettings(GlobalSettings(), false);
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
    SetThemeFolder(dir_.path().toStdString());
    LoadBuiltInIcons();
    ScanThemes();
  }

  void builtInSetsAreComplete() {
    for (const char* name : kSmallNames) {
      QCOMPARE(SmallIcon(name).availableSizes().value(0), QSize(16, 16));
      QCOMPARE(Picture(SmallIcon(name)).size(), QSize(16, 16));
    }
    QCOMPARE(LargeButtonPicture("Convert").size(), QSize(64, 64));
    QCOMPARE(AboutBanner().size(), QSize(360, 40));
    // The toolbar shows the same pictures at the chosen size.
    GlobalSettings().uiSize = 3;
    QCOMPARE(Picture(ToolbarIcon("Help")).size(), QSize(48, 48));
    GlobalSettings().uiSize = 7;  // unknown codes count as 16
    QCOMPARE(Picture(ToolbarIcon("Help")), Picture(SmallIcon("Help")));
  }

  // Add=plus with plus_16.png and plus_32.png: menus take the 16, the toolbar
  // at UI Size 2 the 32; a value naming a .png is used as it is at every size.
  void baseNamesTakeTheIconSize() {
    WritePackage("t", MakeZip({{"theme.cfg", Cfg("[Buttons]\r\nConvert=go.png\r\n[Icons]\r\nAdd=plus\r\nHelp=help.png\r\n")},
                               {"plus_16.png", Png(Qt::red, 16)},
                               {"plus_32.png", Png(Qt::blue, 32)},
                               {"help.png", Png(Qt::yellow, 24)},
                               {"go.png", Png(Qt::green, 64)},
                               {"go_16.png", Png(Qt::black, 16)}}));
    Use("t", 2);
    ScanThemes();
    const QImage builtInNew = Picture(SmallIcon("New"));
    LoadThemeIcons(true, true, true);
    QCOMPARE(Middle(Picture(SmallIcon("Add"))), QColor(Qt::red));
    QCOMPARE(Picture(ToolbarIcon("Add")).size(), QSize(32, 32));
    QCOMPARE(Middle(Picture(ToolbarIcon("Add"))), QColor(Qt::blue));
    QCOMPARE(Middle(Picture(SmallIcon("Help"))), QColor(Qt::yellow));
    QCOMPARE(Middle(Picture(ToolbarIcon("Help"))), QColor(Qt::yellow));
    QCOMPARE(Middle(Picture(LargeButtonPicture("Convert"))), QColor(Qt::green));
    QCOMPARE(Picture(SmallIcon("New")), builtInNew);

    // A change of size alone reloads the toolbar from the same package.
    GlobalSettings().uiSize = 0;
    LoadThemeIcons(false, false, true);
    QCOMPARE(Middle(Picture(ToolbarIcon("Add"))), QColor(Qt::red));
    QCOMPARE(Picture(ToolbarIcon("Add")).size(), QSize(16, 16));
  }

  // Which pictures a theme.cfg replaces, read as the loader reads it.
  void configReadingCases() {
    const struct {
      const char* what;
      std::string cfg;
      bool addReplaced;
      bool convertReplaced;
    } cases[] = {
        {"keys match lines that begin with them; the first wins",
         Cfg("[Icons]\r\nAddition=plus\r\nAdd=none\r\n[Buttons]\r\nConvertButton=plus.png\r\n"), true, true},
        {"section and key in any letter case", Cfg("[ICONS]\r\nadd=plus\r\n[buttons]\r\nCONVERT=plus.png\r\n"), true,
         true},
        {"missing sections", Cfg("[Other]\r\nAdd=plus\r\nConvert=plus.png\r\n"), false, false},
        {"a key in the other section", Cfg("[Buttons]\r\nAdd=plus\r\n[Icons]\r\nNew=\r\n"), false, false},
        {"a picture the package lacks", Cfg("[Icons]\r\nAdd=minus\r\n[Buttons]\r\nConvert=minus.png\r\n"), false,
         false},
        {"lines without CR LF", "[Theme]\nName=T\n[Icons]\nAdd=plus\n[Buttons]\nConvert=plus.png\n", false, false},
    };
    for (const auto& c : cases) {
      Use("t", 0);
      LoadBuiltInIcons();
      const Snapshot before = Take();
      WritePackage("t", MakeZip({{"theme.cfg", c.cfg}, {"plus_16.png", Png(Qt::red, 16)},
                                 {"plus.png", Png(Qt::red, 64)}}));
      LoadThemeIcons(true, true, true);
      QVERIFY2((Middle(Picture(SmallIcon("Add"))) == QColor(Qt::red)) == c.addReplaced, c.what);
      QVERIFY2((Middle(Picture(LargeButtonPicture("Convert"))) == QColor(Qt::red)) == c.convertReplaced, c.what);
      if (!c.addReplaced && !c.convertReplaced) QVERIFY2(Take() == before, c.what);
    }
  }

  void scanListsPackagesInKeyOrder() {
    WritePackage("beta", MakeZip({{"theme.cfg", "[Theme]\r\nName=Second\r\n"}}));
    WritePackage("Alpha", MakeZip({{"theme.cfg", "\xEF\xBB\xBF[theme]\r\nNAME = Caf\xC3\xA9\r\n"}}));
    WritePackage("gamma", MakeZip({{"readme.txt", "no theme.cfg here"}}));
    WritePackage("delta", "");                     // empty file: keeps its key as name
    WritePackage("epsilon", "not a zip archive");  // unreadable: keeps its key as name
    WritePackage("zeta", MakeZip({{"theme.cfg", "[Theme]\r\nAuthor=me\r\n"}}));
    QDir(dir_.path()).mkdir("folder.zip");
    std::ofstream(dir_.filePath("notes.txt").toStdString()) << "x";
    std::ofstream(dir_.filePath("upper.ZIP").toStdString()) << "x";
    ScanThemes();
    const std::vector<std::pair<QString, QString>> expected = {
        {"Alpha", QString::fromUtf8("Caf\xC3\xA9")}, {"beta", "Second"}, {"delta", "delta"},
        {"epsilon", "epsilon"}, {"gamma", ""}, {"zeta", ""}};
    QCOMPARE(InstalledThemes(), expected);

    SetThemeFolder((dir_.path() + "/missing").toStdString());
    ScanThemes();
    QVERIFY(InstalledThemes().empty());
  }

  // UI Theme naming a deleted package falls back to the theme listed last.
  void missingThemeFallsBackToTheLastListed() {
    WritePackage("zulu", MakeZip({{"theme.cfg", Cfg("[Icons]\r\nAdd=plus\r\n")}, {"plus_16.png", Png(Qt::blue, 16)}}));
    WritePackage("alpha", MakeZip({{"theme.cfg", Cfg("[Icons]\r\nAdd=plus\r\n")}, {"plus_16.png", Png(Qt::red, 16)}}));
    ScanThemes();
    Use("gone", 0);
    LoadThemeIcons(true, true, true);
    QCOMPARE(GlobalSettings().uiTheme, std::string("zulu"));
    QCOMPARE(Middle(Picture(SmallIcon("Add"))), QColor(Qt::blue));

    // A key that would reach outside the theme folder counts as missing.
    WritePackage("../outside", MakeZip({{"theme.cfg", Cfg("[Icons]\r\nAdd=plus\r\n")}, {"plus_16.png", Png(Qt::red, 16)}}));
    Use("../outside", 0);
    LoadThemeIcons(true, true, true);
    QCOMPARE(GlobalSettings().uiTheme, std::string("zulu"));
    QCOMPARE(Middle(Picture(SmallIcon("Add"))), QColor(Qt::blue));
  }

  // Pictures are never reset: what the second theme lacks keeps the first's.
  void switchingThemesKeepsWhatTheNewThemeLacks() {
    WritePackage("one", MakeZip({{"theme.cfg", Cfg("[Icons]\r\nAdd=a\r\nNew=n\r\n")},
                                 {"a_16.png", Png(Qt::red, 16)},
                                 {"n_16.png", Png(Qt::red, 16)}}));
    WritePackage("two", MakeZip({{"theme.cfg", Cfg("[Icons]\r\nNew=n\r\n")}, {"n_16.png", Png(Qt::blue, 16)}}));
    ScanThemes();
    Use("one", 0);
    LoadThemeIcons(true, true, true);
    Use("two", 0);
    LoadThemeIcons(true, true, true);
    QCOMPARE(Middle(Picture(SmallIcon("Add"))), QColor(Qt::red));
    QCOMPARE(Middle(Picture(SmallIcon("New"))), QColor(Qt::blue));
  }

  // Damage to the archive refuses all of it; a picture that does not decode
  // leaves only that picture as it was.
  void hostilePackagesLeaveTheIconsAsTheyAre() {
    const std::string cfg = Cfg("[Icons]\r\nAdd=a\r\nNew=n\r\n[Buttons]\r\nConvert=c.png\r\n");
    const std::string sound = MakeZip({{"theme.cfg", cfg}, {"a_16.png", Png(Qt::red, 16)}});
    std::string garbagePng = Png(Qt::red, 16);
    garbagePng.replace(40, 30, std::string(30, '\xFF'));
    std::string cutPng = Png(Qt::red, 16);
    cutPng.resize(cutPng.size() / 2);
    const struct {
      const char* what;
      std::string package;
    } cases[] = {
        {"an entry that unpacks beyond the bound",
         MakeZip({{"theme.cfg", cfg}, {"a_16.png", Png(Qt::red, 16)}, {"n_16.png", std::string(kThemeEntryMaxBytes + 1, '\0')}})},
        {"an archive cut short", sound.substr(0, sound.size() - 30)},
        {"pictures that are no PNG, garbled or cut short",
         MakeZip({{"theme.cfg", cfg}, {"a_16.png", "GIF89a not a png"}, {"n_16.png", garbagePng}, {"c.png", cutPng}})},
        {"a picture too large to be an icon", MakeZip({{"theme.cfg", cfg}, {"a_16.png", Png(Qt::red, 2048)}})},
        {"theme.cfg beyond the bound",
         MakeZip({{"theme.cfg", cfg + std::string(kThemeEntryMaxBytes, ' ')}, {"a_16.png", Png(Qt::red, 16)}})},
    };
    for (const auto& c : cases) {
      Use("bad", 0);
      LoadBuiltInIcons();
      const Snapshot before = Take();
      WritePackage("bad", c.package);
      ScanThemes();
      LoadThemeIcons(true, true, true);
      QVERIFY2(Take() == before, c.what);
    }
    // The sound package does change them: the cases above fail for their damage.
    WritePackage("bad", sound);
    LoadThemeIcons(true, true, true);
    QCOMPARE(Middle(Picture(SmallIcon("Add"))), QColor(Qt::red));
  }

  // The package the build ships is complete at every size.
  void shippedThemeSuppliesEveryPicture() {
    SetThemeFolder(VELMORA_BUILD_GFX);
    ScanThemes();
    const auto themes = InstalledThemes();
    QVERIFY(std::find(themes.begin(), themes.end(), std::make_pair(QString("handdrawn"), QString("Hand-drawn"))) !=
            themes.end());
    for (int uiSize = 0; uiSize <= 4; ++uiSize) {
      LoadBuiltInIcons();
      const Snapshot builtIn = Take();
      Use("handdrawn", uiSize);
      LoadThemeIcons(true, true, true);
      const Snapshot themed = Take();
      QCOMPARE(themed.pictures.size(), builtIn.pictures.size());
      for (size_t i = 0; i < themed.pictures.size(); ++i)
        QVERIFY2(themed.pictures[i] != builtIn.pictures[i], qPrintable(QString("picture %1 at size %2").arg(i).arg(uiSize)));
      QCOMPARE(Picture(ToolbarIcon("Web")).size(), QSize(ToolbarIconPixels(uiSize), ToolbarIconPixels(uiSize)));
    }
  }
};

VELMORA_GUI_SUITE(IconsTest, "icons")
#include "icons_qtest.moc"
