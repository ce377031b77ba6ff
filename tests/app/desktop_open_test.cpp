// What the open window takes from its socket, and what a second start sends:
// only an absolute path of an existing, non-empty file of an accepted type,
// bounded in length, passes.
#include <sys/socket.h>
#include <sys/un.h>

#include "app/desktop_open.h"
#include "core/formats.h"
#include "platform/local_socket.h"
#include "support/support.h"

using namespace testing_support;

namespace {

class DesktopOpenFiles : public ::testing::Test {
 protected:
  void SetUp() override { BuildAcceptedExtensions(); }
  TempDir dir;
};

TEST_F(DesktopOpenFiles, WindowTakesOnlyAbsolutePathsOfExistingAcceptedFiles) {
  WriteFile(dir / "photo.tga", "x");
  WriteFile(dir / "LOUD.TARGA", "x");
  WriteFile(dir / "empty.tga", "");
  WriteFile(dir / "notes.txt", "x");
  WriteFile(dir / "tga", "x");
  fs::create_directory(dir / "folder.tga");
  const std::string longName = dir.path() + "/" + std::string(kMaxHandedPath, 'a') + ".tga";

  // A Linux name may hold any byte but NUL: a line end, a per cent sign.
  const std::string odd = dir / "new\nline 100%\x01.tga";
  WriteFile(odd, "x");

  struct Case {
    std::string line;  // as it comes over the socket
    bool taken;
  };
  const Case cases[] = {
      {dir / "photo.tga", true},
      {dir / "LOUD.TARGA", true},
      {dir / "empty.tga", false},   // the engine refuses an empty file
      {dir / "notes.txt", false},   // not a type the program converts
      {dir / "tga", false},         // no extension at all
      {dir / "folder.tga", true},   // a folder: the window converts it whole
      {dir / "missing.tga", false},
      {"photo.tga", false},  // relative: the window's folder is not the sender's
      {HandOverLine(odd), true},
      {dir / "photo.tga\r", false},  // control bytes come escaped, never bare
      {dir / "sub/../photo.tga\tx", false},
      {dir / "photo%2.tga", false},  // not an escape
      {std::string(dir / "photo.tga") + "%00", false},  // NUL is in no name
      {longName, false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string file = "unchanged", sent;
    const std::string answer = AnswerHandOver(c.line, file);
    EXPECT_EQ(answer, c.taken ? "ok" : "refused") << c.line.substr(0, 200);
    EXPECT_EQ(file, c.taken && HandOverPath(c.line, sent) ? sent : "") << c.line.substr(0, 200);
  }
  EXPECT_EQ(HandOverLine(odd).find_first_of("\n\x01"), std::string::npos);
  std::string back;
  ASSERT_TRUE(HandOverPath(HandOverLine(odd), back));
  EXPECT_EQ(back, odd);
}

TEST_F(DesktopOpenFiles, RelativeArgumentBecomesAbsoluteFromCurrentFolder) {
  WriteFile(dir / "photo.tga", "x");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(OpenableInputFile("photo.tga"), dir / "photo.tga");
  EXPECT_EQ(OpenableInputFile("missing.tga"), "");
  EXPECT_EQ(OpenableInputFile("-i"), "");
  fs::current_path(before);
}

TEST_F(DesktopOpenFiles, NoListenerWhenSocketIsMissingOrStale) {
  std::string answer;
  EXPECT_EQ(platform::ExchangeLocalLine(dir / "none.socket", "x", answer, 2000), platform::LocalExchange::kNoListener);
  // A socket file left by a window that was killed: nobody accepts on it.
  const std::string stale = dir / "stale.socket";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  EXPECT_EQ(platform::ExchangeLocalLine(stale, "x", answer, 2000), platform::LocalExchange::kNoListener);
}

}  // namespace
