#include "engine/run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A second file that does not fit waits until the first is released, unless
// nothing else is in flight or it is let pass.
TEST(MemoryBudget, WaitsUntilTheFileFits) {
  MemoryBudget budget(100, {});
  std::string refusal;
  EXPECT_TRUE(budget.Acquire(500, {}, refusal));  // alone: passes even though it is larger than the budget
  budget.Release(500);
  budget.Acquire(60, {}, refusal);
  std::atomic<bool> granted{false};
  std::thread second([&] {
    std::string why;
    budget.Acquire(60, {}, why);
    granted = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(granted);
  EXPECT_EQ(budget.inFlight(), 60u);
  budget.Release(60);
  second.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.inFlight(), 60u);

  std::atomic<bool> mayPass{false};
  std::thread third([&] {
    std::string why;
    budget.Acquire(60, [&] { return mayPass.load(); }, why);
    granted = false;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(granted);
  mayPass = true;
  budget.Wake();
  third.join();
  EXPECT_FALSE(granted);
  EXPECT_EQ(budget.inFlight(), 120u);
  EXPECT_TRUE(refusal.empty());
}

// Under a memory limit: a file too large for what the limit leaves is refused
// when it would run alone; files in flight count at their plans until the
// group's usage shows more, which is read again at every look.
TEST(MemoryBudget, ChargesPlansAgainstTheRoomTheLimitLeaves) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  std::atomic<uint64_t> used{100 * kMiB};
  MemoryBudget budget(uint64_t{1} << 40, [&] { return platform::MemoryLimit{1000 * kMiB, used.load()}; });
  std::string refusal;
  EXPECT_FALSE(budget.Acquire(901 * kMiB, {}, refusal));
  EXPECT_EQ(refusal, "needs about 901 MiB, the memory limit leaves 900 MiB");
  EXPECT_EQ(budget.inFlight(), 0u);

  refusal.clear();
  ASSERT_TRUE(budget.Acquire(500 * kMiB, {}, refusal));
  std::atomic<bool> granted{false};
  std::thread second([&] {
    std::string why;
    granted = budget.Acquire(401 * kMiB, {}, why);
  });
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(granted) << "100 + 500 + 401 pass 1000 although the usage has not grown yet";
  budget.Release(100 * kMiB);
  second.join();
  EXPECT_TRUE(granted);

  // The group grows past the plans (a neighbour, or a plan short of the truth).
  used = 980 * kMiB;
  granted = false;
  std::thread third([&] {
    std::string why;
    granted = budget.Acquire(30 * kMiB, {}, why);
  });
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(granted) << "the plans alone leave room, the usage read now does not";
  used = 500 * kMiB;  // seen at the next look, with no release
  third.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.inFlight(), 831 * kMiB);
}

TEST(WorkerCount, AtLeastOneAndNeverMoreThanFiles) {
  EXPECT_EQ(WorkerCount(4, 2), 2);
  EXPECT_EQ(WorkerCount(4, 0), 1);
  EXPECT_EQ(WorkerCount(1, 100), 1);
  EXPECT_EQ(WorkerCount(1000, 100), kMaxJobs);
  EXPECT_GE(WorkerCount(0, 100), 1);
}

}  // namespace
