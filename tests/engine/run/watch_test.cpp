// The watch's judgement of a file, by its own header and size, and its recovery
// when the system drops change events.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/run/watch.h"
#include "engine/tga_test_util.h"

namespace {

using namespace tgatest;
using testing_support::TempDir;

void Put(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Every cut of a file short of its end is still arriving, whatever part of it
// is missing; the whole file is ready; a defect that more bytes cannot mend is
// handed over to fail.
TEST(WatchReadiness, CutsArriveWholeFilesAndDefectsAreHandedOver) {
  TempDir dir;
  const std::string path = dir / "f.tga";
  struct Case {
    const char* name;
    Bytes whole;
  };
  const Case cases[] = {
      {"raw true colour with ID field",
       Cat({Pack({.idLength = 5, .imageType = 2, .width = 3, .height = 2, .depth = 24}), Bytes(5, 'i'),
            Bytes(18, 7)})},
      {"colour mapped", Cat({Pack({.colorMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 24,
                                   .width = 2, .height = 2, .depth = 8}),
                             Bytes(6, 9), {0, 1, 1, 0}})},
      {"run-length grey", Cat({Pack({.imageType = 11, .width = 4, .height = 2, .depth = 8}), {0x83, 5, 0x03, 1, 2, 3, 4}})},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut < c.whole.size(); ++cut) {
      Put(path, Bytes(c.whole.begin(), c.whole.begin() + static_cast<long>(cut)));
      EXPECT_EQ(ReadinessOf(path), TargaReadiness::kArriving) << c.name << ", " << cut << " bytes";
    }
    Put(path, c.whole);
    EXPECT_EQ(ReadinessOf(path), TargaReadiness::kWhole) << c.name;
  }
  const Bytes broken[] = {
      Cat({Pack({.imageType = 4, .width = 1, .height = 1, .depth = 8}), {0}}),
      Cat({Pack({.imageType = 11, .width = 1, .height = 1, .depth = 8}), {0x83, 0x7f}}),
      Cat({Pack({.imageType = 3, .width = 65535, .height = 65535, .depth = 16}), Bytes(4, 0)}),
  };
  for (const Bytes& b : broken) {
    Put(path, b);
    EXPECT_EQ(ReadinessOf(path), TargaReadiness::kBroken) << b.size();
  }
}

// More events than the system queues: those of the frames that landed after the
// flood are lost, and a listing of what changed since finds them.
TEST(WatchEvents, LostEventsAreRecoveredByListing) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  FolderWatch watch;
  std::string note;
  ASSERT_TRUE(StartFolderWatch(watch, root, {}, note));
  ASSERT_TRUE(watch.events) << note;
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  // Each write of one of two files, taking turns, is an event of its own (the
  // system merges only an event equal to the one before).
  for (int i = 0; i < queued + 10; ++i) std::ofstream(root + "flood" + std::to_string(i % 2) + ".txt", std::ios::app) << 'x';
  const Bytes frame = Cat({Pack({.imageType = 3, .width = 2, .height = 2, .depth = 8}), {1, 2, 3, 4}});
  Put(root + "late1.tga", frame);
  Put(root + "late2.tga", frame);
  std::vector<std::string> ready;
  for (int look = 0; look < 20 && ready.size() < 2; ++look) CollectReadyFiles(watch, 100, ready);
  EXPECT_EQ(ready, (std::vector<std::string>{root + "late1.tga", root + "late2.tga"}));
}

}  // namespace
