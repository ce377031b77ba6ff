/*
 * Reads an INI file and hands each key of its CLI group to ApplyProcessingOption with the
 * profile's text rules, in file order, so a later key overrides an earlier one.
 */
#include "app/profile.h"

#include "app/options.h"
#include "settings/ini.h"

bool LoadProfile(const std::string& path, ConversionSettings& s, std::vector<std::string>* warnings) {
  IniDocument doc;
  if (!ReadIniFile(path, doc)) return false;
  const IniGroup* group = FindIniGroup(doc, "CLI");
  // A readable file without the group counts as loaded.
  if (!group) return true;
  for (const IniKey& key : group->keys) {
    // Upper-cased as the command line upper-cases option names, so that both
    // accept the same spellings.
    std::string name = key.name;
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string warning;
    if (!ApplyProcessingOption(s, name, key.value, true, &warning)) warning = "not a processing option, ignored";
    // Each warning is prefixed with the path and the key name as written in the file.
    if (warnings && !warning.empty()) warnings->push_back(path + ": " + key.name + ": " + warning);
  }
  return true;
}
