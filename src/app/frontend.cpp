#include "app/frontend.h"

#include <FreeImage.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/gui_module.h"
#include "app/messages.h"
#include "core/product.h"
#include "app/cli_run.h"
#include "app/desktop_open.h"
#include "core/formats.h"
#include "engine/run/run.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

enum ExitCode { kExitDone = 0, kExitRefused = 1, kExitArguments = 2, kExitLocked = 3 };

// clang-format off
const char* const kHelpLines[] = {
  " ",
  "Usage: %s1% -i <filename> [options]",
  "       %s1% [FILE... | FOLDER]      Open the window with them",
  " ",
  "  %s1% -i example.%s2%",
  "  %s1% -i /tmp/example.%s2%",
  "  %s1% -i /tmp/example.%s2% -o /converted",
  "  %s1% -i /tmp/example.%s2% -o /converted --jpg-quality=95",
  " ",
  "Options:",
  " ",
  "  -h, -?, --help            Display this help and exit",
  "  -i FILE, --input=FILE     Set input file",
  "  -o PATH, --output=PATH    Set output folder",
  "  -c STR, --conversion=STR  Set output extension, STR = (jpg | bmp | ...)",
  " ",
  "Advanced options:",
  " ",
  "  --width=NUM               Set output image width",
  "  --height=NUM              Set output image height",
  "  --filename-mask=STR       Define output filename format",
  "  --flip-horizontal         Flip output image horizontally",
  "  --flip-vertical           Flip output image vertically",
  "  --brightness=NUM          Set output image brightness, NUM = -100..100",
  "  --contrast=NUM            Set output image contrast, NUM = -100..100",
  "  --gamma=NUM               Set output image gamma, NUM = 0.01..9.99",
  "  --invert                  Invert output image",
  "  --greyscale               Greyscale output image",
  "  --profile=FILE            Set configuration file with required settings",
  "    ...                     Refer documentation for all available options",
  " ",
  "Other options:",
  " ",
  "  -q, --quiet               Don't print status messages to stdout",
  "  -d, --debug               Print debug information to stdout",
  "  -p, --pause               Pause at exit",
  "  -v, --version             Display version information and exit",
};
// clang-format on

std::string ProgramName(const std::string& path) {
  std::string name = platform::NamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::string(kShortName) : name;
}

void PrintHelp(const std::string& argv0) {
  const std::string name = ProgramName(argv0);
  const auto& extensions = InputFormatList();
  for (const char* line : kHelpLines) {
    const std::string& ext = extensions[static_cast<size_t>(platform::RandomInt(0, static_cast<int>(extensions.size()) - 1))];
    platform::WriteLine(FormatMessageText(line, name, ext));
  }
}

void PrintBanner() {
  std::string notice = kMakerNotice;
  const std::string copyright = "\xC2\xA9";
  for (size_t at; (at = notice.find(copyright)) != std::string::npos;) notice.replace(at, copyright.size(), "(c)");
  platform::WriteLine(TitleText());
  platform::WriteLine(notice);
  platform::WriteLine(MakerSite());
  platform::WriteLine(" ");
}

// A display the toolkit can open: an X or Wayland session, or a platform named
// explicitly (the offscreen one in tests). Without one the toolkit would abort
// the process, so this is checked before the module is even opened.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

enum class Face { kWindow, kScreenshots, kUninstallNotice };

// What a desktop start opens: its arguments, when every one is a bare path,
// each that names an existing file of an accepted type or a folder (absolute);
// empty when any argument is an option.
std::vector<std::string> DesktopInputs(const std::vector<std::string>& args) {
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!ArgumentName(args, i).empty()) return {};
    if (std::string input = OpenableInput(args[i]); !input.empty()) inputs.push_back(std::move(input));
  }
  return inputs;
}

// Only the window takes the per-user lock: it guards config.ini and the
// hand-over socket, which a command-line run never touches, so those run side
// by side. Returns the exit code of a start that must end here, or -1 when the
// lock is held and the window may open.
int RefuseSecondWindow(const platform::InstanceLock& lock, const std::vector<std::string>& args) {
  if (lock.state() == platform::InstanceLock::State::kBusy) {
    // A file opened from the desktop while the window is open goes to that
    // window; every other second start is refused as before.
    const std::vector<std::string> inputs = DesktopInputs(args);
    if (!inputs.empty()) {
      // A window that is still starting gets its files once it listens.
      switch (HandOverAll(inputs)) {
        case HandOverResult::kTaken:
          return kExitDone;
        case HandOverResult::kRefused:
          platform::WriteErrorLine("Error: the open window did not take " +
                                   (inputs.size() == 1 ? inputs.front() : std::string("the files")) +
                                   " (a conversion or a dialog is in progress)");
          return kExitRefused;
        case HandOverResult::kNoWindow:
          break;
      }
    }
    platform::WriteErrorLine("Error: another instance is running");
    return kExitLocked;
  }
  if (!lock.held()) {
    // Nothing else is running: saying so would send the user looking for it.
    platform::WriteErrorLine("Error: cannot take the instance lock: " + lock.error());
    return kExitRefused;
  }
  return -1;
}

int GraphicalMode(Face face, const std::vector<std::string>& args, int argc, char** argv,
                  const std::string& screenshotFolder = {}, const std::vector<std::string>& inputs = {}) {
  // A server installs the command line alone; the window is a package of its own.
  if (platform::FindModule(kGuiModuleFile).empty()) {
    platform::WriteErrorLine(std::string("Error: the desktop window is not installed (install the package ") +
                             kGuiPackageName + "); to convert without a window, give an input file with -i (see --help)");
    return kExitRefused;
  }
  const platform::InstanceLock lock(kShortName, TitleText());
  if (const int refused = RefuseSecondWindow(lock, args); refused >= 0) return refused;
  if (!HasDisplay()) {
    platform::WriteErrorLine("Error: no display to open the window on (DISPLAY is not set)");
    platform::WriteErrorLine(std::string(kShortName) +
                             ": to convert on the command line, give an input file with -i (see --help)");
    return kExitRefused;
  }
  std::string error;
  const auto* gui = static_cast<const GuiEntryPoints*>(platform::OpenModuleEntry(kGuiModuleFile, kGuiEntrySymbol, error));
  if (!gui) {
    platform::WriteErrorLine("Error: the desktop window cannot be loaded: " + error);
    return kExitRefused;
  }
  switch (face) {
    case Face::kScreenshots:
      return gui->runScreenshots(argc, argv, screenshotFolder.c_str());
    case Face::kUninstallNotice:
      return gui->showUninstallNotice(argc, argv);
    case Face::kWindow:
      break;
  }
  std::vector<const char*> paths;
  for (const std::string& input : inputs) paths.push_back(input.c_str());
  return gui->runWindow(argc, argv, paths.data(), static_cast<int>(paths.size()));
}

}  // namespace

std::span<const char* const> HelpTextLines() { return kHelpLines; }

int RunProgram(int argc, char** argv) {
  FreeImage_Initialise(FALSE);
  BuildAcceptedExtensions();
  platform::InstallInterruptCleanup();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return GraphicalMode(Face::kWindow, args, argc, argv);

  ConversionRun& run = GlobalRun();
  ConversionSettings& settings = GlobalSettings();
  ResetEngine(run);
  ResetSettings(settings, true);
  LoadLanguageTable("");

  const std::string first = ArgumentName(args, 0);
  if (first == "-U") return GraphicalMode(Face::kUninstallNotice, args, argc, argv);
  if (first == "-T") {
    run.runMode = "T";
    return GraphicalMode(Face::kScreenshots, args, argc, argv, ArgumentValue(args, 1));
  }
  if (first == "-V" || first == "--VERSION") {
    platform::SetConsoleTitle(TitleText());
    platform::WriteLine(VersionText(kVersionNumber));
    return kExitDone;
  }
  if (first == "-H" || first == "-?" || first == "--HELP") {
    platform::SetConsoleTitle(TitleText());
    PrintHelp(argc > 0 ? argv[0] : kShortName);
    return kExitDone;
  }

  ParsedArguments parsed = WalkArguments(args, run, settings);
  // With -o - standard output carries the image alone; every line goes to
  // standard error, refusals included.
  if (run.commandLine && run.outputFolder == "-") platform::SendLinesToStandardError();
  const CommandLineRequest request{parsed.input,      parsed.quiet, parsed.shardIndex, parsed.shardCount,
                                   parsed.watch, parsed.watchPoll};
  if (parsed.error.empty() && run.commandLine) parsed.error = RequestArgumentError(request, run.outputFolder, settings);
  if (!parsed.quiet && (run.commandLine || !parsed.error.empty()))
    for (const std::string& warning : parsed.warnings) platform::WriteErrorLine(std::string(kShortName) + ": " + warning);
  if (!parsed.error.empty()) {
    // -q writes nothing to the terminal that is not an error.
    if (!parsed.quiet) platform::SetConsoleTitle(TitleText());
    platform::WriteLine("Error: " + parsed.error);
    if (parsed.pause) platform::WaitForKey();
    return kExitArguments;
  }
  if (!run.commandLine) {
    // A typo that falls through to the window is named before anything else.
    if (!parsed.quiet)
      for (const std::string& warning : parsed.unknownOptions)
        platform::WriteErrorLine(std::string(kShortName) + ": " + warning);
    return GraphicalMode(Face::kWindow, args, argc, argv, {}, DesktopInputs(args));
  }

  if (!parsed.quiet) {
    platform::SetConsoleTitle(TitleText());
    PrintBanner();
  }
  const bool converted = RunCommandLineConversion(run, settings, request);
  if (parsed.pause) {
    platform::WriteLine("Press any key to exit.");
    platform::WaitForKey();
  }
  return converted ? kExitDone : kExitRefused;
}
