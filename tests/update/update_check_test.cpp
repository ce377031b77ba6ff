// The update check against a server of the test's own on 127.0.0.1: what each
// answer leads to, the request sent, and the limits on silent and slow servers.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "update/http.h"
#include "update/site.h"
#include "update/test_server.h"
#include "update/update_fixture.h"

using namespace testing_support;
using Manner = TestHttpServer::Manner;

namespace {

// Builds an HTTP/1.0 200 reply whose headers end in the blank line, so the body follows at once:
// Answer("281") ends in "text/plain\r\n\r\n281".
std::string Answer(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

// One case: the server's full reply, the outcome the check must reach, and what the server does
// after sending; most cases answer and close.
struct AnswerCase {
  const char* name;
  std::string answer;
  UpdateOutcome outcome;
  Manner manner = Manner::kAnswerAndClose;
};

// The cases treat 280 as the running version: "2801" must read as 280 and "3.0" as 3, neither
// newer. The zero-byte reply is built with an explicit length of 28 (17 for the status line, 3 for
// "X: ", the zero byte, 4 for the blank line, 3 for "281"), or the string would stop at the zero
// byte.
const AnswerCase kAnswerCases[] = {
    {"Same", Answer("280"), UpdateOutcome::kNoUpdate},
    {"Newer", Answer("281"), UpdateOutcome::kNewVersion},
    {"Zero", Answer("0"), UpdateOutcome::kConnectionProblem},
    {"Letters", Answer("new"), UpdateOutcome::kConnectionProblem},
    {"EmptyBody", Answer(""), UpdateOutcome::kConnectionProblem},
    {"FourDigitsCutToThree", Answer("2801"), UpdateOutcome::kNoUpdate},
    {"DecimalPointReadsLeadingDigits", Answer("3.0"), UpdateOutcome::kNoUpdate},
    {"BlanksAroundTrimmed", Answer("  281  "), UpdateOutcome::kNewVersion},
    {"SecondBlankLineEndsBody", Answer("281\r\n\r\n999"), UpdateOutcome::kNewVersion},
    {"NoBlankLineAfterHeaders", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n281", UpdateOutcome::kConnectionProblem},
    {"ZeroByteBeforeBlankLine", std::string("HTTP/1.0 200 OK\r\nX: \0\r\n\r\n281", 28), UpdateOutcome::kConnectionProblem},
    // Only 2048 bytes are read: a blank line beyond them is never seen, and a
    // full buffer ends the receive although the server keeps the connection.
    {"BlankLineBeyondTheBuffer", "HTTP/1.0 200 OK\r\nX: " + std::string(2100, 'x') + Answer("281"),
     UpdateOutcome::kConnectionProblem, Manner::kAnswerAndHold},
    {"LongHeadersWithinTheBuffer", "HTTP/1.0 200 OK\r\nX: " + std::string(1900, 'x') + "\r\n\r\n281",
     UpdateOutcome::kNewVersion},
};

// Adds a parameter to UpdateTest, whose SetUp loads the language table the box texts come from.
class AnswerTest : public UpdateTest, public ::testing::WithParamInterface<AnswerCase> {};

// Each case gets its own server on a fresh port, with VELMORA_SITE pointed at it for the test's
// duration only.
TEST_P(AnswerTest, LeadsToItsBox) {
  const AnswerCase& c = GetParam();
  TestHttpServer server(c.manner, c.answer);
  ScopedEnvironment site("VELMORA_SITE", server.site());
  RecordingFace user;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckForUpdate(user.Face()), c.outcome);
  // Both success outcomes have their own box; every other outcome expects the connection problem
  // box.
  const std::string expected = c.outcome == UpdateOutcome::kNoUpdate     ? kNoUpdateBox
                               : c.outcome == UpdateOutcome::kNewVersion ? kNewUpdateBox
                                                                         : kConnectionProblemBox;
  EXPECT_EQ(user.boxes, std::vector<std::string>{expected});
  // RecordingFace answers No by default, so even a newer version must open nothing.
  EXPECT_TRUE(user.opened.empty()) << "the answer to the question was No";
  // None of these servers is slow: the check must not sit out the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHttpLimitMs / 2));
}

// The name lambda turns each case's name into the test name, e.g.
// Bodies/AnswerTest.LeadsToItsBox/Newer.
INSTANTIATE_TEST_SUITE_P(Bodies, AnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With answer set to true, the question about version 300 is accepted and the homepage under the
// test site is handed to openAddress.
TEST_F(UpdateTest, YesToANewerVersionOpensTheHomepage) {
  TestHttpServer server(Manner::kAnswerAndClose, Answer("300"));
  ScopedEnvironment site("VELMORA_SITE", server.site());
  RecordingFace user;
  user.answer = true;
  EXPECT_EQ(CheckForUpdate(user.Face()), UpdateOutcome::kNewVersion);
  EXPECT_EQ(user.opened, std::vector<std::string>{server.site() + "/velmora/"});
}

// Calls HttpGet directly: user part and query are dropped, a missing path becomes "/", and an
// empty agent is replaced by kDefaultAgent.
TEST_F(UpdateTest, RequestIsTheFiveLinesWithoutQueryOrUserPart) {
  struct Case {
    std::string urlTail;  // after "http://", with the port filled in
    std::string agent;
    std::string expected;
  };
  const std::string tail =
      "Host: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: %AGENT%\r\nConnection: close\r\n\r\n";
  // Substitutes the agent for the 7-character "%AGENT%" placeholder, giving the GET line plus four
  // fixed header lines.
  auto request = [&](const std::string& path, const std::string& agent) {
    std::string r = "GET " + path + " HTTP/1.0\r\n" + tail;
    return r.replace(r.find("%AGENT%"), 7, agent);
  };
  const Case cases[] = {
      {"127.0.0.1:%PORT%/files/velmora.dat", "Varnello TGA to JPG 2.8",
       request("/files/velmora.dat", "Varnello TGA to JPG 2.8")},
      {"someone:secret@127.0.0.1:%PORT%/a/b.dat?x=1&y=2", "", request("/a/b.dat", kDefaultAgent)},
      {"127.0.0.1:%PORT%?x=1", "Agent", request("/", "Agent")},
  };
  for (const Case& c : cases) {
    TestHttpServer server(Manner::kAnswerAndClose, Answer("281"));
    std::string url = "http://" + c.urlTail;
    // The port is known only once the server has bound, so the 6-character "%PORT%" is filled in
    // here.
    url.replace(url.find("%PORT%"), 6, std::to_string(server.port()));
    EXPECT_EQ(HttpGet(url, c.agent), "281") << url;
    // request() joins the server thread first for kAnswerAndClose, so the recorded request is
    // complete before it is compared.
    EXPECT_EQ(server.request(), c.expected) << url;
  }
}

// The check's own request asks for /files/velmora.dat under the site and sends the product title
// as User-Agent.
TEST_F(UpdateTest, CheckSendsTheTitleAsAgentForTheVersionFile) {
  TestHttpServer server(Manner::kAnswerAndClose, Answer("280"));
  ScopedEnvironment site("VELMORA_SITE", server.site());
  RecordingFace user;
  CheckForUpdate(user.Face());
  EXPECT_EQ(server.request(),
            "GET /files/velmora.dat HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent: Varnello TGA to JPG 2.8\r\nConnection: close\r\n\r\n");
}

// kRefuse binds a port but never listens, so the connect fails at once.
TEST_F(UpdateTest, RefusedConnectionIsAConnectionProblem) {
  TestHttpServer server(Manner::kRefuse);
  ScopedEnvironment site("VELMORA_SITE", server.site());
  RecordingFace user;
  EXPECT_EQ(CheckForUpdate(user.Face()), UpdateOutcome::kConnectionProblem);
  EXPECT_EQ(user.boxes, std::vector<std::string>{kConnectionProblemBox});
}

// A server that never finishes must not hold the check beyond the limit,
// whether it sends nothing or a byte now and then.
class SlowServerTest : public UpdateTest, public ::testing::WithParamInterface<Manner> {};

// The reply lacks the blank line, so it never completes. The trickle server sends a byte every 50
// ms without end, so giving up near kHttpLimitMs means the limit bounds the whole exchange, not
// just the wait for each byte; 3 s of slack covers scheduling.
TEST_P(SlowServerTest, CheckGivesUpWhenTheLimitPasses) {
  TestHttpServer server(GetParam(), "HTTP/1.0 200 OK\r\nX-Slow: 1\r\n");
  ScopedEnvironment site("VELMORA_SITE", server.site());
  RecordingFace user;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckForUpdate(user.Face()), UpdateOutcome::kConnectionProblem);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), kHttpLimitMs - 100);
  EXPECT_LT(waited.count(), kHttpLimitMs + 3000);
  EXPECT_EQ(user.boxes, std::vector<std::string>{kConnectionProblemBox});
}

// The name lambda labels the two instances Silent and Trickle.
INSTANTIATE_TEST_SUITE_P(Servers, SlowServerTest, ::testing::Values(Manner::kSilent, Manner::kTrickle),
                         [](const auto& info) { return info.param == Manner::kSilent ? "Silent" : "Trickle"; });

// The scheme is optional and the port defaults to 80; a user part and query are cut and '@' inside
// the path is kept. An empty host, port 0 or above 65535, a blank and CR/LF are refused.
TEST(UrlSplit, HostPortAndPath) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://www.varnello.example/files/velmora.dat", true, "www.varnello.example", 80, "/files/velmora.dat"},
      {"http://user:pw@host.example:8080/a/b?q=1", true, "host.example", 8080, "/a/b"},
      {"http://host.example", true, "host.example", 80, "/"},
      {"http://host.example?q=/x", true, "host.example", 80, "/"},
      {"http://host.example/a@b/c", true, "host.example", 80, "/a@b/c"},
      {"host.example:81/x", true, "host.example", 81, "/x"},
      {"", false, "", 80, "/"},
      {"http://:80/x", false, "", 80, "/x"},
      {"http://host.example:0/", false, "host.example", 0, "/"},
      {"http://host.example:99999/", false, "", 80, ""},
      {"http://host.example/a b", false, "", 80, ""},
      {"http://host.example\r\nX-Injected: 1/", false, "", 80, ""},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    EXPECT_EQ(SplitUrl(c.url, parts), c.ok) << c.url;
    // For refused URLs only the return value is checked; the table's other fields are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

// The inner block ends its ScopedEnvironment before the next one sets the variable again, so the
// two never overlap.
TEST(SiteAddresses, AllDeriveFromTheSite) {
  {
    ScopedEnvironment site("VELMORA_SITE", "http://127.0.0.1:8080/");
    EXPECT_EQ(VersionFileAddress(), "http://127.0.0.1:8080/files/velmora.dat");
    EXPECT_EQ(HomepageAddress(), "http://127.0.0.1:8080/velmora/");
    EXPECT_EQ(UninstallAddress(), "http://127.0.0.1:8080/velmora/uninstall.html");
    EXPECT_EQ(ConverterSearchAddress("tga", "jpeg"), "http://127.0.0.1:8080/find/tga-jpeg/");
    // The mailbox is support@ plus the site's host, with the subject's blanks written as %20.
    EXPECT_EQ(FeedbackMailto(), "mailto:support@127.0.0.1?subject=Varnello%20TGA%20to%20JPG%202.8%20Feedback");
  }
  // With the variable empty the addresses come from the built-in site.
  ScopedEnvironment site("VELMORA_SITE", "");
  UrlParts parts;
  ASSERT_TRUE(SplitUrl(HomepageAddress(), parts));
  EXPECT_TRUE(parts.host.ends_with(".example")) << "the built-in site lies under a reserved example domain";
  EXPECT_EQ(SupportMailbox(), "support@" + parts.host.substr(parts.host.rfind("www.", 0) == 0 ? 4 : 0));
}

}  // namespace
