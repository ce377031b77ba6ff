// The quality search over sizes made up for the purpose: curves that fall as
// quality falls, curves with bumps where a lower quality gives a larger file,
// and estimates that are right, far off or missing.
#include "engine/run/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

struct Curve {
  const char* name;
  std::map<int, uint64_t> bumps;  // qualities whose size differs from the smooth curve
  double estimateScale;           // the estimate's error; 0 for none
};

uint64_t Smooth(int q) { return static_cast<uint64_t>(2000 + 40.0 * std::exp(q / 12.0)); }

TEST(QualitySearch, WritesTheHighestQualityThatFitsWhoseNeighbourAboveDoesNot) {
  const Curve curves[] = {
      {"smooth, estimate right", {}, 1.0},
      {"smooth, estimate a third low", {}, 0.67},
      {"smooth, estimate twice too high", {}, 2.0},
      {"smooth, no estimate", {}, 0},
      // Quality 60 gives more than 61, and 40 more than 45.
      {"bumps", {{60, Smooth(62)}, {40, Smooth(46)}}, 1.0},
      {"bumps, no estimate", {{60, Smooth(62)}, {40, Smooth(46)}}, 0},
  };
  constexpr int kSet = 90;
  for (const Curve& c : curves) {
    const auto size = [&](int q) {
      const auto bump = c.bumps.find(q);
      return bump != c.bumps.end() ? bump->second : Smooth(q);
    };
    for (int target = 1; target <= kSet; ++target) {
      const uint64_t limit = size(target);
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      SizeEstimate estimate;
      if (c.estimateScale > 0) estimate = [&](int q) { return static_cast<uint64_t>(size(q) * c.estimateScale); };
      int inOutput = 0, highestSeenFitting = 0;
      const SizePass pass = [&](int write, int count, uint64_t& written, uint64_t& counted) {
        EXPECT_TRUE(write >= 1 && write <= kSet && count >= 0 && count <= kSet) << write << " " << count;
        inOutput = write;
        for (const int q : {write, count})
          if (q > 0 && size(q) <= limit) highestSeenFitting = std::max(highestSeenFitting, q);
        written = size(write);
        counted = count ? size(count) : 0;
        return true;
      };
      BudgetOutcome outcome;
      std::string failure;
      ASSERT_TRUE(SearchQuality(limit, kSet, estimate, pass, outcome, failure)) << failure;
      const int q = outcome.quality;
      EXPECT_EQ(inOutput, q);
      EXPECT_EQ(outcome.bytes, size(q));
      EXPECT_LE(size(q), limit);
      if (q < kSet) {
        EXPECT_GT(size(q + 1), limit) << "quality " << q;
      }
      // Where neighbours disagree, no quality seen to fit is higher than the one kept.
      EXPECT_EQ(q, highestSeenFitting);
      if (c.bumps.empty()) {
        EXPECT_EQ(q, target);
      }
      if (c.estimateScale == 1.0 && c.bumps.empty()) {
        EXPECT_LE(outcome.encodes, 2);
      }
      EXPECT_LE(outcome.encodes, 20);
    }
  }
}

TEST(QualitySearch, NothingFitsNamesQualityOnesSize) {
  BudgetOutcome outcome;
  std::string failure;
  const SizePass pass = [](int write, int count, uint64_t& written, uint64_t& counted) {
    written = Smooth(write);
    counted = Smooth(count);
    return true;
  };
  EXPECT_FALSE(SearchQuality(Smooth(1) - 1, 80, [](int q) { return Smooth(q); }, pass, outcome, failure));
  EXPECT_EQ(outcome.quality, 0);
  EXPECT_EQ(failure, "does not fit in " + std::to_string(Smooth(1) - 1) + " bytes; quality 1 gives " +
                         std::to_string(Smooth(1)));
}

TEST(QualitySearch, AFailedPassEndsTheSearchWithItsReason) {
  BudgetOutcome outcome;
  std::string failure;
  const SizePass pass = [&failure](int, int, uint64_t&, uint64_t&) {
    failure = "read error";
    return false;
  };
  EXPECT_FALSE(SearchQuality(5000, 80, {}, pass, outcome, failure));
  EXPECT_EQ(failure, "read error");
}

}  // namespace
