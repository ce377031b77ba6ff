// What the update tests share: a face that records every box and answers the
// questions as told, a settable clock, and the site pointed at a test server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "i18n/language.h"
#include "update/update_check.h"

namespace testing_support {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RecordingFace {
  std::vector<std::string> boxes;   // "error: TEXT", "info: TITLE | TEXT", "ask: TITLE | TEXT"
  std::vector<std::string> opened;  // addresses handed to the shell
  bool answer = false;              // the answer to every question
  int64_t clock = 0;
  int64_t secondsPerQuestion = 0;  // how long the user takes to answer

  UpdateFace Face() {
    UpdateFace face;
    face.showError = [this](const std::string& text) { boxes.push_back("error: " + text); };
    face.showInfo = [this](const std::string& title, const std::string& text) {
      boxes.push_back("info: " + title + " | " + text);
    };
    face.askYesNo = [this](const std::string& title, const std::string& text) {
      boxes.push_back("ask: " + title + " | " + text);
      clock += secondsPerQuestion;
      return answer;
    };
    face.openAddress = [this](const std::string& address) { opened.push_back(address); };
    face.now = [this] { return clock; };
    return face;
  }
};

inline const std::string kConnectionProblemBox = "error: Internet connection problems!";
inline const std::string kNoUpdateBox =
    "info: No Update | There is no update of Varnello TGA to JPG yet. You're using the most recent version.";
inline const std::string kNewUpdateBox =
    "ask: New Update | A new version of Varnello TGA to JPG is available! Are you ready to download it right now?";
inline const std::string kScheduledQuestionBox = "ask: Check for Updates | Do you want to check for updates?";

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadLanguageTable(""); }
};

}  // namespace testing_support
