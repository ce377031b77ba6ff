// The program as `cmake --install` lays it out: every file where the system and
// the loader look for it, a desktop entry the desktop accepts, and an installed
// binary that converts with overlays using only what was installed.
#include <sys/stat.h>

#include <regex>

#include "support/process.h"

using namespace testing_support;

namespace {

const std::vector<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    Process install({VELMORA_CMAKE, "--install", VELMORA_BUILD_DIR, "--prefix", prefix_->path()});
    ASSERT_TRUE(install.Wait(120));
    ASSERT_EQ(install.exitCode(), 0) << install.output() << install.errors();
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  static std::string Installed(const std::string& relative) { return *prefix_ / relative; }

  static TempDir* prefix_;
};
TempDir* InstallTree::prefix_ = nullptr;

TEST_F(InstallTree, EveryFileLandsWhereItIsLookedFor) {
  const std::vector<std::string> files = {
      "bin/velmora",
      "lib/velmora/velmora-overlay.so",
      "share/velmora/docs/manual.html",
      "share/applications/velmora.desktop",
      "share/icons/hicolor/scalable/apps/velmora.svg",
      "share/mime/packages/velmora.xml",
      "share/man/man1/velmora.1.gz",
      "share/bash-completion/completions/velmora",
  };
  for (const std::string& file : files) {
    EXPECT_TRUE(fs::is_regular_file(Installed(file)) && fs::file_size(Installed(file)) > 0) << file;
  }
  // The window module, when this build has the window.
  if (fs::exists(fs::path(VELMORA_BINARY).parent_path() / "velmora-gui.so")) {
    EXPECT_TRUE(fs::is_regular_file(Installed("lib/velmora/velmora-gui.so")));
  }
  EXPECT_NE(fs::status(Installed("bin/velmora")).permissions() & fs::perms::others_exec, fs::perms::none);

  // Each theme package of the source tree is installed where the window looks.
  const fs::path themes = fs::path(VELMORA_SOURCE_DIR) / "gfx";
  std::error_code noThemes;
  for (const auto& theme : fs::directory_iterator(themes, noThemes)) {
    if (!theme.is_directory()) continue;
    EXPECT_TRUE(fs::exists(Installed("share/velmora/gfx/" + theme.path().filename().string() + ".zip")))
        << theme.path();
  }

  // One icon per size, really of that size: a desktop scales a wrong one blurrily.
  for (int size : kIconSizes) {
    const std::string path =
        Installed("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/velmora.png");
    TestBitmap icon(FreeImage_Load(FIF_PNG, path.c_str(), 0));
    ASSERT_TRUE(icon) << path;
    EXPECT_EQ(FreeImage_GetWidth(icon.get()), static_cast<unsigned>(size)) << path;
    EXPECT_EQ(FreeImage_GetHeight(icon.get()), static_cast<unsigned>(size)) << path;
  }
}

TEST_F(InstallTree, DesktopEntryValidatesAndOpensTargaFiles) {
  const std::string entry = Installed("share/applications/velmora.desktop");
  Process validate({"/usr/bin/desktop-file-validate", entry});
  ASSERT_TRUE(validate.Wait(30));
  EXPECT_EQ(validate.exitCode(), 0) << validate.output() << validate.errors();
  EXPECT_EQ(validate.output() + validate.errors(), "");

  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("\nMimeType=image/x-tga;\n"), std::string::npos);
  // %F: the file manager passes every selected file to one start, which the
  // window opens together.
  EXPECT_NE(text.find("\nExec=velmora %F\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=velmora\n"), std::string::npos);
  EXPECT_NE(ReadFile(Installed("share/mime/packages/velmora.xml")).find("<glob pattern=\"*.targa\"/>"),
            std::string::npos);
}

TEST_F(InstallTree, InstalledBinaryConvertsWithFrameAndOutsideWatermark) {
  TempDir outside, runtime;
  const std::string in = WriteTga(outside / "photo.tga", 64, 48);
  const std::string mark = outside / "mark.png";
  TestBitmap green(FreeImage_Allocate(16, 16, 24));
  RGBQUAD colour = {0, 255, 0, 0};  // blue, green, red
  FreeImage_FillBackground(green.get(), &colour);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, green.get(), mark.c_str(), 0));
  fs::create_directory(outside / "out");

  // From a folder of its own, so that nothing of the build tree is at hand.
  const std::string cwd = outside.path();
  Process run({Installed("bin/velmora"), "-i", in, "-o", outside / "out", "--fr-solid-left=6",
               "--fr-solid-left-color=FF0000", "--wm-image=" + mark, "--wm-image-position=topright",
               "--wm-image-x-offset=0", "--wm-image-y-offset=0"},
              {"XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + runtime / "config", "LD_DEBUG=files"},
              [cwd] { (void)!chdir(cwd.c_str()); });
  ASSERT_TRUE(run.Wait(60));
  const RunResult r = run.result();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::smatch loaded;
  ASSERT_TRUE(std::regex_search(r.err, loaded, std::regex(R"(file=(\S+velmora-overlay\.so) \S+;  dynamically loaded)")));
  EXPECT_EQ(fs::canonical(loaded[1].str()), fs::canonical(Installed("lib/velmora/velmora-overlay.so")));

  TestBitmap jpeg = LoadJpeg(outside / "out/photo.jpg");
  ASSERT_TRUE(jpeg);
  const unsigned width = FreeImage_GetWidth(jpeg.get()), height = FreeImage_GetHeight(jpeg.get());
  RGBQUAD band, marked;
  ASSERT_TRUE(FreeImage_GetPixelColor(jpeg.get(), 2, height / 2, &band));
  ASSERT_TRUE(FreeImage_GetPixelColor(jpeg.get(), width - 5, height - 5, &marked));  // rows run bottom-up
  EXPECT_GT(band.rgbRed, 200);
  EXPECT_LT(band.rgbGreen, 60);
  EXPECT_GT(marked.rgbGreen, 200);
  EXPECT_LT(marked.rgbRed, 60);
  EXPECT_LT(marked.rgbBlue, 60);
}

}  // namespace
