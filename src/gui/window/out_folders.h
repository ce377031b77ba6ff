// The history of recent output folders kept in the Recent Out Folders setting:
// folder paths separated by tabs, most recent first.
#pragma once

#include <string>

#include "settings/settings.h"

namespace gui {

// Entry i (from 0) of a tab-separated history, blanks trimmed; empty past the end.
std::string OutFolderEntry(const std::string& history, int i);

// Two entries name the same folder when the CRC-32 values of their upper-cased
// texts are equal.
bool SameOutFolder(const std::string& a, const std::string& b);

// Puts `folder` at the head of the history, drops an earlier mention of it and
// keeps at most Out Folders Number entries (the new folder alone when that is 0
// or less). False, and nothing changed, when `folder` is empty.
bool RememberOutFolder(ConversionSettings& s, const std::string& folder);

}  // namespace gui
