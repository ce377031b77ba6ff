// The manual page and the bash completion that the build writes from the option
// tables: every option is in both, the page renders cleanly, and completion
// offers what the program accepts.
#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "app/arguments.h"
#include "app/frontend.h"
#include "app/options.h"
#include "settings/keywords.h"
#include "support/process.h"

using namespace testing_support;

namespace {

const std::string kManPage = VELMORA_BUILD_DIR "/velmora.1";
const std::string kCompletion = VELMORA_BUILD_DIR "/velmora.bash";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every option the program takes: the help text's and the processing table's.
std::vector<std::string> AllOptionNames() {
  std::vector<std::string> names;
  const std::regex option(R"((?:^|[ ,])(-[-a-z?]+))");
  for (const char* line : HelpTextLines()) {
    const std::string text(line);
    const std::string forms = text.substr(0, text.find("   ", 2));
    for (std::sregex_iterator m(forms.begin(), forms.end(), option), end; m != end; ++m) names.push_back((*m)[1]);
  }
  for (const ProcessingOptionRow& row : ProcessingOptionRows()) names.push_back(Lower(row.name));
  for (const UnlistedOption& option : UnlistedCoreOptions()) {
    const std::string usage = option.usage;
    names.push_back(usage.substr(0, usage.find('=')));
  }
  return names;
}

std::string RoffEscaped(const std::string& name) { return std::regex_replace(name, std::regex("-"), "\\-"); }

TEST(OptionDocs, ManPageAndCompletionNameEveryOption) {
  const std::string man = ReadFile(kManPage);
  const std::string completion = ReadFile(kCompletion);
  const std::vector<std::string> names = AllOptionNames();
  ASSERT_EQ(std::count(names.begin(), names.end(), "--input"), 1);
  for (const std::string& name : names) {
    EXPECT_NE(man.find("\\fB" + RoffEscaped(name) + "\\fR"), std::string::npos) << name;
    EXPECT_TRUE(std::regex_search(completion, std::regex("[' ]" + std::regex_replace(name, std::regex("\\?"), "\\?") +
                                                         "=?[' ]")))
        << name;
  }
  // Each keyword option's entry lists every word it takes.
  for (const ProcessingOptionRow& row : ProcessingOptionRows()) {
    if (row.kind != OptionKind::Keyword) continue;
    const std::string tag = "\\fB" + RoffEscaped(Lower(row.name)) + "\\fR=\\fIWORD\\fR\n";
    const size_t at = man.find(tag);
    ASSERT_NE(at, std::string::npos) << row.name;
    const std::string entry = man.substr(at + tag.size(), man.find('\n', at + tag.size()) - at - tag.size());
    std::string words;
    for (const std::string& word : KeywordWords(row.family)) words += (words.empty() ? "" : ", ") + word;
    EXPECT_NE(entry.find("WORD is one of: " + words + "."), std::string::npos) << row.name << ": " << entry;
  }
}

TEST(OptionDocs, ManPageRendersWithoutWarnings) {
  TempDir home;
  Process man({"/usr/bin/man", "--warnings", "-l", kManPage}, {"MANWIDTH=80", "HOME=" + home.path()});
  ASSERT_TRUE(man.Wait(60));
  EXPECT_EQ(man.exitCode(), 0);
  EXPECT_EQ(man.errors(), "");
  EXPECT_NE(man.output().find("velmora - convert Truevision Targa images to JPEG"), std::string::npos)
      << man.output().substr(0, 400);
}

// The page holds no build time: a date the program takes from the clock at run
// time is described, not filled in, and the page's own date is SOURCE_DATE_EPOCH
// (none without it). Two runs a second apart write the same bytes.
TEST(OptionDocs, ManPageHoldsNoBuildTime) {
  struct Case {
    const char* epoch;
    const char* header;
  };
  const Case cases[] = {
      {"SOURCE_DATE_EPOCH=1797120386", ".TH VELMORA 1 \"2026-12-13\" \"velmora "},
      {"SOURCE_DATE_EPOCH=", ".TH VELMORA 1 \"\" \"velmora "},
      {"SOURCE_DATE_EPOCH=yesterday", ".TH VELMORA 1 \"\" \"velmora "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    TempDir out;
    std::vector<std::string> pages;
    for (const char* run : {"first", "second"}) {
      if (!pages.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      const std::string page = out / (std::string(run) + ".1");
      Process docgen({VELMORA_BUILD_DIR "/velmora-docgen", page, out / (std::string(run) + ".bash")}, {c.epoch});
      ASSERT_TRUE(docgen.Wait(60));
      ASSERT_EQ(docgen.exitCode(), 0) << docgen.errors();
      pages.push_back(ReadFile(page));
    }
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_NE(pages[0].find("\n" + std::string(c.header)), std::string::npos) << pages[0].substr(0, 200);
    EXPECT_NE(pages[0].find("\nSets Custom Timestamp (default the time of the run).\n"), std::string::npos);
  }
}

// Runs the completion function as bash would for the command line `line`
// (cursor at its end) in `folder`; returns the replies sorted.
std::vector<std::string> Complete(const std::string& line, const std::string& folder) {
  const std::string script =
      "source \"$1\"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\";"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
      "_velmora velmora; printf '%s\\n' \"${COMPREPLY[@]}\"";
  Process bash({"/bin/bash", "--norc", "-c", script, "bash", kCompletion, line}, {},
               [folder] { (void)!chdir(folder.c_str()); });
  EXPECT_TRUE(bash.Wait(30));
  EXPECT_EQ(bash.errors(), "") << line;
  std::vector<std::string> replies;
  std::istringstream lines(bash.output());
  for (std::string reply; std::getline(lines, reply);)
    if (!reply.empty()) replies.push_back(reply);
  std::sort(replies.begin(), replies.end());
  return replies;
}

TEST(OptionDocs, CompletionOffersOptionsValuesAndTargaFiles) {
  TempDir folder;
  for (const char* file : {"a.tga", "B.TARGA", "c.png", "d e.tga"}) WriteFile(folder / file, "x");
  fs::create_directory(folder / "sub");

  std::vector<std::string> watermark;
  for (const ProcessingOptionRow& row : ProcessingOptionRows())
    if (std::string(row.name).rfind("--WM-", 0) == 0)
      watermark.push_back(Lower(row.name) + (row.kind == OptionKind::Flag ? "" : "="));
  std::sort(watermark.begin(), watermark.end());

  struct Case {
    std::string line;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"velmora --wm-", watermark},
      {"velmora -i a.tga --wm-text-position=bottom", {"bottomcenter", "bottomleft", "bottomright"}},
      {"velmora --JPG-CHROMA=", {"high", "low", "medium", "none"}},
      {"velmora --jpg-q", {"--jpg-quality="}},
      {"velmora --vers", {"--version"}},
      {"velmora -c ", {"jpg"}},
      {"velmora -i a.tga -o ", {"sub"}},
      {"velmora ", {"B.TARGA", "a.tga", "d e.tga", "sub"}},
      {"velmora --wm-image=c", {"c.png"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line, folder.path()), c.replies) << c.line;
}

// An interactive bash in a pseudo-terminal of a private tmux server, with the
// completion loaded: keys go in as typed, the screen comes back as shown.
class Terminal {
 public:
  Terminal(const std::string& folder, const std::string& home) : socket_(home + "/tmux") {
    WriteFile(home + "/bashrc", "PS1='$ '\nsource '" + kCompletion + "'\ncd '" + folder + "'\n");
    Tmux({"new-session", "-d", "-x", "160", "-y", "40", "env", "-i", "HOME=" + home, "TERM=screen",
          "INPUTRC=/dev/null", "PATH=/usr/bin:/bin", "/bin/bash", "--noprofile", "--rcfile", home + "/bashrc", "-i"});
  }
  ~Terminal() { Tmux({"kill-server"}); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}); }
  // The screen once it shows `text`, or as it is after ten seconds.
  std::string ScreenWith(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 200; ++i) {
      if ((screen = Screen()).find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen;
  }

 private:
  std::string Tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/tmux", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    Process tmux(argv);
    EXPECT_TRUE(tmux.Wait(30));
    return tmux.output();
  }
  std::string socket_;
};

// What readline makes of the replies: the '=' of an option inserted as it is,
// names with blanks escaped once, values listed after the '='.
TEST(OptionDocs, CompletionInATerminal) {
  TempDir folder, home;
  for (const char* file : {"a.tga", "my file.tga"}) WriteFile(folder / file, "x");
  fs::create_directory(folder / "my dir");
  struct Case {
    const char* typed;
    std::vector<std::string> keys;
    const char* shown;        // on the screen afterwards
    const char* notShown;     // nowhere on the screen
  };
  const Case cases[] = {
      {"velmora --jpg-ch", {"Tab"}, "$ velmora --jpg-chroma=\n", "\\="},
      {"velmora --jpg-ch", {"Tab", "Tab", "Tab"}, "medium", "\\="},
      {"velmora -i my\\ d", {"Tab"}, "$ velmora -i my\\ dir/\n", "a.tga"},
      {"velmora -i my\\ ", {"Tab", "Tab"}, "my file.tga", "a.tga"},
      {"velmora my\\ f", {"Tab"}, "$ velmora my\\ file.tga\n", "a.tga"},
      {"velmora --wm-image=my\\ f", {"Tab"}, "$ velmora --wm-image=my\\ file.tga\n", "a.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Terminal terminal(folder.path(), home.path());
    // capture-pane drops trailing blanks: an empty prompt shows as "$".
    ASSERT_NE(terminal.ScreenWith("$").find("$"), std::string::npos) << terminal.Screen();
    terminal.Keys({"-l", c.typed});
    for (const std::string& key : c.keys) {
      terminal.Keys({key});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // readline tells one Tab from two by order only
    }
    const std::string screen = terminal.ScreenWith(c.shown);
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find(c.notShown), std::string::npos) << screen;
  }
}

}  // namespace
