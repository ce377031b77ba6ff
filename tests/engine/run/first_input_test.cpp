#include <gtest/gtest.h>

#include <filesystem>

#include "engine/run/first_input.h"
#include "engine/run/input_set.h"
#include "support/support.h"

using namespace testing_support;

namespace {

struct Case {
  const char* name;
  std::vector<const char*> files;  // below the root; "" marks an empty file
};

// Names around the separator's place in byte order ("-" and "." before "/",
// "0" after), empty and refused files ahead of the first good one.
const Case kCases[] = {
    {"flat", {"b.tga", "a.tga", "c.tga"}},
    {"file before a folder of the same stem", {"a/z.tga", "a-b.tga", "a.b.tga"}},
    {"folder before a later name", {"a0.tga", "a/z.tga"}},
    {"empty and refused files first", {"a/!empty.tga", "a/b.png", "b.TGA", "c.tga"}},
    {"deep", {"x/y/z/q.targa", "x/y/zz.tga", "y.tga"}},
    {"none", {"a/!e.tga", "b.txt"}},
};

class FirstInputCases : public ::testing::TestWithParam<Case> {};

// The walk finds the file a folder run would put first, or none when the run has none.
TEST_P(FirstInputCases, IsTheFolderRunsFirst) {
  TempDir dir;
  for (const char* file : GetParam().files) {
    std::string name = file;
    const bool empty = name.find('!') != std::string::npos;
    if (empty) name.erase(name.find('!'), 1);
    const std::string path = dir.path() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    empty ? WriteFile(path, "") : (void)WriteTga(path, 4, 3);
  }
  ConversionRun run;
  run.inputRoot = dir.path() + "/";
  std::vector<std::string> unreadable;
  const int count = AddInputFolder(run, unreadable);

  const FirstInput first = FindFirstInputFile(run.inputRoot, 1000);
  if (count == 0) {
    EXPECT_EQ(first.outcome, FirstInput::Outcome::kNone);
    return;
  }
  ASSERT_EQ(first.outcome, FirstInput::Outcome::kFound);
  EXPECT_EQ(first.path, run.inputFiles.begin()->first);
  EXPECT_EQ(first.relativeSubfolder, run.inputFiles.begin()->second.relativeSubfolder);
}

INSTANTIATE_TEST_SUITE_P(Trees, FirstInputCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Only the folders on the way are listed: a crowded folder after the first
// file costs nothing, one before it runs the walk out of entries, and a set
// cancel flag stops it at once.
TEST(FirstInput, VisitsOnlyWhatLiesOnTheWay) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/a");
  std::filesystem::create_directories(dir.path() + "/b");
  std::filesystem::create_directories(dir.path() + "/c");
  WriteTga(dir.path() + "/b/first.tga", 4, 3);
  for (int i = 0; i < 200; ++i) {
    WriteFile(dir.path() + "/a/" + std::to_string(i) + ".txt", "x");
    WriteFile(dir.path() + "/c/" + std::to_string(i) + ".txt", "x");
  }
  const std::string root = dir.path() + "/";
  EXPECT_EQ(FindFirstInputFile(root + "b/", 10).outcome, FirstInput::Outcome::kFound);
  EXPECT_EQ(FindFirstInputFile(root, 250).path, root + "b/first.tga");
  EXPECT_EQ(FindFirstInputFile(root, 150).outcome, FirstInput::Outcome::kTooLarge);
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(FindFirstInputFile(root, 1000, &cancel).outcome, FirstInput::Outcome::kCancelled);
}

}  // namespace
