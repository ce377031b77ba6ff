#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/input_walk.h"
#include "support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every accepted, non-empty file below `root`, links to folders not followed,
// sorted as whole paths: the order a listed run takes.
std::vector<std::string> SortedPaths(const std::string& root) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (it->is_regular_file() && fs::file_size(it->path()) > 0 && (ext == ".tga" || ext == ".targa"))
      paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Names on both sides of the separator in byte order ("-", "." and " " before
// "/", "0", "A" and bytes above 0x7F after it), empty and refused files, a link
// to a file (taken) and a link to a folder (not followed).
TEST(InputWalk, MeetsFilesInTheOrderOfTheirWholePaths) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  for (const char* file :
       {"a/z.tga", "a-b.tga", "a.b.tga", "a b/c.tga", "a0.tga", "a/b/c/d.TGA", "a/b.tga", "a/b-c.targa", "A.tga",
        "\xC3\xA9t\xC3\xA9.tga", "z/\xC3\xA9.tga", "z/e.tga", "a/b/c0.tga", "b/x.png"}) {
    fs::create_directories(fs::path(root + file).parent_path());
    WriteTga(root + file, 4, 3);
  }
  WriteFile(root + "a/empty.tga", "");
  fs::create_symlink(root + "a/z.tga", root + "link.tga");
  fs::create_directory_symlink(root + "a", root + "loop");
  const std::vector<std::string> expected = SortedPaths(root);
  ASSERT_EQ(expected.size(), 14u);

  InputWalk walk(root);
  std::vector<std::string> met;
  std::string path, relativeSubfolder;
  while (walk.Next(path, relativeSubfolder)) {
    met.push_back(path);
    EXPECT_EQ(relativeSubfolder, path.substr(root.size(), path.rfind('/') + 1 - root.size()));
  }
  EXPECT_EQ(met, expected);
  EXPECT_EQ(walk.taken(), expected.size());
  EXPECT_TRUE(walk.finished());
}

// A shard's filter sees every file in order and keeps its share; a folder that
// cannot be read when the walk gets there (here: gone since its parent was
// read) is named and the rest is walked.
TEST(InputWalk, FiltersAndNamesUnreadableFolders) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  for (const char* file : {"a/1.tga", "b/2.tga", "c/3.tga", "c/4.tga"}) {
    fs::create_directories(fs::path(root + file).parent_path());
    WriteTga(root + file, 4, 3);
  }
  std::vector<std::string> seen;
  InputWalk walk(root, [&](const std::string& path, const std::string&) {
    seen.push_back(path.substr(root.size()));
    if (seen.size() == 1) fs::remove_all(root + "b");
    return seen.size() % 2 == 1;
  });
  std::vector<std::string> met;
  std::string path, relativeSubfolder;
  while (walk.Next(path, relativeSubfolder)) met.push_back(path.substr(root.size()));
  EXPECT_EQ(seen, (std::vector<std::string>{"a/1.tga", "c/3.tga", "c/4.tga"}));
  EXPECT_EQ(met, (std::vector<std::string>{"a/1.tga", "c/4.tga"}));
  EXPECT_EQ(walk.TakeUnreadable(), std::vector<std::string>{root + "b/"});
}

}  // namespace
