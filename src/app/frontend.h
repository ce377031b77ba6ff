// Process entry: the single-instance lock, mode selection and the console modes.
#pragma once

#include <span>

// Exit codes: 0 done, 1 input or conversion refused, 2 argument error,
// 3 another instance holds the lock.
int RunProgram(int argc, char** argv);

// The lines of the help text, placeholders unfilled: "%s1%" stands for the
// program's name, "%s2%" for an input extension. The manual page and the shell
// completion take the core options from them.
std::span<const char* const> HelpTextLines();
