// Output file names from the filename mask, and the same tokens in watermark text.
#pragma once

#include <string>

#include "engine/run/run.h"
#include "settings/settings.h"

// Output folder, relative subfolder (when kept) and the expanded mask.
std::string OutputFilePath(const ConversionRun& run, const ConversionSettings& s);
// The filename mask, lower-cased as a whole, with its tokens replaced in their
// fixed order. Values are put in as they are: a token in a file's name, or one
// that a value would complete with the mask's text, is never expanded.
std::string ExpandFilenameMask(const ConversionRun& run, const ConversionSettings& s);
// Why an expanded filename mask may not be used: it is absolute or climbs out
// with a ".." part, and would write outside the output folder. Empty when the
// name stays inside (subfolders of the output folder are fine).
std::string NameLeavesOutputFolder(const std::string& expandedMask);
// The watermark Text with its tokens replaced; literal text keeps its case.
std::string ExpandWatermarkText(const ConversionRun& run, const ConversionSettings& s);
// Replaces every occurrence of one token (matched without regard to case).
std::string ReplaceNameToken(const std::string& text, const std::string& token, const ConversionRun& run);

// Whether the mask gives a file the same name in every run: no counter, random
// or date token. Only then can an earlier run's output be found again.
bool MaskNamesAlike(const ConversionSettings& s);
// Whether the name waits for the processed image (%width%, %height%, %bpp%).
bool MaskNeedsImage(const ConversionSettings& s);

// A path with "." parts, doubled slashes and "x/.." folded away: two names that
// reach one file in the same way compare equal.
std::string NormalOutputName(const std::string& path);

// The name that decides a file's share of a sharded run: its output path relative
// to the output folder as one run over every file writes it, normalised.
// Tokens that wait for the picture stay as written, so names that could meet
// after processing meet here too.
std::string ShardName(const ConversionRun& run, const ConversionSettings& s);
// The share, 1 to count, of a ShardName: 1 + FNV-1a-64(name) mod count. Part of
// the interface: a share of a name never changes between versions.
int ShardOf(const std::string& name, int count);
