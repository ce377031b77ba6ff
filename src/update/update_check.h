// The check for a newer version: on demand, and on the schedule kept in the
// settings. The message boxes, the shell's open action and the clock come from
// the face that runs the check, so the check itself needs no toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "settings/settings.h"

// What the check needs from the graphical face.
struct UpdateFace {
  std::function<void(const std::string& text)> showError;
  std::function<void(const std::string& title, const std::string& text)> showInfo;
  // A yes/no question with the question icon; true only for Yes.
  std::function<bool(const std::string& title, const std::string& text)> askYesNo;
  // Opens an address with the shell, without waiting.
  std::function<void(const std::string& address)> openAddress;
  // The current local date-time as a date value.
  std::function<int64_t()> now;
};

enum class UpdateOutcome { kConnectionProblem, kNoUpdate, kNewVersion };

// The number at the start of a version-file body: optional leading blanks or
// tabs, an optional sign, then the leading digits; 0 when there are none.
// Clamped to the int range.
int ReadVersionNumber(const std::string& body);

// Days between scheduled checks for an `Update Range` code; 0 for range 5
// (never), 30 for a code outside the table.
int UpdateIntervalDays(int32_t range);

// Fetches the version file and tells the user the outcome: the connection
// problem (a failed fetch or the number 0), no update (at most the running
// version), or the question whether to open the homepage for a newer one.
// Blocks while fetching.
UpdateOutcome CheckForUpdate(const UpdateFace& face);

// The two halves of CheckForUpdate, for a face that must not wait: the fetch
// of the version number from `address` (blocks; safe on any thread, touches no
// shared state) and the report of its outcome through the face.
int FetchVersionNumber(const std::string& address, const std::string& agent);
UpdateOutcome ReportUpdateOutcome(int number, const UpdateFace& face);

// Whether the schedule asks for a check at `now`: never for range 5, else
// when more than the interval has passed since `Update Date`.
bool UpdateCheckDue(const ConversionSettings& s, int64_t now);

// Once at graphical start-up: unless the range is 5 (never), when more than the
// interval has passed since `Update Date`, asks whether to check, checks on
// Yes, and whatever the answer or the outcome sets `Update Date` to the time
// after the question. True when the question was asked.
bool ScheduledUpdateCheck(ConversionSettings& s, const UpdateFace& face);
