// Runs one registered suite (named by the first argument, or all of them) with
// the offscreen platform, private XDG folders and the engine set up as the
// executable sets it up before it opens the window.
#include <FreeImage.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <map>

#include "core/formats.h"
#include "gui/window/session.h"
#include "qtest_support.h"
#include "i18n/language.h"

namespace gui_test {

namespace {
// A function-local static, so suites registered from static initializers in other files find the
// map already built; std::map runs them in name order.
std::map<std::string, std::function<QObject*()>>& Suites() {
  static std::map<std::string, std::function<QObject*()>> suites;
  return suites;
}
}  // namespace

bool RegisterSuite(const char* name, std::function<QObject*()> make) {
  // A name registered twice keeps the later factory; the true result lets the registration macro
  // run this at load time.
  Suites()[name] = std::move(make);
  return true;
}

std::string WriteTga(const std::string& path, int width, int height) {
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(bitmap, y);
    for (int x = 0; x < width; ++x) {
      // Channels wrap as BYTE: at x=9 red is 270, stored as 14.
      line[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(x * 30);
      line[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(y * 40);
      line[x * 3 + FI_RGBA_BLUE] = 200;
    }
  }
  FreeImage_Save(FIF_TARGA, bitmap, path.c_str(), TARGA_DEFAULT);
  FreeImage_Unload(bitmap);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

ScriptedPrompts::ScriptedPrompts() {
  gui::SetPromptResponder([this](const gui::PromptRequest& request) {
    asked_.append(request);
    if (whileOpen) whileOpen(request);
    // The request is recorded and whileOpen runs before a reply is taken; with the script used up,
    // a default reply is returned.
    return replies_.isEmpty() ? gui::PromptReply{} : replies_.takeFirst();
  });
}

// Clears the responder so later prompts never call into this destroyed object.
ScriptedPrompts::~ScriptedPrompts() { gui::SetPromptResponder({}); }

}  // namespace gui_test

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Lives until main returns, so every suite shares the same private config and runtime folders.
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);

  // Suite name first, Qt Test's own options after it.
  std::string only;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    // Only a first argument not starting with '-' names a suite: "icons -v2" runs icons and passes
    // -v2 to Qt Test.
    if (i == 1 && argv[i][0] != '-') only = argv[i];
    else args.push_back(argv[i]);
  }
  int qtArgc = static_cast<int>(args.size());
  QApplication app(qtArgc, args.data());
  gui::RegisterDesktopSize();
  FreeImage_Initialise(FALSE);
  BuildAcceptedExtensions();
  LoadLanguageTable("");

  int failures = 0;
  bool ran = false;
  for (auto& [name, make] : gui_test::Suites()) {
    if (!only.empty() && name != only) continue;
    ran = true;
    QObject* suite = make();
    // qExec returns the failed test count, summed over suites.
    failures += QTest::qExec(suite, qtArgc, args.data());
    delete suite;
  }
  if (!ran) {
    fprintf(stderr, "no suite named %s\n", only.c_str());
    // Exit 2 for an unmatched name keeps it apart from test failures (1).
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
