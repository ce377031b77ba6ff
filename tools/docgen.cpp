// Writes the manual page velmora(1) and the bash completion from the program's
// own tables: the core options come from the help text, the processing options
// from their table, the option words from the keyword families. The build runs
// it, so neither file can drift from the program.
//
// Usage: velmora-docgen MANPAGE COMPLETION
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/frontend.h"
#include "app/options.h"
#include "core/formats.h"
#include "core/product.h"
#include "settings/keywords.h"
#include "settings/settings.h"

namespace {

// How the value of an option is completed.
enum class Completion { None, Words, File, Folder };

struct OptionDoc {
  std::vector<std::string> names;  // lower case, as a user types them ("-i", "--input")
  bool separateValue = false;      // the short form takes its value from the next argument
  std::string value;               // placeholder ("NUM", "FILE"), empty for a flag
  std::string summary;             // the help text's words, or empty
  std::string detail;              // what the option sets
  Completion completion = Completion::None;
  std::vector<std::string> words;  // for Completion::Words
};

// Picture files named by a processing option; everything else of text kind is free text.
const std::map<std::string, Completion> kPathOptions = {{"--wm-image", Completion::File}};

// The help text is fixed and says "stdout"; the page says where the lines go.
const std::map<std::string, std::string> kManSummaries = {
    {"--quiet", "Don't print status messages (error lines are still printed)"},
    {"--debug", "Print every checked setting and per-file lines with the status messages (on standard error with -o -)"},
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Join(const std::vector<std::string>& items, const std::string& glue) {
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) joined += (i ? glue : "") + items[i];
  return joined;
}

Completion CompletionOfPlaceholder(const std::string& value) {
  if (value == "FILE") return Completion::File;
  if (value == "PATH") return Completion::Folder;
  return Completion::None;
}

// The option lines of the help text: "  -i FILE, --input=FILE     Set input file".
std::vector<OptionDoc> HelpOptions() {
  std::vector<OptionDoc> docs;
  for (const char* line : HelpTextLines()) {
    const std::string text = line;
    if (text.rfind("  -", 0) != 0) continue;
    const size_t gap = text.find("  ", 2);
    OptionDoc doc;
    doc.summary = gap == std::string::npos ? std::string() : Trim(text.substr(gap));
    std::stringstream forms(text.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
    for (std::string form; std::getline(forms, form, ',');) {
      form = Trim(form);
      const size_t split = form.find_first_of(" =");
      if (split != std::string::npos) {
        doc.value = form.substr(split + 1);
        if (form[split] == ' ') doc.separateValue = true;
      }
      doc.names.push_back(Lower(form.substr(0, split)));
    }
    doc.completion = CompletionOfPlaceholder(doc.value);
    if (doc.value == "STR" && doc.names.back() == "--conversion") {
      doc.completion = Completion::Words;
      doc.words = OutputFormatList();
    }
    docs.push_back(doc);
  }
  return docs;
}

std::string DefaultText(const ConversionSettings& defaults, const SettingDef& def) {
  // A date the table leaves empty is taken from the clock when settings are
  // reset; the value at hand is this generator's own run, not the user's.
  if (def.type == SettingType::Date && !*def.defaultValue) return "the time of the run";
  if (def.family != kNoFamily) return KeywordText(def.family, static_cast<int>(FieldInteger(defaults, def.field)));
  return FieldText(defaults, def.field);
}

OptionDoc TableOption(const ProcessingOptionRow& row, const ConversionSettings& defaults) {
  OptionDoc doc;
  doc.names = {Lower(row.name)};
  const std::string key = row.setting ? row.setting->key : "?";
  switch (row.kind) {
    case OptionKind::Integer:
    case OptionKind::Decimal:
      doc.value = "NUM";
      break;
    case OptionKind::Keyword:
      doc.value = "WORD";
      doc.completion = Completion::Words;
      doc.words = KeywordWords(row.family);
      break;
    case OptionKind::Text:
      doc.value = row.setting && row.setting->type == SettingType::Colour ? "RRGGBB" : "TEXT";
      break;
    case OptionKind::Flag:
      break;
  }
  if (auto path = kPathOptions.find(doc.names[0]); path != kPathOptions.end()) {
    doc.value = "FILE";
    doc.completion = path->second;
  }
  if (row.kind == OptionKind::Flag) {
    doc.detail = "Sets " + key + " to " + std::to_string(row.flagValue) + ".";
  } else {
    doc.detail = "Sets " + key;
    if (row.setting) {
      const std::string def = DefaultText(defaults, *row.setting);
      doc.detail += def.empty() ? " (empty by default)" : " (default " + def + ")";
    }
    doc.detail += ".";
    if (!doc.words.empty()) doc.detail += " WORD is one of: " + Join(doc.words, ", ") + ".";
  }
  if (row.alsoSets) doc.detail += " Also sets " + std::string(row.alsoSets->key) + " to " + std::to_string(row.alsoValue) + ".";
  return doc;
}

// ---- Manual page -------------------------------------------------------------

// Roff text: backslashes and dashes escaped, no line starting with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManTag(const OptionDoc& doc) {
  std::vector<std::string> forms;
  for (const std::string& name : doc.names) {
    std::string form = "\\fB" + Roff(name) + "\\fR";
    if (!doc.value.empty()) form += (doc.separateValue && name.rfind("--", 0) != 0 ? " " : "=") + ("\\fI" + doc.value + "\\fR");
    forms.push_back(form);
  }
  return Join(forms, ", ");
}

void WriteOption(std::ostream& out, const OptionDoc& doc) {
  out << ".TP\n" << ManTag(doc) << "\n";
  std::string text = doc.summary;
  if (!doc.detail.empty()) text += (text.empty() ? "" : ". ") + doc.detail;
  out << Roff(text) << "\n";
}

// The page's date: SOURCE_DATE_EPOCH as a calendar day in UTC, so that a
// rebuild of the same source writes the same page; none without it.
std::string PageDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch) return {};
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(epoch, &end, 10);
  if (*end || errno || seconds < 0) return {};
  const time_t when = static_cast<time_t>(seconds);
  struct tm day {};
  char text[32];
  if (!gmtime_r(&when, &day) || !std::strftime(text, sizeof text, "%Y-%m-%d", &day)) return {};
  return text;
}

void WriteManPage(std::ostream& out, const std::vector<OptionDoc>& core,
                  const std::vector<std::pair<std::string, OptionDoc>>& processing) {
  const std::string version = VersionText(kVersionNumber);
  out << ".\\\" Generated by velmora-docgen from the program's option tables; do not edit.\n"
      << ".TH VELMORA 1 \"" << PageDate() << "\" \"velmora " << version << "\" \"User Commands\"\n"
      << ".SH NAME\nvelmora \\- convert Truevision Targa images to JPEG\n"
      << ".SH SYNOPSIS\n.B velmora\n\\fB\\-i\\fR \\fIFILE\\fR [\\fIoptions\\fR]\n.br\n"
      << ".B velmora\n[\\fIFILE\\fR]\n"
      << ".SH DESCRIPTION\n"
      << Roff(std::string(kProductName) +
              " converts a Truevision Targa (.tga, .targa) image into a JPEG file. On the way it can rotate, "
              "resize, flip, colour-adjust, greyscale or threshold the image, draw a frame, stamp a text or "
              "picture watermark, and save with a chosen quality, chroma subsampling and encoding.")
      << "\n.PP\n"
      << Roff("With -i, velmora converts the named file and exits; it needs no display. Without -i it opens "
              "the desktop window; the arguments that name existing Targa files, or a folder, are taken as the "
              "window's input, and when a window is already open they are handed to it.")
      << "\n.PP\n"
      << Roff("In a pipeline, -i - reads the Targa file from standard input (%filename% is then stdin) and "
              "-o - writes the JPEG, and only the JPEG, to standard output; the status lines then go to "
              "standard error. Command-line runs take no lock, so any number of them run side by side; only "
              "a second window is refused. --update skips the files whose output is up to date, and "
              "--shard=K/N converts one share of a folder, for runs spread over many machines.")
      << "\n.PP\n"
      << Roff("--watch keeps a folder converted: after the run it converts each Targa file that lands or is "
              "rewritten below the folder once its writer has finished with it, until SIGINT or SIGTERM. As a "
              "systemd user service: ExecStart=/usr/bin/velmora -q -i %h/renders -o %h/renders/jpg --watch "
              "--update, in ~/.config/systemd/user/velmora-watch.service; systemctl --user stop ends it cleanly.")
      << "\n.PP\n"
      << Roff("Option names are matched without regard to letter case; values are kept as written. "
              "A later option overrides an earlier one.")
      << "\n.SH OPTIONS\n";
  for (const OptionDoc& doc : core) WriteOption(out, doc);
  out << ".SH PROCESSING OPTIONS\n"
      << Roff("A processing option takes its value after an equals sign only (--width=800); --width 800 is an "
              "argument error. A flag takes no value. The same options, written as keys of a [CLI] group, "
              "make up a profile file for --profile. Numbers may be written in hexadecimal ($FF) or binary "
              "(%101); colours are six hexadecimal digits, RRGGBB.")
      << "\n";
  std::string group;
  for (const auto& [rowGroup, doc] : processing) {
    if (rowGroup != group) out << ".SS " << Roff(rowGroup) << "\n";
    group = rowGroup;
    WriteOption(out, doc);
  }
  out << ".SH EXIT STATUS\n"
      << ".TP\n.B 0\n" << Roff("The file was converted, or help, version or the window session ended normally, or a "
                                 "watch ended on SIGINT or SIGTERM.") << "\n"
      << ".TP\n.B 1\n" << Roff("The input, the output folder or a setting was refused, or the file was not converted.") << "\n"
      << ".TP\n.B 2\n" << Roff("An argument error: Error: Incorrect number of parameters, Error: Invalid profile file, "
                                 "Error: Invalid jobs value, Error: Invalid shard value, Error: Invalid watch-poll value, "
                                 "--shard with a filename mask that holds %n%, %rnd% or a date, --watch without a "
                                 "folder, or -i - or -o - on a terminal or -o - with a folder.") << "\n"
      << ".TP\n.B 3\n" << Roff("A second window was refused: another window of the program is open for this user. "
                                 "Command-line runs take no lock and never exit 3.") << "\n"
      << ".SH ENVIRONMENT\n"
      << ".TP\n.B XDG_CONFIG_HOME\n" << Roff("Holds Varnello/velmora/config.ini, the window's settings (default ~/.config).") << "\n"
      << ".TP\n.B XDG_RUNTIME_DIR\n" << Roff("Holds the per-user instance lock and the window's hand-over socket.") << "\n"
      << ".TP\n.B VELMORA_SITE\n" << Roff("Replaces the maker's web site address (update check, web pages).") << "\n"
      << ".SH FILES\n"
      << ".TP\n.I ../share/velmora/gfx/\n" << Roff("Theme packages, relative to the executable's folder (gfx/ beside it comes first).") << "\n"
      << ".TP\n.I ../share/velmora/docs/manual.html\n" << Roff("The user manual, opened by F1 in the window.") << "\n"
      << ".TP\n.I ../lib/velmora/\n" << Roff("The overlay and window modules, loaded only when a run or the window needs them.") << "\n"
      << ".SH EXAMPLES\n.nf\n"
      << Roff("velmora -i photo.tga -o /srv/out") << "\n"
      << Roff("velmora -i a.tga -o /out --jpg-quality=80 --jpg-chroma=medium") << "\n"
      << Roff("velmora -i a.tga -o /out --width=800 --height=600 --keep-aspect-ratio") << "\n"
      << Roff("velmora -i a.tga -o /out --fr-solid-left=8 --wm-text=Sample --wm-text-position=bottomright") << "\n"
      << Roff("velmora -i a.tga -o /out --profile=web.ini") << "\n"
      << Roff("velmora -q -i /srv/frames -o /srv/jpg --watch --update") << "\n"
      << ".fi\n";
}

// ---- Bash completion -----------------------------------------------------------

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void WriteCompletion(std::ostream& out, const std::vector<OptionDoc>& all) {
  std::vector<std::string> words, separate, files, folders;
  std::vector<std::string> cases;
  for (const OptionDoc& doc : all) {
    for (const std::string& name : doc.names) {
      const bool shortForm = name.rfind("--", 0) != 0;
      if (doc.value.empty()) words.push_back(name);
      else if (shortForm && doc.separateValue) words.push_back(name), separate.push_back(name);
      else words.push_back(name + "=");
      const std::string pattern = ShellQuote(name);
      switch (doc.completion) {
        case Completion::Words:
          cases.push_back("    " + pattern + ") mapfile -t COMPREPLY < <(compgen -W " + ShellQuote(Join(doc.words, " ")) +
                          " -- \"$value\"); compopt +o filenames 2>/dev/null ;;");
          break;
        case Completion::File:
          cases.push_back("    " + pattern + ") mapfile -t COMPREPLY < <(compgen -f -- \"$value\") ;;");
          break;
        case Completion::Folder:
          cases.push_back("    " + pattern + ") mapfile -t COMPREPLY < <(compgen -d -- \"$value\") ;;");
          break;
        case Completion::None:
          break;
      }
    }
  }
  std::vector<std::string> inputTests = {"-d $f"};
  for (const std::string& ext : AcceptedInputExtensions()) inputTests.push_back("${f,,} == *." + ext);
  out << "# bash completion for velmora. Generated by velmora-docgen from the program's\n"
      << "# option tables; do not edit.\n\n"
      << "# Replies go through mapfile, so that names with blanks or glob characters\n"
      << "# stay one reply each.\n"
      << "_velmora_values() {\n  # Completes the value of option $1; the value typed so far is $value.\n"
      << "  case \"$1\" in\n";
  for (const std::string& c : cases) out << c << "\n";
  out << "    *) COMPREPLY=() ;;\n  esac\n}\n\n"
      << "# Splits the line up to the cursor as the shell would: a blank escaped with a\n"
      << "# backslash or inside quotes belongs to its argument. Sets cur and prev to the\n"
      << "# argument being typed and the one before it, without their quoting.\n"
      << "_velmora_words() {\n"
      << "  local line=${COMP_LINE:0:COMP_POINT} quote=\"\" c i\n"
      << "  cur=\"\" prev=\"\"\n"
      << "  local started=\"\"\n"
      << "  for ((i = 0; i < ${#line}; i++)); do\n"
      << "    c=${line:i:1}\n"
      << "    if [[ -n $quote ]]; then\n"
      << "      if [[ $c == \"$quote\" ]]; then quote=\"\"\n"
      << "      elif [[ $quote == '\"' && $c == '\\' ]] && ((i + 1 < ${#line})); then cur+=${line:i+1:1}; ((i++))\n"
      << "      else cur+=$c; fi\n"
      << "    elif [[ $c == '\\' ]]; then\n"
      << "      cur+=${line:i+1:1}; ((i++)); started=1\n"
      << "    elif [[ $c == \"'\" || $c == '\"' ]]; then\n"
      << "      quote=$c; started=1\n"
      << "    elif [[ $c == [[:space:]] ]]; then\n"
      << "      [[ -n $started ]] && prev=$cur\n"
      << "      cur=\"\" started=\"\"\n"
      << "    else\n"
      << "      cur+=$c; started=1\n"
      << "    fi\n"
      << "  done\n"
      << "}\n\n"
      << "_velmora() {\n"
      << "  local cur prev value\n"
      << "  _velmora_words\n"
      << "  COMPREPLY=()\n"
      << "  if [[ $cur == --*=* ]]; then\n"
      << "    value=${cur#*=}\n"
      << "    local option=${cur%%=*}\n"
      << "    _velmora_values \"${option,,}\"\n"
      << "    # Without '=' among the word breaks, the whole argument is the word to replace.\n"
      << "    if [[ $COMP_WORDBREAKS != *=* ]]; then\n"
      << "      local i\n"
      << "      for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=\"${cur%%=*}=${COMPREPLY[i]}\"; done\n"
      << "    fi\n"
      << "    return 0\n"
      << "  fi\n"
      << "  case \"$prev\" in\n"
      << "    " << Join(separate.empty() ? std::vector<std::string>{"-i"} : separate, "|") << ")\n"
      << "      value=$cur\n"
      << "      _velmora_values \"$prev\"\n"
      << "      return 0 ;;\n"
      << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W " << ShellQuote(Join(words, " ")) << " -- \"$cur\")\n"
      << "    # Option names are no file names: readline would escape their '='.\n"
      << "    compopt +o filenames 2>/dev/null\n"
      << "    # An option that takes its value after '=' goes on without a blank.\n"
      << "    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
      << "    return 0\n"
      << "  fi\n"
      << "  # A bare argument: the file a desktop start opens in the window.\n"
      << "  local f\n"
      << "  while IFS= read -r f; do\n"
      << "    [[ " << Join(inputTests, " || ") << " ]] && COMPREPLY+=(\"$f\")\n"
      << "  done < <(compgen -f -- \"$cur\")\n"
      << "  return 0\n"
      << "}\n"
      << "complete -o filenames -F _velmora velmora\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora-docgen MANPAGE COMPLETION\n";
    return 2;
  }
  BuildAcceptedExtensions();
  ConversionSettings defaults;
  ResetSettings(defaults, true);

  // Core options are the help text's; the processing options it names keep its words.
  std::vector<OptionDoc> core;
  std::map<std::string, std::string> helpSummaries;
  for (const OptionDoc& doc : HelpOptions()) {
    if (IsProcessingOption(Upper(doc.names.back()))) helpSummaries[doc.names.back()] = doc.summary;
    else core.push_back(doc);
    if (auto better = kManSummaries.find(doc.names.back()); better != kManSummaries.end())
      core.back().summary = better->second;
  }
  // Core options that the help text, fixed as it is, does not list.
  for (const UnlistedOption& option : UnlistedCoreOptions()) {
    OptionDoc doc;
    const std::string usage = option.usage;
    const size_t eq = usage.find('=');
    doc.names = {usage.substr(0, eq)};
    if (eq != std::string::npos) doc.value = usage.substr(eq + 1);
    doc.summary = option.summary;
    core.push_back(doc);
  }
  std::vector<std::pair<std::string, OptionDoc>> processing;
  for (const ProcessingOptionRow& row : ProcessingOptionRows()) {
    OptionDoc doc = TableOption(row, defaults);
    if (auto help = helpSummaries.find(doc.names[0]); help != helpSummaries.end()) doc.summary = help->second;
    processing.emplace_back(row.setting ? row.setting->group : "Other", doc);
  }

  std::ofstream man(argv[1], std::ios::binary);
  WriteManPage(man, core, processing);
  std::vector<OptionDoc> all = core;
  for (const auto& entry : processing) all.push_back(entry.second);
  std::ofstream completion(argv[2], std::ios::binary);
  WriteCompletion(completion, all);
  man.close();
  completion.close();
  if (!man || !completion) {
    std::cerr << "velmora-docgen: cannot write " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
