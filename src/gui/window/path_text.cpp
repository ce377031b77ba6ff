/*
 * Converts a path between raw bytes and Qt text without losing any byte. PathText decodes each
 * well-formed UTF-8 sequence found by Sequence, and stores every other byte b as the code unit
 * 0xDC00 + b. Since bytes below 0x80 always decode, these units are U+DC80 to U+DCFF. PathBytes
 * re-encodes the text with AppendUtf8 and turns those units back into their bytes.
 */
#include "gui/window/path_text.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0
// when the byte there does not start one (overlong forms, surrogates and code
// points past U+10FFFF are not well formed).
size_t Sequence(const std::string& s, size_t at, char32_t& point) {
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  char32_t least;
  if (lead < 0x80) return point = lead, 1;
  // The lead byte fixes the length and its payload bits. least is the smallest point that length
  // may carry, so overlong forms are rejected after decoding: E0 80 80 decodes to 0, which is
  // below 0x800, and gives 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80, point = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800, point = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000, point = lead & 0x07;
  else return 0;
  // A sequence cut off by the end of the string is not well formed, so only its lead byte is
  // escaped and the scan resumes at the next byte.
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

QString PathText(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t at = 0; at < bytes.size();) {
    char32_t point = 0;
    const size_t length = Sequence(bytes, at, point);
    if (length == 0) {
      // Sequence never yields a surrogate point, so a decoded character can never produce these
      // units; byte 0xFF becomes U+DCFF.
      text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    // Points above U+FFFF take two UTF-16 units; for example, U+1F600 becomes D83D DE00.
    if (point >= 0x10000) {
      text += QChar(QChar::highSurrogate(point));
      text += QChar(QChar::lowSurrogate(point));
    } else {
      text += QChar(static_cast<char16_t>(point));
    }
    at += length;
  }
  return text;
}

std::string PathBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // A high surrogate followed by a low one is a single code point. The i + 1 test keeps a high
    // surrogate at the end of the text from reading past it.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[++i].unicode()));
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(unit - kEscapeBase);  // a byte that was not UTF-8
    } else {
      // Any other lone surrogate, including U+DC00 to U+DC7F, has no UTF-8 form and is written as
      // U+FFFD.
      AppendUtf8(bytes, QChar::isSurrogate(unit) ? char32_t{0xFFFD} : char32_t{unit});
    }
  }
  return bytes;
}
