// The conversion of a whole folder, as the command line runs it.
#pragma once

#include "engine/run/run.h"
#include "settings/settings.h"

// Runs the worker over the input set while the calling thread watches it: the
// reason of each failed file goes to standard error as the file ends, a
// progress bar is kept on a terminal's standard error (never when quiet, nor
// for a single file), and SIGINT or SIGTERM stop the start of new files while
// those being converted are finished. A run that walks its folder
// (run.inputWalk) names each folder it cannot read as it meets it. Returns when
// the worker has ended, with the number of folders left out.
int RunFolderConversion(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug,
                        bool quiet);
