/*
 * Decides when to look for a newer version and reports what was found. The version file is fetched
 * with the title text as agent, its leading number is read and clamped, and that number is
 * compared with kVersionNumber to pick one of three outcomes shown through the face. The schedule
 * compares the face's clock with the stored Update Date plus the range's interval in seconds, and
 * stamps the date once the question has been asked.
 */
#include "update/update_check.h"

#include <climits>
#include <iterator>

#include "core/product.h"
#include "i18n/language.h"
#include "update/http.h"
#include "update/site.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days between checks, by `Update Range`; 5 means never.
constexpr int kIntervalDays[] = {1, 7, 30, 90, 180, 0};
// This index holds the 0 entry, but UpdateCheckDue returns before it is ever used as an interval.
constexpr int32_t kNeverRange = 5;
// Any code outside 0..5 falls back to this.
constexpr int kOtherRangeDays = 30;

}  // namespace

int ReadVersionNumber(const std::string& body) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
  bool negative = false;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
  int64_t number = 0;
  for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
    number = number * 10 + (body[i] - '0');
    // Once past INT_MAX the value is pinned at INT_MAX + 1, so further digits (at most ×10 + 9)
    // cannot overflow int64.
    if (number > INT_MAX) number = static_cast<int64_t>(INT_MAX) + 1;  // stays clamped
  }
  // The pinned INT_MAX + 1 negated is exactly INT_MIN, so "-99999999999" gives INT_MIN and
  // "99999999999" gives INT_MAX.
  if (negative) return number > INT_MAX ? INT_MIN : static_cast<int>(-number);
  return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

int UpdateIntervalDays(int32_t range) {
  if (range < 0 || range >= static_cast<int32_t>(std::size(kIntervalDays))) return kOtherRangeDays;
  return kIntervalDays[range];
}

int FetchVersionNumber(const std::string& address, const std::string& agent) {
  return ReadVersionNumber(HttpGet(address, agent));
}

UpdateOutcome ReportUpdateOutcome(int number, const UpdateFace& face) {
  // A failed fetch gives an empty body, which reads as 0, so a failure and a file holding 0 report
  // alike.
  if (number == 0) {
    face.showError(GetLanguageText("Msg", "Internet connection problems"));
    return UpdateOutcome::kConnectionProblem;
  }
  if (number <= kVersionNumber) {
    face.showInfo(GetLanguageText("Msg", "No Update"), GetLanguageText("Msg", "No Update Text"));
    return UpdateOutcome::kNoUpdate;
  }
  if (face.askYesNo(GetLanguageText("Msg", "New Update"), GetLanguageText("Msg", "New Update Text")))
    face.openAddress(HomepageAddress());
  return UpdateOutcome::kNewVersion;
}

UpdateOutcome CheckForUpdate(const UpdateFace& face) {
  return ReportUpdateOutcome(FetchVersionNumber(VersionFileAddress(), TitleText()), face);
}

bool UpdateCheckDue(const ConversionSettings& s, int64_t now) {
  if (s.updateRange == kNeverRange) return false;
  // For example range 1 is 7 × 86400 = 604800 seconds, and a check is due only once now exceeds
  // updateDate + 604800.
  const int64_t interval = UpdateIntervalDays(s.updateRange) * kSecondsPerDay;
  return now > static_cast<int64_t>(s.updateDate) + interval;
}

bool ScheduledUpdateCheck(ConversionSettings& s, const UpdateFace& face) {
  if (!UpdateCheckDue(s, face.now())) return false;
  if (face.askYesNo(GetLanguageText("Msg", "Check for Updates"), GetLanguageText("Msg", "Ask check for updates")))
    CheckForUpdate(face);
  // Read after the question and the check, which may both take a while.
  s.updateDate = static_cast<int32_t>(face.now());
  return true;
}
