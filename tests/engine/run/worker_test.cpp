#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>

#include "core/formats.h"
#include "engine/run/worker.h"
#include "support/support.h"

using namespace testing_support;

// Lets a test make the stream over a new temporary file fail to open, as it
// does when memory runs out. The engine's calls resolve to this definition
// inside the test program; otherwise it hands over to the C library's.
std::atomic<bool> gFailFdopen{false};

extern "C" FILE* fdopen(int fd, const char* mode) noexcept {
  if (gFailFdopen) {
    errno = ENOMEM;
    return nullptr;
  }
  using Fdopen = FILE* (*)(int, const char*);
  static const auto real = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
  return real(fd, mode);
}

namespace {

struct Worker : ::testing::Test {
  TempDir dir;
  ConversionSettings s{};
  ConversionRun run;
  ConversionProgress progress;
  void SetUp() override {
    ResetSettings(s, true);
    ResetEngine(run);
    run.outputFolder = dir.path() + "/";
    run.outputExtension = "jpg";
    run.outputFormatId = FIF_JPEG;
    run.autoDepth = true;
    run.saveFlags = 90;
  }
  void Add(const std::string& path) { run.inputFiles[path].present = 1; }
};

TEST_F(Worker, EmptySetAndStopBeforeTheFirstFile) {
  ConversionWorker(run, s, progress, false);
  EXPECT_EQ(progress.convertedCount, 0);
  Add(WriteTga(dir / "a.tga", 4, 4));
  progress.keepRunning = false;
  ConversionWorker(run, s, progress, false);
  EXPECT_EQ(progress.currentIndex, 0);
  EXPECT_EQ(progress.convertedCount, 0);
}

TEST_F(Worker, CountersAdvanceOnlyOnSuccess) {
  WriteFile(dir / "bad.tga", "not a targa file at all");
  Add(dir / "bad.tga");
  Add(WriteTga(dir / "good.tga", 4, 4));
  s.filenameMask = "%filename%_%n%.%ext%";
  ConversionWorker(run, s, progress, false);
  EXPECT_EQ(progress.convertedCount, 1);
  EXPECT_EQ(progress.currentIndex, 2);
  EXPECT_EQ(progress.currentFile, dir / "good.tga");
  // The failed file came first and left the sequence at 1 for the good one.
  EXPECT_TRUE(fs::exists(dir / "good_00001.jpg"));
  EXPECT_EQ(run.sequenceNumber, 2);
}

TEST_F(Worker, ResetKeepsTheLastOutputSize) {
  run.outputWidth = 640;
  run.outputHeight = 480;
  run.inputPath = "x";
  ResetEngine(run);
  EXPECT_EQ(run.outputWidth, 640);
  EXPECT_EQ(run.inputPath, "");
  EXPECT_EQ(run.sequenceNumber, 1);
  EXPECT_GE(run.randomToken, 1);
  EXPECT_LE(run.randomToken, 99999);
}

// However the save fails, the older file of that name stays as it was and no
// temporary file is left behind.
TEST(SaveAtomically, FailureKeepsTheOlderFile) {
  TempDir dir;
  const std::string target = dir / "photo.jpg";
  TestBitmap colour = MakeGradient(16, 8);
  TestBitmap withAlpha = MakeGradient(16, 8, 32);  // the JPEG encoder takes no alpha channel
  struct Case {
    const char* name;
    FIBITMAP* bitmap;
    bool failFdopen;
    const char* failure;
  };
  const Case cases[] = {
      {"encoder refuses the image", withAlpha.get(), false, "the encoder could not write the image"},
      {"no stream over the temporary file", colour.get(), true, "Cannot allocate memory"},
      {"no image", nullptr, false, "the image could not be prepared for saving"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, "older file");
    std::string failure;
    gFailFdopen = c.failFdopen;
    const bool saved = SaveAtomically(c.bitmap, FIF_JPEG, 90, target, dir / "photo.tga", failure);
    gFailFdopen = false;
    EXPECT_FALSE(saved);
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    EXPECT_EQ(ReadFile(target), "older file");
    EXPECT_EQ(FileNames(dir.path()), std::set<std::string>{"photo.jpg"});
  }
  // The same call without a fault replaces the file.
  std::string failure;
  ASSERT_TRUE(SaveAtomically(colour.get(), FIF_JPEG, 90, target, dir / "photo.tga", failure)) << failure;
  EXPECT_TRUE(LoadJpeg(target));
}

}  // namespace
