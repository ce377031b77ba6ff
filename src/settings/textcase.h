// Letter-case helpers for names that are matched or shown without regard to
// case. ASCII text is mapped here, the same in every locale; text beyond ASCII
// that is valid UTF-8 goes through GLib's Unicode mapping (full mappings such as
// "ß" to "SS"); in text that is not valid UTF-8 only ASCII letters change.
#pragma once

#include <string>
#include <string_view>

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// The first character upper-cased, the rest lower-cased.
std::string TitleCase(std::string_view text);

// A form of the text in which names that differ only in letter case are
// equal: ASCII letters lower-cased, and full Unicode case folding beyond ASCII.
std::string FoldCase(std::string_view text);
