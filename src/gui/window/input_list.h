// What the input field holds: one path (a file or a folder, exactly as typed),
// or several files written as quoted names, as file choosers show a multiple
// selection: "/a/one.tga" "/a/two.tga". Inside quotes, \" stands for a quote
// and \\ for a backslash.
#pragma once

#include <string>
#include <vector>

#include "engine/run/run.h"

// The paths of the field's text. A text that does not begin with a quote is
// one path, trimmed; otherwise each quoted name is a path as written (blanks
// kept, escapes undone), and so is each run of non-blank characters between
// them (an unclosed quote runs to the end).
std::vector<std::string> ParseInputText(const std::string& text);

// The field's text for `paths`: one path as it is when ParseInputText gives
// it back unchanged, else quoted; several quoted and separated by a blank.
std::string InputListText(const std::vector<std::string>& paths);

// Fills the run's input set with a list, in its order: a file as it is, a
// folder as the files a folder run of it takes (each with its subfolder below
// that folder). Entries that give no file (missing, empty, not a picture,
// unreadable folders) are named in `leftOut`. Returns the number of files.
int FillInputList(ConversionRun& run, const std::vector<std::string>& paths, std::vector<std::string>& leftOut);

// Fills the run's input set from the field's text: one file as AddInputFile
// takes it; a folder as a folder run takes it (every accepted file below it,
// with its relative subfolder; unreadable folders are named in `unreadable`);
// several files in the order given. Returns the number of files in the set.
int FillInputSetFromText(ConversionRun& run, const std::string& text, std::vector<std::string>& unreadable);
