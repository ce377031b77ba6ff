/*
 * Reads and writes the INI text form: ParseIni decodes the bytes to UTF-8, splits them into lines,
 * and ParseLine opens a new group at each group line and appends each key line to the last group.
 * Lookups compare the case-folded name stored at parse time with FoldCase of the asked name and
 * return the first match. Writing appends to one string that starts with IniFileStart and is
 * handed whole to SaveIniFile, which passes it to platform::WriteFileAtomically.
 */
#include "settings/ini.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/platform.h"
#include "platform/write_file.h"
#include "platform/read_file.h"
#include "settings/readers.h"
#include "settings/textcase.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The reader also accepts a bare CR or LF; only the writer fixes CR LF.
constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimStart(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

// Without a byte-order mark every byte is one ISO 8859-1 character.
std::string DecodeIniText(std::string_view bytes) {
  // After the mark the bytes are passed on as they are.
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    return std::string(bytes.substr(kByteOrderMark.size()));
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // A byte of 0x80 or more becomes two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9, so the text can grow to twice the file's size.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

namespace {

void ParseLine(std::string_view line, IniDocument& doc) {
  // Leading blanks are dropped first, so indented comment and group lines are still recognised.
  line = TrimStart(line);
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '[') {
    line.remove_prefix(1);
    // The name is everything up to the first ']', or the rest of the line when there is none; a
    // repeated group name makes a second group, which FindIniGroup never reaches.
    const std::string_view name = line.substr(0, line.find(']'));
    doc.groups.push_back({std::string(name), FoldCase(name), {}});
    return;
  }
  if (doc.groups.empty()) return;  // a key above the first group line belongs to no group
  const size_t equals = line.find('=');
  // A line without '=' becomes a key named by the whole line with an empty value; for example "
  // Width =  640 " gives the name "Width" and the value "640".
  const std::string_view name = TrimEnd(line.substr(0, equals));
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : TrimEnd(TrimStart(line.substr(equals + 1)));
  doc.groups.back().keys.push_back({std::string(name), std::string(value), FoldCase(name)});
}

}  // namespace

IniDocument ParseIni(std::string_view bytes) {
  const std::string text = DecodeIniText(bytes);
  IniDocument doc;
  // CR, LF and CR LF all end a line; the empty line between CR and LF is skipped.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    ParseLine(std::string_view(text).substr(start, end - start), doc);
    // A last line without a line end is still parsed, since end is then the text's size.
    start = end + 1;
  }
  return doc;
}

bool ReadIniFile(const std::string& path, IniDocument& doc) {
  // Cleared first, so every false return leaves the document empty.
  doc = {};
  // The size is checked before reading, so an oversized file is refused without loading it;
  // ReadWholeFile keeps the same bound in case the file grows in between.
  const int64_t size = platform::FileSize(path);  // also refuses the empty path and folders
  if (size < 0 || size > kIniMaxBytes) return false;
  std::string bytes;
  if (!platform::ReadWholeFile(path, kIniMaxBytes, bytes)) return false;
  doc = ParseIni(bytes);
  return true;
}

const IniGroup* FindIniGroup(const IniDocument& doc, std::string_view name) {
  const std::string folded = FoldCase(name);
  for (const IniGroup& group : doc.groups)
    if (group.folded == folded) return &group;
  return nullptr;
}

const IniKey* FindIniKey(const IniGroup* group, std::string_view name) {
  if (!group) return nullptr;
  const std::string folded = FoldCase(name);
  for (const IniKey& key : group->keys)
    if (key.folded == folded) return &key;
  return nullptr;
}

int64_t ReadIniInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;  // unsigned, so that an overlong number wraps instead of overflowing
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  // For example "-5" reads 5, then 0 - 5 wraps to 2^64 - 5, which converts to -5; "12px" gives 12
  // and "-" alone gives 0.
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

std::string IniText(const IniGroup* group, std::string_view name, const std::string& fallback) {
  const IniKey* key = FindIniKey(group, name);
  return key ? key->value : fallback;
}

int64_t IniInteger(const IniGroup* group, std::string_view name, int64_t fallback) {
  const IniKey* key = FindIniKey(group, name);
  // The fallback applies only to a missing key: a key present with an empty value gives 0 here and
  // an empty text in IniText.
  return key ? ReadIniInteger(key->value) : fallback;
}

float IniDecimal(const IniGroup* group, std::string_view name, float fallback) {
  const IniKey* key = FindIniKey(group, name);
  return key ? ReadDecimal(key->value) : fallback;
}

std::string IniFileStart() {
  // The mark makes the next read take the file as UTF-8; without it, non-ASCII UTF-8 bytes would
  // be widened again as ISO 8859-1.
  std::string out(kByteOrderMark);
  out += kLineEnd;
  return out;
}

void AppendIniGroup(std::string& out, std::string_view name) {
  out += '[';
  out += name;
  out += ']';
  out += kLineEnd;
}

void AppendIniKey(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  // A line break would end the value early and let its rest be read as more keys.
  for (char c : value) out += c == '\r' || c == '\n' ? ' ' : c;
  out += kLineEnd;
}

void AppendIniComment(std::string& out, std::string_view text) {
  // Called with an empty text it writes a lone "; " line, which the reader skips.
  out += "; ";
  out += text;
  out += kLineEnd;
}

std::string IniDecimalText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  // to_chars ignores the locale: a GUI toolkit that switches LC_NUMERIC must not
  // turn the point into a comma.
  char buffer[64];
  // For example 1.5f gives "1.500000". The largest float has 39 digits before the point, so the
  // sign, the point and six decimals still fit in 64 bytes.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

bool SaveIniFile(const std::string& path, const std::string& bytes) {
  return platform::WriteFileAtomically(path, bytes);
}

bool SaveIniFile(const std::string& path, const std::string& bytes, std::string& error) {
  return platform::WriteFileAtomically(path, bytes, error);
}
