// Token expansion of filename masks and watermark texts. Input layout: 12 bytes
// of numbers (output width, height and depth as three 32-bit values, little-end
// first), one byte of flags, then NUL-separated texts: filename mask, watermark
// text, input path, output extension, output folder, relative subfolder, and a
// token for ReplaceNameToken. Missing parts are zero or empty.
//
// Besides the sanitizers, it checks what holds for any input: a mask without "%"
// is only lower-cased (checked for ASCII masks), a text with fewer than two "%" is
// kept as it is, the output path begins with the folder it is formed in, and a
// name that the confinement check lets pass stays inside the output folder when
// its "." and ".." are resolved. The mask's classes hold as well: a mask the
// program calls alike names a file the same whatever the counters, one that needs
// no image the same whatever the picture's size, and a share name never depends
// on the picture; every share lies between 1 and the count.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/run/naming.h"
#include "engine/run/run.h"
#include "settings/settings.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_tokens: %s\n", what);
  std::abort();
}

int32_t Number(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k)
    if (at + k < size) v |= static_cast<uint32_t>(data[at + k]) << (8 * k);
  return static_cast<int32_t>(v);
}

bool IsAscii(const std::string& t) {
  for (char c : t)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string AsciiLower(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// Whether `name`, resolved against a folder, leads out of it: absolute, or a ".."
// that climbs above where it started.
bool LeavesFolder(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
  int depth = 0;
  for (size_t from = 0; from <= name.size();) {
    const size_t slash = std::min(name.find('/', from), name.size());
    const std::string part = name.substr(from, slash - from);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    from = slash + 1;
  }
  return false;
}

// Whether the mask holds a "%" outside every whole token.
bool HasStrayPercent(const std::string& mask) {
  static const char* const kTokens[] = {"%filename%", "%filename[u]%", "%filename[l]%", "%filename[t]%",
                                        "%ext%",      "%ext[u]%",      "%ext[t]%",      "%yyyy%",
                                        "%mm%",       "%dd%",          "%hh%",          "%ii%",
                                        "%ss%",       "%bpp%",         "%width%",       "%height%",
                                        "%rnd%",      "%n%"};
  const std::string lower = AsciiLower(mask);
  std::vector<bool> inToken(lower.size(), false);
  for (const char* token : kTokens)
    for (size_t at = lower.find(token); at != std::string::npos; at = lower.find(token, at + 1))
      std::fill_n(inToken.begin() + static_cast<std::ptrdiff_t>(at), std::strlen(token), true);
  for (size_t i = 0; i < lower.size(); ++i)
    if (lower[i] == '%' && !inToken[i]) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 13;
  ConversionRun run;
  run.outputWidth = Number(data, size, 0);
  run.outputHeight = Number(data, size, 4);
  run.targetDepth = Number(data, size, 8);
  const uint8_t flags = size > 12 ? data[12] : 0;
  // The counters keep the ranges the worker gives them.
  run.randomToken = 1 + (run.outputWidth & 0x7fffffff) % 99999;
  run.sequenceNumber = flags & 0x80 ? INT32_MAX - (flags & 0x7f) : 1 + (flags & 0x7f);

  std::vector<std::string> parts;
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t start = kHeader; start < size;) {
    const void* nul = std::memchr(text + start, '\0', size - start);
    const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    parts.emplace_back(text + start, end - start);
    start = end + 1;
  }
  parts.resize(7);

  ConversionSettings s{};
  s.filenameMask = parts[0];
  s.text = parts[1];
  s.keepSubfolders = flags & 1;
  run.inputPath = parts[2];
  run.outputExtension = parts[3];
  run.outputFolder = parts[4];
  run.relativeSubfolder = parts[5];

  const std::string name = ExpandFilenameMask(run, s);
  if (!s.filenameMask.empty() && s.filenameMask.find('%') == std::string::npos && IsAscii(s.filenameMask))
    Require(name == AsciiLower(s.filenameMask), "a mask without tokens must only be lower-cased");

  if (NameLeavesOutputFolder(name).empty()) Require(!LeavesFolder(name), "a name leaving its folder passes the check");

  const std::string marked = ExpandWatermarkText(run, s);
  size_t percents = 0;
  for (char c : s.text) percents += c == '%';
  if (percents < 2) Require(marked == s.text, "a text without a token pair must stay as it is");

  const std::string path = OutputFilePath(run, s);
  const std::string folder = run.outputFolder + (s.keepSubfolders ? run.relativeSubfolder : std::string());
  Require(path.compare(0, folder.size(), folder) == 0, "the output path must begin with its folder");

  (void)ReplaceNameToken(s.text, parts[6], run);

  // The tokens are replaced one kind after another, so a value (or nothing) put
  // between two stray pieces of the mask can join them into a token the mask
  // classes never saw, as can a file name or extension holding one; those masks
  // and names are left out. Date tokens read the clock: a name read twice alike
  // around the other proves it did not tick in between.
  if (run.inputPath.find('%') == std::string::npos && run.outputExtension.find('%') == std::string::npos &&
      !HasStrayPercent(s.filenameMask)) {
    ConversionRun counted = run, sized = run;
    counted.randomToken = run.randomToken % 99999 + 1;
    counted.sequenceNumber = run.sequenceNumber == INT32_MAX ? 1 : run.sequenceNumber + 1;
    sized.outputWidth = ~run.outputWidth, sized.outputHeight = ~run.outputHeight, sized.targetDepth = ~run.targetDepth;
    const auto same = [&](auto form, const ConversionRun& other) {
      const std::string before = form(run), changed = form(other);
      return changed == before || form(run) != before;
    };
    const auto mask = [&](const ConversionRun& r) { return ExpandFilenameMask(r, s); };
    const auto share = [&](const ConversionRun& r) { return ShardName(r, s); };
    const bool alike = MaskNamesAlike(s);
    if (alike) Require(same(mask, counted), "a mask called alike names by the counters");
    if (!MaskNeedsImage(s)) Require(same(mask, sized), "a mask needing no image names by its size");
    Require(same(share, sized), "a share name depends on the picture");
    if (alike) Require(same(share, counted), "a share name called alike depends on the counters");
  }
  const int count = static_cast<int8_t>(flags << 1) / 2;  // -64 to 63, from the flags' low bits
  const int shard = ShardOf(ShardName(run, s), count);
  Require(shard >= 1 && shard <= std::max(count, 1), "a share outside 1 to the count");
  return 0;
}
