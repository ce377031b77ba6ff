#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A second image that does not fit waits until the first is released, unless
// nothing else is in flight or it is let pass.
TEST(DecodeBudget, WaitsUntilTheImageFits) {
  DecodeBudget budget(100);
  budget.Acquire(500, {});  // alone: passes even though it is larger than the budget
  budget.Release(500);
  budget.Acquire(60, {});
  std::atomic<bool> granted{false};
  std::thread second([&] {
    budget.Acquire(60, {});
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
    budget.Acquire(60, [&] { return mayPass.load(); });
    granted = false;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(granted);
  mayPass = true;
  budget.Wake();
  third.join();
  EXPECT_FALSE(granted);
  EXPECT_EQ(budget.inFlight(), 120u);
}

TEST(WorkerCount, AtLeastOneAndNeverMoreThanFiles) {
  EXPECT_EQ(WorkerCount(4, 2), 2);
  EXPECT_EQ(WorkerCount(4, 0), 1);
  EXPECT_EQ(WorkerCount(1, 100), 1);
  EXPECT_EQ(WorkerCount(1000, 100), kMaxJobs);
  EXPECT_GE(WorkerCount(0, 100), 1);
}

}  // namespace
