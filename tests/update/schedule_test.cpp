// When the scheduled check asks, and what becomes of Update Date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/settings.h"
#include "support/support.h"
#include "update/test_server.h"
#include "update/update_check.h"
#include "update/update_fixture.h"

using namespace testing_support;

namespace {

constexpr int64_t kDay = 86400;
constexpr int32_t kLastCheck = 1700000000;

struct RangeCase {
  int32_t range;
  int days;
};

// Exactly one interval after the last check nothing happens; one second
// later the question comes, and answering No still moves the date to now.
TEST_F(UpdateTest, QuestionComesOneSecondAfterTheInterval) {
  const RangeCase cases[] = {{0, 1}, {1, 7}, {2, 30}, {3, 90}, {4, 180}, {6, 30}, {-1, 30}, {1000, 30}};
  for (const RangeCase& c : cases) {
    ConversionSettings s{};
    s.updateRange = c.range;
    s.updateDate = kLastCheck;
    RecordingFace user;
    user.clock = kLastCheck + c.days * kDay;
    EXPECT_FALSE(ScheduledUpdateCheck(s, user.Face())) << "range " << c.range;
    EXPECT_TRUE(user.boxes.empty()) << "range " << c.range;
    EXPECT_EQ(s.updateDate, kLastCheck) << "range " << c.range;

    user.clock += 1;
    EXPECT_TRUE(ScheduledUpdateCheck(s, user.Face())) << "range " << c.range;
    EXPECT_EQ(user.boxes, std::vector<std::string>{kScheduledQuestionBox}) << "range " << c.range;
    EXPECT_EQ(s.updateDate, user.clock) << "range " << c.range;
  }
}

TEST_F(UpdateTest, RangeNeverNeitherAsksNorMovesTheDate) {
  ConversionSettings s{};
  s.updateRange = 5;
  s.updateDate = 0;
  RecordingFace user;
  user.clock = kLastCheck;
  user.answer = true;
  EXPECT_FALSE(ScheduledUpdateCheck(s, user.Face()));
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_EQ(s.updateDate, 0);
}

// Yes runs the check; a failed check is reported and the date still moves, to
// the time after the question (which the user may leave open for long).
TEST_F(UpdateTest, FailedCheckAfterYesStillMovesTheDate) {
  TestHttpServer server(TestHttpServer::Manner::kRefuse);
  ScopedEnvironment site("VELMORA_SITE", server.site());
  ConversionSettings s{};
  s.updateRange = 1;
  s.updateDate = kLastCheck;
  RecordingFace user;
  user.clock = kLastCheck + 8 * kDay;
  user.answer = true;
  user.secondsPerQuestion = 3600;
  EXPECT_TRUE(ScheduledUpdateCheck(s, user.Face()));
  EXPECT_EQ(user.boxes, (std::vector<std::string>{kScheduledQuestionBox, kConnectionProblemBox}));
  EXPECT_EQ(s.updateDate, kLastCheck + 8 * kDay + 3600);
}

// Without a configuration file the last check counts as the start-up time, so
// the first question comes one full interval later.
TEST_F(UpdateTest, FirstRunAsksOneIntervalAfterStartUp) {
  TempDir folder;
  ConversionSettings s{};
  LoadConfiguration(s, folder / "config.ini");
  const int64_t startUp = s.updateDate;
  ASSERT_GT(startUp, 0);
  const int64_t interval = UpdateIntervalDays(s.updateRange) * kDay;
  RecordingFace user;
  for (const int64_t now : {startUp, startUp + interval}) {
    user.clock = now;
    EXPECT_FALSE(ScheduledUpdateCheck(s, user.Face()));
  }
  user.clock = startUp + interval + 1;
  EXPECT_TRUE(ScheduledUpdateCheck(s, user.Face()));
  EXPECT_EQ(user.boxes, std::vector<std::string>{kScheduledQuestionBox});
}

}  // namespace
