#include "app/cli_run.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <span>
#include <thread>
#include <vector>

#include "app/folder_run.h"
#include "app/messages.h"
#include "app/watch_run.h"
#include "core/formats.h"
#include "core/product.h"
#include "engine/stages/depth.h"
#include "engine/run/input_set.h"
#include "engine/run/input_walk.h"
#include "engine/run/naming.h"
#include "engine/run/plain_stream.h"
#include "engine/run/plan.h"
#include "engine/run/prepare.h"
#include "engine/tga/read_ahead.h"
#include "engine/tga/tga_validate.h"
#include "engine/run/worker.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "settings/byte_size.h"
#include "settings/keywords.h"
#include "settings/textcase.h"

namespace {

using S = ConversionSettings;

// One debug line: a label and a setting, shown as its keyword when it has a family.
struct EchoLine {
  const char* label;
  SettingField field;
  int family = kNoFamily;
};

// clang-format off
const EchoLine kJpgEcho[] = {
  {"JPG BPP: ", &S::jpgBpp}, {"JPG Quality: ", &S::jpgQuality},
  {"JPG Chroma Subsampling: ", &S::jpgChroma, kFamilyJpgChroma}, {"JPG Save As: ", &S::jpgSaveAs, kFamilyJpgSaveAs},
};
const EchoLine kRotationEcho[] = {
  {"Image Rotation Type: ", &S::imageRotationType, kFamilyRotationType}, {"Image Rotation: ", &S::imageRotation},
  {"Image Rotation Back Color: ", &S::imageRotationBackColor},
};
const EchoLine kResizeEcho[] = {
  {"Keep Aspect Ratio: ", &S::keepAspectRatio}, {"Image Resize Type: ", &S::imageResizeType, kFamilyResizeType},
  {"Image Resize Algorithm: ", &S::imageResizeAlgorithm, kFamilyResizeAlgorithm},
};
const EchoLine kFlipEcho[] = {
  {"Flip Horizontal: ", &S::doImageFlipHorizontal}, {"Flip Vertical: ", &S::doImageFlipVertical},
};
const EchoLine kFrameEcho[] = {
  {"Frame left: ", &S::solidLeft}, {"Frame right: ", &S::solidRight}, {"Frame top: ", &S::solidTop},
  {"Frame bottom: ", &S::solidBottom}, {"Frame left color: ", &S::solidLeftColor},
  {"Frame right color: ", &S::solidRightColor}, {"Frame top color: ", &S::solidTopColor},
  {"Frame bottom color: ", &S::solidBottomColor}, {"Frame opacity: ", &S::solidOpacity},
};
const EchoLine kTextWatermarkEcho[] = {
  {"Watermark text: ", &S::text}, {"Watermark font: ", &S::font}, {"Watermark font size: ", &S::fontSize},
  {"Watermark font leading: ", &S::fontLeading}, {"Watermark font color: ", &S::fontColor},
  {"Watermark font style: ", &S::fontStyle, kFamilyFontStyle}, {"Watermark font effect: ", &S::fontEffect, kFamilyFontEffect},
  {"Watermark text antialiasing: ", &S::textAntialiasing},
  {"Watermark text alignment: ", &S::textAlignment, kFamilyTextAlignment},
  {"Watermark text padding: ", &S::textPadding}, {"Watermark text opacity: ", &S::textOpacity},
  {"Watermark background color: ", &S::backColor}, {"Watermark background opacity: ", &S::backOpacity},
  {"Watermark boundary: ", &S::textBoundary, kFamilyBoundary}, {"Watermark position: ", &S::textPosition, kFamilyPosition},
};
const EchoLine kTextWatermarkTail[] = {
  {"Watermark rotation: ", &S::textRotation}, {"Watermark size/mode: ", &S::textSize, kFamilySizeMode},
};
const EchoLine kImageWatermarkEcho[] = {
  {"Watermark image: ", &S::image}, {"Watermark greyscale: ", &S::imageGreyscale},
  {"Watermark opacity: ", &S::imageOpacity}, {"Watermark boundary: ", &S::imageBoundary, kFamilyBoundary},
  {"Watermark position: ", &S::imagePosition, kFamilyPosition},
};
const EchoLine kImageWatermarkTail[] = {
  {"Watermark rotation: ", &S::watermarkImageRotation}, {"Watermark size/mode: ", &S::imageSize, kFamilySizeMode},
};
// clang-format on

struct Console {
  bool quiet;
  bool debug;
  const ConversionSettings& s;

  void Status(const std::string& line) const {
    if (!quiet) platform::WriteLine(line);
  }
  void Echo(const std::string& label, const std::string& value) const {
    if (debug) platform::WriteLine(label + value);
  }
  std::string Value(const SettingField& field, int family) const {
    return family == kNoFamily ? FieldText(s, field) : KeywordText(family, static_cast<int>(FieldInteger(s, field)));
  }
  void Echo(std::span<const EchoLine> lines) const {
    for (const EchoLine& l : lines) Echo(l.label, Value(l.field, l.family));
  }
  // Error lines are printed even when quiet; the run then ends.
  bool Fail(const std::string& line) const {
    platform::WriteLine(line);
    return false;
  }
  // A "velmora: ..." note on standard error, silenced by -q.
  void Note(const std::string& line) const {
    if (!quiet) platform::WriteErrorLine(std::string(kShortName) + ": " + line);
  }
};

bool HasExtension(const std::string& path) {
  const std::string name = platform::NamePart(path);
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot + 1 < name.size();
}

// Independent of the locale: the decimal point is always ".".
std::string TwoDecimals(float v) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
  return std::string(buf, result.ptr);
}

bool CanDecodeWatermarkPicture(const std::string& path) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (!IsWatermarkPictureFormat(fif)) return false;
  FIBITMAP* picture = FreeImage_Load(fif, path.c_str(), 0);
  if (!picture) return false;
  FreeImage_Unload(picture);
  return true;
}

std::string Text(const char* group, const char* key) { return GetLanguageText(group, key); }

// The name of the image made for standard output, whatever the mask says.
constexpr const char* kPipedMask = "%filename%.%ext%";

// What a run is given and what it keeps while the checks and the run go on.
struct RunContext {
  ConversionRun& run;
  const ConversionSettings& s;
  const CommandLineRequest& request;
  const Console& out;
  bool folderRun = false;
  bool toStandardOutput = false;
  std::string shownInput{};  // the input as failure lines name it
  int folderFiles = 0;     // files of the whole folder, before a shard took its share
  bool leftOut = false;    // a subfolder could not be read: the run is not whole
  int passedOver = 0;      // files of the share that cannot be converted (empty, a link to nothing)
  platform::ScratchFolder scratch{};
  // Standard input whose rows come top first: its header, read while the
  // checks ran; the rest is taken once the run's settings are known.
  std::string pipedHeader{};
  ReadAhead pipe{stdin};
  PlainStream piped{};

  bool Scratch() {
    std::string error;
    if (!scratch.path().empty() || scratch.Create(error)) return true;
    // An error of the run, not of its input or output: its cause is the one
    // line, told even under -q.
    platform::WriteErrorLine(std::string(kShortName) + ": cannot make a folder for the run's own files: " + error);
    return false;
  }
};

// ---- The checks, in the order their echo lines appear ---------------------

bool RefuseStandardInput(const RunContext& c, const std::string& why) {
  platform::WriteErrorLine(std::string(kShortName) + ": stdin: " + why);
  return c.out.Fail("Error: Invalid input file");
}

// Writes `head` and the rest of standard input in chunks to a file of the run's
// own, within what a Targa of its header can hold, to be converted like any file
// (streamed from there when the settings allow).
bool SpoolStandardInput(RunContext& c, const std::string& head, uint64_t limit) {
  if (!c.Scratch()) return false;
  c.run.inputPath = c.scratch.Track("stdin.tga");
  if (c.out.debug) platform::WriteErrorLine(std::string(kShortName) + ": stdin: spooled to " + c.run.inputPath);
  uint64_t total = 0;
  std::string error;
  if (!platform::SpoolStandardInput(c.run.inputPath, head, limit, total, error)) return RefuseStandardInput(c, error);
  if (total > limit)
    return RefuseStandardInput(c, TgaStreamTooLong(limit));
  return true;
}

// Standard input is read in chunks; %filename% is "stdin". A Targa whose rows
// come top first waits for the run's settings (TakePipedInput); any other is
// spooled now.
bool ReadInputFromStandardInput(RunContext& c) {
  std::string header;
  if (!platform::ReadStandardInput(header, kTgaHeaderSize))
    return RefuseStandardInput(c, std::string("cannot be read: ") + std::strerror(errno));
  if (header.size() < kTgaHeaderSize) return RefuseStandardInput(c, "shorter than a Targa header (18 bytes)");
  TgaHeader h;
  ParseTgaHeader(reinterpret_cast<const uint8_t*>(header.data()), h);
  const uint64_t limit = TgaStreamLimit(h);
  if (limit == 0)
    return RefuseStandardInput(c, "the header promises " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                      " pixels, more than a file may decode");
  if ((h.descriptor & 0x20u) == 0) return SpoolStandardInput(c, header, limit);
  c.pipedHeader = header;
  // The name it is given; no file of that name is made while it streams.
  if (!c.Scratch()) return false;
  c.run.inputPath = c.scratch.path() + "stdin.tga";
  return true;
}

// Takes the rest of a top-first standard input once the run is prepared: its
// ID field and colour map, then, when the settings stream its rows, the pixels
// go straight from the pipe into the encoder as the run converts it; else it
// is spooled after all.
bool TakePipedInput(RunContext& c) {
  std::string head = c.pipedHeader;
  TgaHeader h;
  ParseTgaHeader(reinterpret_cast<const uint8_t*>(head.data()), h);
  const uint64_t limit = TgaStreamLimit(h);
  if (!platform::ReadStandardInput(head, TgaDataOffset(h)))
    return RefuseStandardInput(c, std::string("cannot be read: ") + std::strerror(errno));
  TgaCheck check = CheckTargaHead(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  if (check.ok && RunStreams(c.run, c.s)) {
    PlainStream& stream = c.piped;
    stream.source.reader = StreamByteReader(c.pipe, std::vector<uint8_t>(head.begin(), head.end()), limit);
    stream.source.check = std::move(check);
    // Tried on a copy of the run: it reads nothing past the colour map, and
    // says whether this picture's stages stream.
    ConversionRun probe = c.run;
    if (StartPlainStream(probe, c.s, stream) == StreamStart::kReady) {
      // The run starts the stream again; overlays the probe made, which may be
      // drawing with the run's font, are let go before the run plans with it.
      stream.bands.reset();
      if (c.out.debug) platform::WriteErrorLine(std::string(kShortName) + ": stdin: streamed as it arrives");
      c.run.pipedInput = &stream;
      platform::WidenStandardInputPipe();
      return true;
    }
  }
  return SpoolStandardInput(c, head, limit);
}

bool CheckInput(RunContext& c) {
  const std::string& input = c.request.input;
  c.out.Echo("Input: ", input);
  c.shownInput = input;
  if (input == "-") {
    c.shownInput = "stdin";
    c.run.inputRoot.clear();
    return ReadInputFromStandardInput(c);
  }
  // A folder is converted whole; any other path keeps the checks of one file.
  c.folderRun = platform::IsFolder(input);
  if (c.folderRun) {
    c.run.inputPath.clear();
    c.run.inputRoot = input.back() == '/' ? input : input + "/";
    return true;
  }
  if (!HasExtension(input)) return c.out.Fail("Error: Invalid input file");
  c.run.inputPath = input;
  c.run.inputRoot.clear();
  if (platform::FileSize(c.run.inputPath) <= 0) {
    // The cause is told even under -q, as the error line is printed.
    platform::WriteErrorLine(std::string(kShortName) + ": " + input + ": " + platform::WhyNoFileToRead(input));
    return c.out.Fail("Error: Invalid input file");
  }
  return true;
}

bool CheckOutputFolder(RunContext& c) {
  ConversionRun& run = c.run;
  c.toStandardOutput = run.outputFolder == "-";
  if (c.toStandardOutput) {
    // The image is made in the run's own folder and then copied out whole.
    c.out.Echo("Output: ", "-");
    if (!c.Scratch()) return false;
    run.outputFolder = c.scratch.path();
    return true;
  }
  if (run.outputFolder.empty()) run.outputFolder = c.folderRun ? run.inputRoot : platform::FolderPart(c.request.input);
  c.out.Echo("Output: ", run.outputFolder);
  if (run.outputFolder.rfind("..", 0) == 0) return c.out.Fail("Error: Incorrect output folder");
  if (run.outputFolder.empty() || run.outputFolder[0] != '/') {
    // A relative folder, and the empty one of a bare input name, start from the
    // current folder as in every other tool; the program's own folder is no
    // place for a user's pictures.
    if (run.outputFolder.rfind("./", 0) == 0) run.outputFolder.erase(0, 2);
    run.outputFolder = platform::CurrentFolder() + run.outputFolder;
  }
  if (run.outputFolder.empty() || run.outputFolder.back() != '/') run.outputFolder += '/';
  if (const std::string why = platform::WhyNotAFolder(run.outputFolder); !why.empty()) {
    platform::WriteErrorLine(std::string(kShortName) + ": " + run.outputFolder + ": " + why);
    return c.out.Fail("Error: Invalid output folder");
  }
  return true;
}

bool CheckConversion(RunContext& c) {
  if (c.run.outputExtension.empty()) c.run.outputExtension = OutputFormatList().front();
  c.out.Echo("Conversion: ", c.run.outputExtension);
  if (!IsOutputExtension(c.run.outputExtension)) return c.out.Fail("Error: Invalid conversion type");
  return true;
}

bool CheckJpg(RunContext& c) {
  c.out.Echo(kJpgEcho);
  if (!IsDepthAllowed("jpg", c.s.jpgBpp)) return c.out.Fail("Error: Invalid jpg-bpp value");
  if (c.s.jpgQuality < 1 || c.s.jpgQuality > 100) return c.out.Fail("Error: Invalid jpg-quality value");
  return true;
}

bool CheckTransform(RunContext& c) {
  const ConversionSettings& s = c.s;
  if (s.doImageRotation) c.out.Echo(kRotationEcho);
  if (s.doImageResize) {
    c.out.Echo("Width: ", std::to_string(s.imageWidth) + " " + KeywordText(kFamilySizeUnit, s.imageWidthUnit));
    if (s.imageWidth == 0) return c.out.Fail("Error: Invalid width value");
    c.out.Echo("Height: ", std::to_string(s.imageHeight) + " " + KeywordText(kFamilySizeUnit, s.imageHeightUnit));
    if (s.imageHeight == 0) return c.out.Fail("Error: Invalid height value");
    c.out.Echo(kResizeEcho);
  }
  c.out.Echo(kFlipEcho);
  return true;
}

bool CheckAdjustment(RunContext& c) {
  const ConversionSettings& s = c.s;
  if (s.doImageColorCorrection) {
    c.out.Echo("Brightness: ", std::to_string(s.imageBrightness));
    if (s.imageBrightness < -100 || s.imageBrightness > 100) return c.out.Fail("Error: Invalid brightness value");
    c.out.Echo("Contrast: ", std::to_string(s.imageContrast));
    if (s.imageContrast < -100 || s.imageContrast > 100) return c.out.Fail("Error: Invalid contrast value");
    c.out.Echo("Gamma: ", TwoDecimals(s.imageGamma));
    // Written so that NaN fails too.
    if (!(s.imageGamma >= 0.01f && s.imageGamma <= 9.99f)) return c.out.Fail("Error: Invalid gamma value");
    c.out.Echo("Invert: ", std::to_string(s.imageInvert));
  }
  c.out.Echo("Greyscale: ", std::to_string(s.doImageGreyscale));
  if (s.doImageThreshold) c.out.Echo("Image Threshold: ", std::to_string(s.imageThreshold));
  return true;
}

bool CheckFrame(RunContext& c) {
  c.out.Echo("Frame: ", KeywordText(kFamilyFrame, c.s.doFrame));
  if (c.s.doFrame == 1) c.out.Echo(kFrameEcho);
  return true;
}

bool CheckWatermark(RunContext& c) {
  const ConversionSettings& s = c.s;
  c.out.Echo("Watermark: ", KeywordText(kFamilyWatermark, s.doWatermark));
  if (s.doWatermark == 1) {
    c.out.Echo(kTextWatermarkEcho);
    c.out.Echo("Watermark offset (x/y): ", std::to_string(s.textXOffset) + "/" + std::to_string(s.textYOffset));
    c.out.Echo(kTextWatermarkTail);
  } else if (s.doWatermark == 2) {
    c.out.Echo(kImageWatermarkEcho);
    c.out.Echo("Watermark offset (x/y): ", std::to_string(s.imageXOffset) + "/" + std::to_string(s.imageYOffset));
    c.out.Echo(kImageWatermarkTail);
    if (platform::FileSize(s.image) <= 0) return c.out.Fail("Error: Invalid watermark image");
    // The run goes on as specified, but the user learns why no mark appears.
    if (!c.out.quiet && !CanDecodeWatermarkPicture(s.image))
      c.out.Note(s.image + ": the watermark picture cannot be decoded (PNG, JPEG or BMP), none is drawn");
  }
  return true;
}

// Every check of a command-line run, in order; each prints its echo lines and
// the error line that ends the run.
constexpr bool (*kChecks[])(RunContext&) = {
    CheckInput, CheckOutputFolder, CheckConversion, CheckJpg, CheckTransform, CheckAdjustment, CheckFrame,
    CheckWatermark,
};

void EchoOutputFiles(const RunContext& c) {
  c.out.Echo("Filename Mask: ", c.s.filenameMask);
  c.out.Echo("File Timestamp: ", KeywordText(kFamilyTimestamp, c.s.fileTimestamp));
  if (c.s.fileTimestamp == 2) c.out.Echo("Custom Timestamp: ", std::to_string(c.s.customTimestamp));
  c.out.Echo("Keep Subfolders: ", std::to_string(c.s.keepSubfolders));
}

// ---- The run itself ---------------------------------------------------------

// The share of the file, by the name one run over every file would give it.
int ShareOf(const RunContext& c, const std::string& path, const std::string& relativeSubfolder) {
  ConversionRun probe;
  probe.inputPath = path;
  probe.relativeSubfolder = relativeSubfolder;
  probe.outputExtension = c.run.outputExtension;
  return ShardOf(ShardName(probe, c.s), c.request.shardCount);
}

// Fills the input set; a shard keeps the files whose names fall to it.
int ImportFiles(RunContext& c) {
  ConversionRun& run = c.run;
  const int shards = c.request.shardCount;
  if (!c.folderRun) {
    if (!run.inputRoot.empty() || !AddInputFile(run, run.inputPath)) return 0;
    const int share = shards > 1 ? ShareOf(c, run.inputPath, {}) : c.request.shardIndex;
    if (share == c.request.shardIndex) return 1;
    c.folderFiles = 1;
    run.inputFiles.clear();
    c.out.Note(c.shownInput + ": falls to share " + std::to_string(share) + " of " + std::to_string(shards) +
               "; share " + std::to_string(c.request.shardIndex) + " has nothing to convert");
    return 0;
  }
  std::vector<std::string> unreadable;
  std::vector<PassedOverFile> passedOver;
  c.folderFiles = AddInputFolder(run, unreadable, &passedOver);
  // Files left out are an error of the run: told even under -q, and the exit
  // code says the folder was not converted whole.
  for (const std::string& folder : unreadable)
    platform::WriteErrorLine(std::string(kShortName) + ": " + folder + ": cannot be read, its files are left out");
  c.leftOut = !unreadable.empty();
  if (shards > 1)
    std::erase_if(run.inputFiles, [&](const auto& file) {
      return ShareOf(c, file.first, file.second.relativeSubfolder) != c.request.shardIndex;
    });
  // An empty frame is a frame lost: each is named and counted among the files
  // of the run, which then is not whole.
  c.folderFiles += static_cast<int>(passedOver.size());
  for (const PassedOverFile& file : passedOver) {
    if (shards > 1 && ShareOf(c, file.path, file.relativeSubfolder) != c.request.shardIndex) continue;
    c.out.Note(file.path + ": " + file.reason + ", not converted");
    ++c.passedOver;
  }
  return static_cast<int>(run.inputFiles.size()) + c.passedOver;
}

void NoteUpdateCannotSkip(const RunContext& c) {
  if (c.s.skipUpToDate && !MaskNamesAlike(c.s) && !c.toStandardOutput)
    c.out.Note("--update: the filename mask (" + c.s.filenameMask +
               ") names files differently from run to run, so earlier outputs cannot be recognised; every file "
               "is converted");
}

bool Totals(RunContext& c, const ConversionProgress& progress, int added);

bool Convert(RunContext& c, int added) {
  ConversionRun& run = c.run;
  NoteUpdateCannotSkip(c);
  c.out.Status(Text("General", "Converting"));
  ConversionProgress progress;
  // A watched folder names each file it converts, the first run's too.
  if (c.request.watch && !c.out.quiet) progress.onConverted = ShowConverted;
  if (c.folderRun) {
    // A folder whose files were all passed over has nothing to convert.
    if (!run.inputFiles.empty()) RunFolderConversion(run, c.s, progress, c.out.debug, c.out.quiet);
  } else {
    std::thread worker(ConversionWorker, std::ref(run), std::cref(c.s), std::ref(progress), c.out.debug);
    worker.join();
  }
  return Totals(c, progress, added);
}

// The lines of an import that found nothing to convert.
bool NothingImported(RunContext& c) {
  if (c.folderFiles > 0) {
    // A share with no file of its own (more shares than files) did what was asked.
    c.out.Status(Text("Msg", "Conversion complete"));
    c.out.Status(FormatMessageText(Text("Msg", "Files converted"), "0", "0"));
    return true;
  }
  platform::WriteLine(Text("Msg", "Conversion is not complete"));
  platform::WriteLine(Text("Msg", "Empty input files"));
  return false;
}

// A folder converted as it is read: the first file starts as soon as it is
// found, whatever the size of the tree. Standard output keeps the lines of a
// listed run; with nothing else written there meanwhile, the count of the
// import is printed once the walk has met every file.
bool ConvertAsWalked(RunContext& c) {
  ConversionRun& run = c.run;
  const int shards = c.request.shardCount;
  WalkFilter keep;
  if (shards > 1)
    keep = [&c](const std::string& path, const std::string& relativeSubfolder) {
      ++c.folderFiles;
      return ShareOf(c, path, relativeSubfolder) == c.request.shardIndex;
    };
  InputWalk walk(run.inputRoot, std::move(keep));
  run.inputWalk = &walk;
  NoteUpdateCannotSkip(c);
  ConversionProgress progress;
  c.leftOut = RunFolderConversion(run, c.s, progress, false, c.out.quiet) > 0;
  run.inputWalk = nullptr;
  // An empty frame is a frame lost: each is named and counted among the files
  // of the run, which then is not whole.
  for (const PassedOverFile& file : walk.TakePassedOver()) {
    c.out.Note(file.path + ": " + file.reason + ", not converted");
    ++c.passedOver;
  }
  const int added = static_cast<int>(walk.taken()) + c.passedOver;
  c.out.Status(FormatMessageText(Text("Msg", "Import complete"), std::to_string(added)));
  if (added == 0) return NothingImported(c);
  c.out.Status(Text("General", "Converting"));
  return Totals(c, progress, added);
}

bool Totals(RunContext& c, const ConversionProgress& progress, int added) {
  ConversionRun& run = c.run;
  const ConversionSettings& s = c.s;
  const int converted = progress.convertedCount;
  const int skipped = progress.skippedCount;
  if (converted + skipped == 0) {
    platform::WriteLine(Text("Msg", "Conversion is not complete"));
    // Standard output keeps its fixed lines; the reason goes to standard error.
    if (!c.folderRun && !run.failure.empty()) platform::WriteErrorLine("velmora: " + c.shownInput + ": " + run.failure);
    return false;
  }
  if (c.toStandardOutput) {
    if (run.outputPath.rfind(c.scratch.path(), 0) == 0) c.scratch.Track(run.outputPath.substr(c.scratch.path().size()));
    std::string error;
    if (!platform::CopyFileToStandardOutput(run.outputPath, error)) {
      platform::WriteErrorLine(std::string(kShortName) + ": " + error);
      platform::WriteLine(Text("Msg", "Conversion is not complete"));
      return false;
    }
  }
  c.out.Status(Text("Msg", "Conversion complete"));
  c.out.Status(FormatMessageText(Text("Msg", "Files converted"), std::to_string(converted), std::to_string(added)));
  if (s.skipUpToDate) c.out.Status(FormatMessageText(Text("Msg", "Files skipped"), std::to_string(skipped)));
  // A folder run did what was asked only when every file was converted or
  // already up to date.
  return converted + skipped == added && !c.leftOut;
}

// The first run over what is there, then the watch until a stop request; an
// empty folder is where a watch usually starts.
bool Watch(RunContext& c, FolderWatch& watch, int added) {
  if (added > 0) Convert(c, added);
  const auto belongs = [&c](const std::string& path) {
    return c.request.shardCount <= 1 ||
           ShareOf(c, path, RelativeSubfolder(path, c.run.inputRoot)) == c.request.shardIndex;
  };
  KeepFolderConverted(watch, c.run, c.s, belongs, c.out.debug, c.out.quiet);
  return true;
}

}  // namespace

bool RunCommandLineConversion(ConversionRun& run, const ConversionSettings& settings,
                              const CommandLineRequest& request) {
  // Standard output takes the image alone: the name, and any folder the mask
  // would make, has no use there, and a mask with folders would fail.
  ConversionSettings piped;
  if (run.outputFolder == "-") {
    piped = settings;
    piped.filenameMask = kPipedMask;
    if (!request.quiet && LowerCase(settings.filenameMask) != kPipedMask)
      platform::WriteErrorLine(std::string(kShortName) + ": --filename-mask=" + settings.filenameMask +
                               " is not used: with -o - the image goes to standard output");
  }
  const ConversionSettings& s = run.outputFolder == "-" ? piped : settings;
  const Console out{request.quiet, run.runMode == "DEBUG", s};
  RunContext c{run, s, request, out};

  out.Status(Text("General", "Preparing"));
  for (const auto check : kChecks)
    if (!check(c)) return false;
  // Releases the watermark font however the run ends, and lets go of a piped
  // input, which lives no longer than this call.
  struct FinishGuard {
    ConversionRun& run;
    ~FinishGuard() {
      FinishConversionRun(run);
      run.pipedInput = nullptr;
    }
  } finish{run};
  std::string detail;
  switch (PrepareConversionRun(run, s, detail)) {
    case PrepareResult::kReady:
      break;
    case PrepareResult::kNoWatermarkFont:
      return out.Fail("Error: Invalid watermark font");
    case PrepareResult::kNoOverlayModule:
      platform::WriteErrorLine("velmora: frames and watermarks need the overlay module, which cannot be loaded: " +
                               detail);
      return false;
  }
  EchoOutputFiles(c);
  if (!c.pipedHeader.empty() && !TakePipedInput(c)) return false;

  platform::RemoveDeadScratchFolders();
  FolderWatch watch;
  if (request.watch && !BeginFolderWatch(watch, run.inputRoot, request.watchPoll, out.quiet)) return false;
  out.Status(Text("General", "Importing"));
  // A debug run lists the folder first: its lines name every file in order
  // after the count of the import. A watch lists what is there before it
  // watches for more.
  if (c.folderRun && !out.debug && !request.watch) return ConvertAsWalked(c);
  const int added = ImportFiles(c);
  out.Status(FormatMessageText(Text("Msg", "Import complete"), std::to_string(added)));
  if (request.watch) return Watch(c, watch, added);
  if (added == 0) return NothingImported(c);
  return Convert(c, added);
}

std::string RequestArgumentError(const CommandLineRequest& request, const std::string& output,
                                 const ConversionSettings& s) {
  const std::string& input = request.input;
  if (input == "-" && platform::InputIsTerminal())
    return "-i - reads the Targa file from standard input, which is a terminal; redirect it from a file or a pipe";
  if (output == "-" && input != "-" && platform::IsFolder(input))
    return "-o - writes one image to standard output; a folder input needs an output folder";
  if (request.watch && (input == "-" || !platform::IsFolder(input)))
    return "--watch keeps a folder converted; " + input + " is not a folder";
  if (output == "-" && platform::OutputIsTerminal())
    return "-o - writes the image to standard output, which is a terminal; redirect it to a file or a pipe";
  // A size that reads as none would write files far beyond the limit meant.
  if (uint64_t limit = 0; !ParseByteSize(s.jpgMaxSize, limit)) return "Invalid jpg-max-size value";
  // Shares follow the names one run gives; a name that changes with the run
  // or the order of files would put a file in no share or in two.
  if (request.shardCount > 0 && !MaskNamesAlike(s))
    return "--shard needs a filename mask that names each file alike in every run; " + s.filenameMask +
           " holds %n%, %rnd% or a date";
  return {};
}
