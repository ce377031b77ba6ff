// Feeds arbitrary bytes to the INI reader and its lookups, and checks that the
// written form of whatever was read reads back to the same groups and keys. The
// same bytes are then loaded as config.ini through the configuration reader,
// which looks up every setting, present or not, and the settings read are saved
// as the program saves them on leaving: what it writes must read back to what
// it wrote, or each start would change the file again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "settings/ini.h"
#include "settings/readers.h"
#include "settings/settings.h"

namespace {

std::string WrittenForm(const IniDocument& doc) {
  std::string out = IniFileStart();
  for (const IniGroup& group : doc.groups) {
    AppendIniGroup(out, group.name);
    for (const IniKey& key : group.keys) AppendIniKey(out, key.name, key.value);
    AppendIniComment(out, "");
  }
  return out;
}

bool SameDocument(const IniDocument& a, const IniDocument& b) {
  if (a.groups.size() != b.groups.size()) return false;
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const IniGroup& x = a.groups[g];
    const IniGroup& y = b.groups[g];
    if (x.name != y.name || x.folded != y.folded || x.keys.size() != y.keys.size()) return false;
    for (size_t k = 0; k < x.keys.size(); ++k)
      if (x.keys[k].name != y.keys[k].name || x.keys[k].value != y.keys[k].value) return false;
  }
  return true;
}

// A private folder for the saved configuration, in memory where the machine has
// it: every save is made durable, which a disk would make slow.
std::string& PrivateFolder() {
  static std::string folder;
  return folder;
}

void RemovePrivateFolder() {
  std::remove((PrivateFolder() + "/config.ini").c_str());
  rmdir(PrivateFolder().c_str());
}

std::string Saved(const ConversionSettings& s) {
  const std::string path = PrivateFolder() + "/config.ini";
  SaveConfiguration(s, path);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
  pattern += "/velmora-fuzz-ini-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("fuzz_ini: private folder");
    std::abort();
  }
  PrivateFolder() = pattern;
  std::atexit(RemovePrivateFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IniDocument doc = ParseIni(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"General", "CLI", "Menu", "Preferences"}) {
    const IniGroup* group = FindIniGroup(doc, name);
    if (!group) continue;
    for (const IniKey& key : group->keys) {
      if (FindIniKey(group, key.name) == nullptr) std::abort();  // every key finds at least its first twin
      IniInteger(group, key.name, 0);
      IniDecimal(group, key.name, 0.0f);
      ReadIniInteger(key.value);
      ReadInteger(key.value);
      ReadDecimal(key.value);
    }
    // A line break cannot be part of a name, so these are never there.
    if (FindIniKey(group, "no\nkey") != nullptr) std::abort();
    if (IniInteger(group, "no\nkey", 7) != 7) std::abort();
  }
  if (FindIniGroup(doc, "no\ngroup") != nullptr) std::abort();
  for (const IniGroup& group : doc.groups)
    if (FindIniGroup(doc, group.name) == nullptr) std::abort();
  if (!SameDocument(doc, ParseIni(WrittenForm(doc)))) std::abort();

  static const int fd = memfd_create("config.ini", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  ConversionSettings s{};
  LoadConfiguration(s, path);
  if (s.cfg != kConfigLayout) std::abort();

  const std::string written = Saved(s);
  ConversionSettings again{};
  LoadConfiguration(again, PrivateFolder() + "/config.ini");
  if (written.empty() || Saved(again) != written) std::abort();
  return 0;
}
