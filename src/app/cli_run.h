// The command-line run: checks, debug echo, import, conversion and totals.
#pragma once

#include <string>

#include "engine/run.h"
#include "settings/settings.h"

// What the command line asks of a run beyond the settings.
struct CommandLineRequest {
  std::string input;  // -i: a file, a folder, or "-" for standard input
  bool quiet = false;
  // --shard=K/N: of a folder's sorted files, those whose index is K-1 modulo N.
  int shardIndex = 1, shardCount = 1;
};

// Prints status lines unless quiet, error lines always. An output folder of
// "-" sends the image to standard output (the caller has sent the lines to
// standard error). True when every file was converted, or skipped as up to date.
bool RunCommandLineConversion(ConversionRun& run, const ConversionSettings& s, const CommandLineRequest& request);

// Why -o - cannot be used with this input here (a folder, or a terminal on
// standard output); empty when it can or was not asked for.
std::string PipeArgumentError(const std::string& input, const std::string& output);
