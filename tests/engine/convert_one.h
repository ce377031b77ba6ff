// One file converted the way every run converts its files: through the worker
// pool, as an input set of that file alone.
#pragma once

#include "engine/run/worker.h"

inline bool ConvertOne(ConversionRun& run, const ConversionSettings& s) {
  run.inputFiles.clear();
  run.inputOrder.clear();
  run.inputFiles[run.inputPath].present = 1;
  ConversionProgress progress;
  ConversionWorker(run, s, progress, false);
  // The pool leaves the file's output name and failure in the run.
  return progress.convertedCount == 1;
}
