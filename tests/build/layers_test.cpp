// The shape of the build: folders form layers, and the executable carries none
// of the libraries that only frames, watermarks or the window need.
#include <map>
#include <regex>

#include "support/process.h"

using namespace testing_support;

namespace {

// Bottom up; a file may include from its own layer and the ones below it.
const std::vector<std::string> kLayers = {"platform", "core", "settings", "i18n", "engine",
                                          "update",   "overlay", "app", "gui"};

int LayerOf(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (kLayers[i] == folder) return static_cast<int>(i);
  return -1;
}

TEST(Layers, NoIncludePointsUpward) {
  const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([a-z0-9_]+)/)re");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = fs::relative(entry.path(), src).begin()->string();
    const int own = LayerOf(folder);
    ASSERT_GE(own, 0) << "folder without a layer: " << folder;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const int target = LayerOf(m[1]);
      if (target < 0) continue;  // a library header that happens to have a folder
      EXPECT_LE(target, own) << entry.path().string() << ":" << number << " includes upward: " << line;
    }
  }
  EXPECT_GT(files, 50);
}

// The engine and the window each come in rooms a newcomer can name. Every file
// lives in one of them; the Targa reader and the JPEG writer stand alone, so
// that neither knows the stages or the run that use them.
const std::map<std::string, std::vector<std::string>> kRooms = {
    {"engine", {"tga", "jpeg", "stages", "run"}},
    {"gui", {"window", "preview", "preferences", "dialogs", "themes"}},
};
const std::vector<std::string> kStandAlone = {"engine/tga", "engine/jpeg"};

TEST(Layers, EveryEngineAndWindowFileLivesInAKnownRoom) {
  const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([a-z0-9_]+/[a-z0-9_]+)/)re");
  for (const auto& [layer, rooms] : kRooms) {
    for (const auto& entry : fs::recursive_directory_iterator(src / layer)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), src / layer);
      const std::string room = relative.begin()->string();
      ASSERT_NE(relative.begin(), relative.end());
      EXPECT_TRUE(std::find(rooms.begin(), rooms.end(), room) != rooms.end() && ++relative.begin() != relative.end())
          << entry.path().string() << " is in no room of " << layer;
      const std::string own = layer + "/" + room;
      if (std::find(kStandAlone.begin(), kStandAlone.end(), own) == kStandAlone.end()) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include) && m[1].str().rfind(layer + "/", 0) == 0)
          EXPECT_EQ(m[1].str(), own) << entry.path().string() << ":" << number << " reaches out of its room: " << line;
      }
    }
  }
}

std::vector<std::string> NeededLibraries(const std::string& elf) {
  Process readelf({"/usr/bin/readelf", "-d", elf});
  EXPECT_TRUE(readelf.Wait(30));
  EXPECT_EQ(readelf.exitCode(), 0) << readelf.errors();
  std::vector<std::string> needed;
  const std::regex entry(R"(\(NEEDED\).*\[(.+)\])");
  std::istringstream lines(readelf.output());
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) needed.push_back(m[1]);
  }
  return needed;
}

TEST(Layers, ExecutableNeedsNoOverlayOrWindowLibrary) {
  const std::vector<std::string> needed = NeededLibraries(VELMORA_BINARY);
  ASSERT_FALSE(needed.empty());
  EXPECT_NE(std::find_if(needed.begin(), needed.end(), [](auto& n) { return n.rfind("libfreeimage", 0) == 0; }),
            needed.end());
  for (const std::string& lib : needed) {
    for (const char* banned : {"libcairo", "libpango", "libfontconfig", "libharfbuzz", "libgobject", "libglib", "libQt6"})
      EXPECT_NE(lib.rfind(banned, 0), 0u) << lib;
  }
  // The module carries the overlay libraries itself, and no second engine.
  const std::vector<std::string> module = NeededLibraries(VELMORA_OVERLAY_MODULE);
  EXPECT_NE(std::find_if(module.begin(), module.end(), [](auto& n) { return n.rfind("libpangocairo", 0) == 0; }),
            module.end());
}

}  // namespace
