// The set of files a run converts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/run/run.h"

// Adds one file, replacing what the set held. Refuses an existing empty file
// and a file whose extension (lower-cased) is not an accepted input extension.
// True when the path's extension (any letter case) is one the input formats accept.
bool HasAcceptedInputExtension(const std::string& path);
bool AddInputFile(ConversionRun& run, const std::string& path);

// Fills the set with every file below run.inputRoot (a folder ending in "/"),
// at any depth, whose extension (lower-cased) is accepted and that is not empty;
// each entry's relative subfolder is its folder below the root. Links to files
// are taken, links to folders are not followed. Folders that cannot be read are
// skipped and named in `unreadable`. Returns the number of entries.
// With `passedOver`, files of an accepted extension that cannot be converted
// (empty, or a link to nothing) are named there with the reason.
struct PassedOverFile {
  std::string path;
  std::string relativeSubfolder;
  std::string reason;
};
int AddInputFolder(ConversionRun& run, std::vector<std::string>& unreadable,
                   std::vector<PassedOverFile>* passedOver = nullptr);

// Fills the set with the files of `paths` that AddInputFile would take, in the
// order given (a repeated path counts once); the worker keeps that order.
// Returns the number of entries.
int AddInputList(ConversionRun& run, const std::vector<std::string>& paths);

// The folder part of `path` below `root` when it begins with `root`; otherwise
// empty.
std::string RelativeSubfolder(const std::string& path, const std::string& root);

// The graphical face registers what it does after a file was added.
void SetInputFileAddedHook(std::function<void(const std::string&)> hook);
