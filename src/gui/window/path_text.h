// Paths as the window's text holds them. A Linux name is bytes, and Qt's own
// UTF-8 conversion turns a byte that is not UTF-8 into U+FFFD for good, so a
// typed, listed or handed-over name would lose it. Such a byte is held as a lone
// low surrogate, U+DC80 to U+DCFF, which no valid text contains; the bytes come
// back exactly.
#pragma once

#include <QString>

#include <string>

QString PathText(const std::string& bytes);
std::string PathBytes(const QString& text);
