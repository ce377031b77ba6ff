#include "engine/run/naming.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "settings/textcase.h"

namespace {

// The name after the platform's last separator, without its extension: the
// text after its last dot, unless a blank follows that dot.
std::string BaseName(const std::string& path) {
  std::string name = platform::NamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find(' ', dot) == std::string::npos) name.erase(dot);
  return name;
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Shorter values get leading zeros; longer ones keep their first five characters.
std::string FiveCharacters(int32_t v) {
  std::string t = std::to_string(v);
  if (t.size() < 5) return std::string(5 - t.size(), '0') + t;
  return t.substr(0, 5);
}

struct NameToken {
  const char* token;
  std::string (*value)(const ConversionRun&);
  bool fromImage = false;  // known only once the picture is processed
};

// clang-format off
const NameToken kTokens[] = {
  {"%filename%",    [](const ConversionRun& r) { return BaseName(r.inputPath); }},
  {"%filename[u]%", [](const ConversionRun& r) { return UpperCase(BaseName(r.inputPath)); }},
  {"%filename[l]%", [](const ConversionRun& r) { return LowerCase(BaseName(r.inputPath)); }},
  {"%filename[t]%", [](const ConversionRun& r) { return TitleCase(BaseName(r.inputPath)); }},
  {"%ext%",         [](const ConversionRun& r) { return r.outputExtension; }},
  {"%ext[u]%",      [](const ConversionRun& r) { return UpperCase(r.outputExtension); }},
  {"%ext[t]%",      [](const ConversionRun& r) { return TitleCase(r.outputExtension); }},
  // The clock is read afresh for every date token.
  {"%yyyy%",   [](const ConversionRun&) { return std::to_string(platform::NowLocalParts().year); }},
  {"%mm%",     [](const ConversionRun&) { return TwoDigits(platform::NowLocalParts().month); }},
  {"%dd%",     [](const ConversionRun&) { return TwoDigits(platform::NowLocalParts().day); }},
  {"%hh%",     [](const ConversionRun&) { return TwoDigits(platform::NowLocalParts().hour); }},
  {"%ii%",     [](const ConversionRun&) { return TwoDigits(platform::NowLocalParts().minute); }},
  {"%ss%",     [](const ConversionRun&) { return TwoDigits(platform::NowLocalParts().second); }},
  {"%bpp%",    [](const ConversionRun& r) { return std::to_string(r.targetDepth); }, true},
  {"%width%",  [](const ConversionRun& r) { return std::to_string(r.outputWidth); }, true},
  {"%height%", [](const ConversionRun& r) { return std::to_string(r.outputHeight); }, true},
  // Under a byte limit the quality is known once the file is encoded.
  {"%quality%", [](const ConversionRun& r) { return std::to_string(r.jpegQuality); }, true},
  {"%rnd%",    [](const ConversionRun& r) { return FiveCharacters(r.randomToken); }},
  {"%n%",      [](const ConversionRun& r) { return FiveCharacters(r.sequenceNumber); }},
};
// clang-format on

// Tokens are ASCII, so comparing ASCII letters without case never splits a
// multi-byte character.
size_t FindToken(const std::string& text, const std::string& token, size_t from) {
  for (size_t i = from; i + token.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < token.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) == static_cast<unsigned char>(token[k]))
      ++k;
    if (k == token.size()) return i;
  }
  return std::string::npos;
}

const NameToken* FindNameToken(const std::string& token) {
  for (const NameToken& t : kTokens)
    if (token == t.token) return &t;
  return nullptr;
}

// A text being expanded, in pieces: what the mask or the watermark text says,
// where tokens are looked for, and the values put in for them, which are never
// looked at again. A file named "%n%.tga" keeps its name, and a value can never
// complete a token with the text around it.
struct Piece {
  std::string text;
  bool inserted = false;
};
using Pieces = std::vector<Piece>;

// Replaces every occurrence of the token in the written pieces; its value is
// made once, and only when the token is there (a date token reads the clock).
void ReplaceToken(Pieces& pieces, const NameToken& t, const ConversionRun& run) {
  const size_t length = std::char_traits<char>::length(t.token);
  std::optional<std::string> value;
  Pieces result;
  for (Piece& piece : pieces) {
    size_t at = piece.inserted ? std::string::npos : FindToken(piece.text, t.token, 0);
    if (at == std::string::npos) {
      result.push_back(std::move(piece));
      continue;
    }
    size_t from = 0;
    for (; at != std::string::npos; at = FindToken(piece.text, t.token, from)) {
      if (!value) value = t.value(run);
      if (at > from) result.push_back({piece.text.substr(from, at - from)});
      result.push_back({*value, true});
      from = at + length;
    }
    if (from < piece.text.size()) result.push_back({piece.text.substr(from)});
  }
  pieces = std::move(result);
}

std::string Joined(const Pieces& pieces) {
  std::string text;
  for (const Piece& piece : pieces) text += piece.text;
  return text;
}

// The tokens in their fixed order; those that wait for the picture only when
// it is processed.
std::string Expand(const std::string& text, const ConversionRun& run, bool imageTokens) {
  Pieces pieces{{text}};
  for (const NameToken& t : kTokens)
    if (imageTokens || !t.fromImage) ReplaceToken(pieces, t, run);
  return Joined(pieces);
}

}  // namespace

std::string ReplaceNameToken(const std::string& text, const std::string& token, const ConversionRun& run) {
  const NameToken* t = FindNameToken(LowerCase(token));
  if (!t) return text;
  Pieces pieces{{text}};
  ReplaceToken(pieces, *t, run);
  return Joined(pieces);
}

namespace {
std::string ExpandMask(const ConversionRun& run, const ConversionSettings& s, bool imageTokens) {
  std::string mask = LowerCase(s.filenameMask);
  if (mask.empty()) mask = "%filename%.%ext%";
  return Expand(mask, run, imageTokens);
}
}  // namespace

std::string ExpandFilenameMask(const ConversionRun& run, const ConversionSettings& s) {
  return ExpandMask(run, s, true);
}

std::string NameLeavesOutputFolder(const std::string& expandedMask) {
  if (!expandedMask.empty() && expandedMask[0] == '/')
    return "the filename mask gives the absolute name " + expandedMask + ", outside the output folder";
  for (size_t from = 0; from <= expandedMask.size();) {
    const size_t slash = std::min(expandedMask.find('/', from), expandedMask.size());
    if (expandedMask.compare(from, slash - from, "..") == 0)
      return "the filename mask gives " + expandedMask + ", whose \"..\" leads outside the output folder";
    from = slash + 1;
  }
  return {};
}

std::string ExpandWatermarkText(const ConversionRun& run, const ConversionSettings& s) {
  size_t percents = 0;
  for (char c : s.text) percents += c == '%';
  // Tokens match in any case, and literal text keeps its own.
  return percents < 2 ? s.text : Expand(s.text, run, true);
}

std::string OutputFilePath(const ConversionRun& run, const ConversionSettings& s) {
  std::string path = run.outputFolder;
  if (s.keepSubfolders) path += run.relativeSubfolder;
  return path + ExpandFilenameMask(run, s);
}

namespace {
bool MaskHasAny(const ConversionSettings& s, std::initializer_list<const char*> tokens) {
  const std::string mask = LowerCase(s.filenameMask);
  for (const char* token : tokens)
    if (FindToken(mask, token, 0) != std::string::npos) return true;
  return false;
}
}  // namespace

bool MaskNamesAlike(const ConversionSettings& s) {
  return !MaskHasAny(s, {"%yyyy%", "%mm%", "%dd%", "%hh%", "%ii%", "%ss%", "%rnd%", "%n%"});
}

std::string NormalOutputName(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

std::string ShardName(const ConversionRun& run, const ConversionSettings& s) {
  return NormalOutputName((s.keepSubfolders ? run.relativeSubfolder : std::string()) + ExpandMask(run, s, false));
}

int ShardOf(const std::string& name, int count) {
  // FNV-1a, 64 bits: fixed by its definition, so shares never move between versions.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return count > 0 ? static_cast<int>(1 + hash % static_cast<uint64_t>(count)) : 1;
}

bool MaskNeedsImage(const ConversionSettings& s) {
  return MaskHasAny(s, {"%bpp%", "%width%", "%height%", "%quality%"});
}
