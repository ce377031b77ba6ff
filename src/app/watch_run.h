// A folder kept converted from the command line (--watch): after the first
// run, each Targa file that lands or is rewritten is converted once finished.
#pragma once

#include <functional>
#include <string>

#include "engine/run/run.h"
#include "engine/run/watch.h"
#include "settings/settings.h"

// Starts watching the run's input folder before the first run lists it, so that
// nothing landing meanwhile is missed, and holds SIGINT and SIGTERM to a
// graceful stop from now until KeepFolderConverted returns. False, after an
// error line, when the folder cannot be watched.
bool BeginFolderWatch(FolderWatch& watch, const std::string& root, double pollSeconds, bool quiet);

// The line a converted file gets while a folder is watched.
void ShowConverted(const std::string& input, const std::string& output);

// Converts the files the watch finds ready until SIGINT or SIGTERM, which let
// the files in flight finish. `belongs` says which files are this run's (its
// share); a file whose output is already newer than it is left alone. Each
// converted file gets one line on standard output unless quiet; a failed one
// is named on standard error and the watch goes on.
void KeepFolderConverted(FolderWatch& watch, ConversionRun& run, const ConversionSettings& s,
                         const std::function<bool(const std::string&)>& belongs, bool debug, bool quiet);
