/*
 * Clears the process's one conversion record between runs, keeping its run mode and last output
 * size, and hands that shared record out.
 */
#include "engine/run/run.h"

#include "core/formats.h"
#include "platform/platform.h"

void ResetEngine(ConversionRun& run) {
  const int32_t keptWidth = run.outputWidth;
  const int32_t keptHeight = run.outputHeight;
  const std::string runMode = run.runMode;  // the run mode lasts for the process
  // Everything else, the input set and pointers included, returns to its defaults here, so the
  // kept values are restored after.
  run = ConversionRun{};
  run.runMode = runMode;
  run.outputWidth = keptWidth;
  run.outputHeight = keptHeight;
  run.randomToken = platform::RandomInt(1, 99999);
  run.sequenceNumber = 1;
  BuildAcceptedExtensions();
}

ConversionRun& GlobalRun() {
  static ConversionRun run;
  return run;
}
