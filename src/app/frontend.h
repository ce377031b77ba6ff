// Process entry: mode selection, the console modes, and the window's
// single-instance lock (command-line runs take none).
#pragma once

#include <span>

// Exit codes: 0 done, 1 input or conversion refused, 2 argument error,
// 3 a second window was refused: another window holds the lock.
int RunProgram(int argc, char** argv);

// The lines of the help text, placeholders unfilled: "%s1%" stands for the
// program's name, "%s2%" for an input extension. The manual page and the shell
// completion take the core options from them.
std::span<const char* const> HelpTextLines();
