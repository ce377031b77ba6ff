#include "app/arguments.h"

#include <cctype>
#include <charconv>

#include "app/options.h"
#include "app/profile.h"
#include "engine/run/worker_pool.h"
#include "settings/readers.h"

std::string ArgumentName(const std::vector<std::string>& args, size_t i) {
  if (i >= args.size()) return {};
  const std::string arg = TrimBlanks(args[i]);
  std::string name;
  if (arg.rfind("--", 0) == 0)
    name = arg.substr(0, arg.find('='));
  else if (arg.rfind("-", 0) == 0)
    name = arg;
  else
    return {};
  // Every option name is ASCII, so ASCII upper-casing matches all of them and
  // leaves other bytes (even invalid UTF-8) alone.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string ArgumentValue(const std::vector<std::string>& args, size_t i) {
  if (i >= args.size()) return {};
  const std::string arg = TrimBlanks(args[i]);
  const size_t eq = arg.find('=');
  if (arg.rfind("--", 0) == 0 && eq != std::string::npos) return arg.substr(eq + 1);
  return arg;
}

namespace {

bool IsCoreValueOption(const std::string& name) {
  return name == "-I" || name == "--INPUT" || name == "-O" || name == "--OUTPUT" || name == "-C" ||
         name == "--CONVERSION";
}

// Options that choose the mode, and only as the first argument.
bool IsModeOption(const std::string& name) {
  for (const char* mode : {"-H", "-?", "--HELP", "-V", "--VERSION", "-U", "-T"})
    if (name == mode) return true;
  return false;
}

// Workers of a folder run: a count, or 0 for one per usable processor.
std::string ApplyJobs(const std::string& argument, const std::string& value, ConversionRun& run,
                      ParsedArguments& parsed) {
  if (value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return "Invalid jobs value";
  run.jobs = std::stoi(value);
  if (run.jobs > kMaxJobs) {
    const std::string most = std::to_string(kMaxJobs);
    parsed.warnings.push_back(argument + ": at most " + most + " files are converted at once, " + most + " are used");
  }
  return {};
}

// "K/N" with 1 <= K <= N, both plain decimal numbers of at most six digits.
std::string ApplyShard(const std::string&, const std::string& value, ConversionRun&, ParsedArguments& parsed) {
  const size_t slash = value.find('/');
  if (slash == std::string::npos) return "Invalid shard value";
  const std::string k = value.substr(0, slash), n = value.substr(slash + 1);
  for (const std::string& part : {k, n})
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
      return "Invalid shard value";
  parsed.shardIndex = std::stoi(k);
  parsed.shardCount = std::stoi(n);
  return parsed.shardIndex >= 1 && parsed.shardIndex <= parsed.shardCount ? std::string() : "Invalid shard value";
}

std::string ApplyWatch(const std::string&, const std::string&, ConversionRun&, ParsedArguments& parsed) {
  parsed.watch = true;
  return {};
}

// Seconds between listings, a decimal number from 0.1 to a day.
std::string ApplyWatchPoll(const std::string&, const std::string& value, ConversionRun&, ParsedArguments& parsed) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  // Digits and a point only, whatever the locale: no sign, exponent or "inf".
  const bool plain = value.size() <= 10 && value.find_first_not_of("0123456789.") == std::string::npos;
  if (!plain || std::from_chars(value.data(), end, seconds).ptr != end || !(seconds >= 0.1 && seconds <= 86400))
    return "Invalid watch-poll value";
  parsed.watch = true;
  parsed.watchPoll = seconds;
  return {};
}

// clang-format off
const UnlistedOption kUnlistedOptions[] = {
  {"--JOBS", "--jobs=N", ApplyJobs,
   "Convert N files at once when the input is a folder; 0 (the default) means one per processor this process may "
   "use (its CPU affinity and quota), 1 one file after the other. Names and lines are the same whatever N is."},
  {"--SHARD", "--shard=K/N", ApplyShard,
   "Convert only share K of N of a folder: the files whose output name, relative to the output folder, has a "
   "fixed hash (FNV-1a, 64 bits) that is K-1 modulo N. The N shares together convert every file once, whatever "
   "each lists, so N machines or jobs can split one folder. The filename mask may not hold %n%, %rnd% or a date."},
  {"--WATCH", "--watch", ApplyWatch,
   "After converting the folder, keep watching it and everything below it until SIGINT or SIGTERM, which let the "
   "files being converted finish (exit status 0). Each Targa file that is new or rewritten is converted once its "
   "writer has finished: closed after writing or moved in, and whole by its own header and size; new subfolders "
   "are followed. One line per converted file (\"Converted: INPUT -> OUTPUT\") unless -q; a file that fails is "
   "named on standard error and the watch goes on. Works with --update (a restarted watcher converts nothing "
   "twice), --shard (each watcher takes its share) and --jobs. On network file systems, where change events may "
   "not arrive, the folder is listed again every 2 seconds."},
  {"--WATCH-POLL", "--watch-poll=SECONDS", ApplyWatchPoll,
   "Like --watch, but list the folder again every SECONDS (0.1 to 86400) instead of waiting for change events; a "
   "file is taken once it stood unchanged for one interval and is whole."},
};
// clang-format on

// Processing options whose value must be a number of at least `lowest`: the
// number reader takes any text, and a font of size 0 from "notanumber" would
// be drawn as nothing at all.
struct CheckedNumber {
  const char* name;
  int64_t lowest;
};
constexpr CheckedNumber kCheckedNumbers[] = {{"--WM-FONT-SIZE", 1}};

// "Invalid <option> value" when the option's value is refused; empty otherwise.
std::string CheckNumber(const std::string& upperName, const std::string& value) {
  for (const CheckedNumber& n : kCheckedNumbers)
    if (upperName == n.name && ReadInteger(value) < n.lowest) {
      std::string option = upperName.substr(2);
      for (char& c : option) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return "Invalid " + option + " value";
    }
  return {};
}

const UnlistedOption* FindUnlistedOption(const std::string& upperName) {
  for (const UnlistedOption& option : kUnlistedOptions)
    if (upperName == option.name) return &option;
  return nullptr;
}

}  // namespace

std::span<const UnlistedOption> UnlistedCoreOptions() { return kUnlistedOptions; }

ParsedArguments WalkArguments(const std::vector<std::string>& args, ConversionRun& run, ConversionSettings& s) {
  ParsedArguments parsed;
  run.jobs = 0;  // a command line uses every core unless --jobs says otherwise
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string name = ArgumentName(args, i);
    if (IsCoreValueOption(name)) {
      if (name == "-I" || name == "--INPUT") run.commandLine = true;
      const bool shortForm = name.size() == 2;
      if (shortForm) ++i;
      const std::string value = ArgumentValue(args, i);
      // "-" alone is standard input or standard output.
      const bool standardStream = value == "-" && name != "-C" && name != "--CONVERSION";
      if (value.empty() || (value[0] == '-' && !standardStream)) {
        parsed.error = "Incorrect number of parameters";
        break;
      }
      if (name == "-I" || name == "--INPUT") parsed.input = value, run.inputRoot = value;
      else if (name == "-O" || name == "--OUTPUT") run.outputFolder = value;
      else run.outputExtension = value;
      continue;
    }
    if (const UnlistedOption* option = FindUnlistedOption(name)) {
      // A usage without "=" is a flag, and takes no value.
      const bool flag = std::string(option->usage).find('=') == std::string::npos;
      const std::string value = flag ? std::string() : ArgumentValue(args, i);
      if (!flag && (value.empty() || value.rfind("--", 0) == 0)) {
        parsed.error = "Incorrect number of parameters";
        break;
      }
      parsed.error = option->apply(TrimBlanks(args[i]), value, run, parsed);
      if (!parsed.error.empty()) break;
      continue;
    }
    OptionKind kind;
    const bool isOption = ProcessingOptionKind(name, kind);
    if (isOption || name == "--PROFILE") {
      const bool takesValue = !isOption || kind != OptionKind::Flag;
      // A processing option takes its value only after "=", never from the next
      // argument; without "=" the value is the option itself and is refused.
      const std::string value = ArgumentValue(args, i);
      if (takesValue && (value.empty() || value.rfind("--", 0) == 0)) {
        parsed.error = "Incorrect number of parameters";
        break;
      }
      if (isOption) {
        parsed.error = CheckNumber(name, value);
        if (!parsed.error.empty()) break;
        std::string warning;
        ApplyProcessingOption(s, name, value, false, &warning);
        if (!warning.empty()) parsed.warnings.push_back(TrimBlanks(args[i]) + ": " + warning);
      } else if (!LoadProfile(value, s, &parsed.warnings)) {
        parsed.error = "Invalid profile file";
        break;
      }
      continue;
    }
    if (name == "-D" || name == "--DEBUG") run.runMode = "DEBUG";
    else if (name == "-Q" || name == "--QUIET") parsed.quiet = true;
    else if (name == "-P" || name == "--PAUSE") parsed.pause = true;
    // Anything else is ignored, but not in silence: a misspelt option or a
    // second file name would otherwise change the result without a word.
    else if (name.empty()) parsed.warnings.push_back(args[i] + ": extra argument, ignored");
    else if (IsModeOption(name)) parsed.warnings.push_back(args[i] + ": counts only as the first argument, ignored");
    else {
      parsed.warnings.push_back(args[i] + ": unknown option, ignored");
      parsed.unknownOptions.push_back(parsed.warnings.back());
    }
  }
  return parsed;
}
