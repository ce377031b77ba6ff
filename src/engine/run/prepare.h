// Run preparation shared by both faces: everything the worker needs from the
// settings beyond the input set.
#pragma once

#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "engine/run/run.h"
#include "settings/settings.h"

enum class PrepareResult { kReady, kNoOverlayModule, kNoWatermarkFont };

// Sets the output format id, the target depth and the save flags for
// run.outputExtension (a valid output format), and, when the settings ask for
// an overlay, opens the overlay module and loads the watermark font (decoding
// run.inputPath meanwhile, for the worker to take). On
// kNoOverlayModule, detail says why the module cannot be loaded.
PrepareResult PrepareConversionRun(ConversionRun& run, const ConversionSettings& s, std::string& detail);

// Releases what the preparation took, after the overlays of a piped input that
// may still use it; call after the worker has ended.
void FinishConversionRun(ConversionRun& run);

// A killed run can leave its temporary file behind. Removes the files of ours
// in folder (".velmora-" six letters or digits ".tmp", regular, owned by this
// user) last changed more than an hour before now; nothing else.
void SweepStaleTemporaries(const std::string& folder, std::time_t now);

// The folders a run has swept: each folder it writes into (mirrored subfolders
// and those a mask makes too) is swept once, before its first file.
struct SweptFolders {
  std::mutex mutex;
  std::set<std::string> folders;
};
// Sweeps `folder` unless this run already did.
void SweepStaleTemporariesOnce(SweptFolders& swept, const std::string& folder);
