// Names and values of command-line arguments.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/run/run.h"
#include "settings/settings.h"

// Upper-cased option name of argument i: the part before "=" of a "--" argument,
// a whole "-" argument, or empty; empty past the end.
std::string ArgumentName(const std::vector<std::string>& args, size_t i);
// The text after the first "=" of a "--" argument, else the whole trimmed argument.
std::string ArgumentValue(const std::vector<std::string>& args, size_t i);

struct ParsedArguments {
  std::string input;  // the value of -i
  bool quiet = false;
  int shardIndex = 1, shardCount = 0;  // --shard=K/N; 0 without it
  bool watch = false;      // --watch, or --watch-poll
  double watchPoll = 0;    // --watch-poll=SECONDS; 0 for change events
  bool pause = false;
  std::string error;  // empty, or the message that ended the walk
  // One line per argument that was ignored or not wholly understood, in the
  // form "<argument>: <what happened>", for standard error.
  std::vector<std::string> warnings;
  // The warnings about unknown options alone: a window start shows these, as
  // a typo there would otherwise open the window without a word.
  std::vector<std::string> unknownOptions;
};

// Walks the arguments left to right: core options go to the run, processing
// options and profiles to the settings, in order; stops at the first error.
// Anything else is ignored, with a warning.
ParsedArguments WalkArguments(const std::vector<std::string>& args, ConversionRun& run, ConversionSettings& s);

// Options of the command line that --help, whose text is fixed, does not list:
// one row each, with the upper-cased name, the usage form, what applies its value
// (an error text, or empty) and one line of description for the manual page.
struct UnlistedOption {
  const char* name;
  const char* usage;
  std::string (*apply)(const std::string& argument, const std::string& value, ConversionRun& run,
                       ParsedArguments& parsed);
  const char* summary;
};
std::span<const UnlistedOption> UnlistedCoreOptions();
