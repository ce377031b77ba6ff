// The command-line run: checks, debug echo, import, conversion and totals.
#pragma once

#include <string>

#include "engine/run/run.h"
#include "settings/settings.h"

// What the command line asks of a run beyond the settings.
struct CommandLineRequest {
  std::string input;  // -i: a file, a folder, or "-" for standard input
  bool quiet = false;
  // --shard=K/N: the files whose output name falls to share K of N (see
  // ShardOf); a count of 0 when no share was asked for.
  int shardIndex = 1, shardCount = 0;
  // --watch: after the run, keep the folder converted until SIGINT or SIGTERM;
  // watchPoll > 0 lists it again at that interval instead of taking events.
  bool watch = false;
  double watchPoll = 0;
};

// Prints status lines unless quiet, error lines always. An output folder of
// "-" sends the image to standard output (the caller has sent the lines to
// standard error). True when every file was converted, or skipped as up to date;
// with --watch, when the watch ended on request.
bool RunCommandLineConversion(ConversionRun& run, const ConversionSettings& s, const CommandLineRequest& request);

// Why the request cannot be run, as an argument error: -i - or -o - on a
// terminal, -o - with a folder input, --watch without a folder, or --shard
// with a mask whose names change from run to run. Empty when it can.
std::string RequestArgumentError(const CommandLineRequest& request, const std::string& output,
                                 const ConversionSettings& s);
