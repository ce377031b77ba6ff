// Output file names from the filename mask, and the same tokens in watermark text.
#pragma once

#include <string>

#include "engine/run.h"
#include "settings/settings.h"

// Output folder, relative subfolder (when kept) and the expanded mask.
std::string OutputFilePath(const ConversionRun& run, const ConversionSettings& s);
// The filename mask, lower-cased as a whole, with its tokens replaced.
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
