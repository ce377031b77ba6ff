#include "app/cli_run.h"

#include <FreeImage.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <span>
#include <thread>
#include <vector>

#include "app/folder_run.h"
#include "app/messages.h"
#include "core/formats.h"
#include "core/product.h"
#include "engine/depth.h"
#include "engine/input_set.h"
#include "engine/naming.h"
#include "engine/prepare.h"
#include "engine/tga_validate.h"
#include "engine/worker.h"
#include "i18n/language.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "settings/keywords.h"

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
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size();
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

// The most bytes a Targa with this header can hold: its pixels stored as
// one-pixel packets, the largest ID and colour map, and room for the extension
// and developer areas. A header that claims more pixels than a file may decode
// gets no room for them: the check of the file refuses it.
uint64_t LargestTargaBytes(const std::string& headerBytes) {
  constexpr uint64_t kFixed = kTgaHeaderSize + 255 + 65536 * 4 + (uint64_t{1} << 20);
  TgaHeader h;
  ParseTgaHeader(reinterpret_cast<const uint8_t*>(headerBytes.data()), h);
  const uint64_t pixelBytes = std::max(1u, PixelBytes(h));
  const uint64_t pixels = uint64_t{h.width} * h.height;
  if (pixels * pixelBytes > kTgaDecodeBudget) return kFixed;
  return kFixed + pixels * (pixelBytes + 1);
}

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
  platform::ScratchFolder scratch{};

  bool Scratch() {
    std::string error;
    if (!scratch.path().empty() || scratch.Create(error)) return true;
    out.Note("cannot make a folder for the run's own files: " + error);
    return false;
  }
};

// ---- The checks, in the order their echo lines appear ---------------------

// Standard input is read whole, within what a Targa of its header can hold,
// and then checked like any file; %filename% is "stdin".
bool ReadInputFromStandardInput(RunContext& c) {
  std::string bytes;
  if (!platform::ReadStandardInput(bytes, kTgaHeaderSize)) return c.out.Fail("Error: Invalid input file");
  uint64_t limit = bytes.size() == kTgaHeaderSize ? LargestTargaBytes(bytes) : kTgaHeaderSize;
  if (!platform::ReadStandardInput(bytes, static_cast<size_t>(limit + 1)) || bytes.empty())
    return c.out.Fail("Error: Invalid input file");
  if (bytes.size() > limit) {
    c.out.Note("stdin: more bytes than a Targa of that header can hold");
    return c.out.Fail("Error: Invalid input file");
  }
  if (!c.Scratch()) return c.out.Fail("Error: Invalid input file");
  c.run.inputPath = c.scratch.Track("stdin.tga");
  if (!platform::WriteFileAtomically(c.run.inputPath, bytes)) {
    c.out.Note("cannot keep standard input in " + c.scratch.path());
    return c.out.Fail("Error: Invalid input file");
  }
  return true;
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
  if (platform::FileSize(c.run.inputPath) <= 0) return c.out.Fail("Error: Invalid input file");
  return true;
}

bool CheckOutputFolder(RunContext& c) {
  ConversionRun& run = c.run;
  c.toStandardOutput = run.outputFolder == "-";
  if (c.toStandardOutput) {
    // The image is made in the run's own folder and then copied out whole.
    c.out.Echo("Output: ", "-");
    if (!c.Scratch()) return c.out.Fail("Error: Invalid output folder");
    run.outputFolder = c.scratch.path();
    return true;
  }
  if (run.outputFolder.empty()) run.outputFolder = c.folderRun ? run.inputRoot : FolderPart(c.request.input);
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

// Fills the input set; a shard keeps every Nth file of the sorted list.
int ImportFiles(RunContext& c) {
  ConversionRun& run = c.run;
  if (!c.folderRun) return run.inputRoot.empty() && AddInputFile(run, run.inputPath) ? 1 : 0;
  std::vector<std::string> unreadable;
  c.folderFiles = AddInputFolder(run, unreadable);
  // Files left out are an error of the run: told even under -q, and the exit
  // code says the folder was not converted whole.
  for (const std::string& folder : unreadable)
    platform::WriteErrorLine(std::string(kShortName) + ": " + folder + ": cannot be read, its files are left out");
  c.leftOut = !unreadable.empty();
  const int shards = c.request.shardCount;
  if (shards > 1) {
    int index = 0;
    for (auto it = run.inputFiles.begin(); it != run.inputFiles.end(); ++index)
      it = index % shards == c.request.shardIndex - 1 ? std::next(it) : run.inputFiles.erase(it);
  }
  return static_cast<int>(run.inputFiles.size());
}

bool Convert(RunContext& c, int added) {
  ConversionRun& run = c.run;
  const ConversionSettings& s = c.s;
  if (s.skipUpToDate && !MaskNamesAlike(s) && !c.toStandardOutput)
    c.out.Note("--update: the filename mask (" + s.filenameMask +
               ") names files differently from run to run, so earlier outputs cannot be recognised; every file "
               "is converted");
  c.out.Status(Text("General", "Converting"));
  ConversionProgress progress;
  if (c.folderRun) {
    RunFolderConversion(run, s, progress, c.out.debug, c.out.quiet);
  } else {
    std::thread worker(ConversionWorker, std::ref(run), std::cref(s), std::ref(progress), c.out.debug);
    worker.join();
  }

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
    std::string bytes, error;
    if (!platform::ReadWholeFile(run.outputPath, int64_t{1} << 40, bytes) ||
        !platform::WriteStandardOutput(bytes, error)) {
      platform::WriteErrorLine("velmora: standard output: " + (error.empty() ? "the image cannot be read back" : error));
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

}  // namespace

bool RunCommandLineConversion(ConversionRun& run, const ConversionSettings& s, const CommandLineRequest& request) {
  const Console out{request.quiet, run.runMode == "DEBUG", s};
  RunContext c{run, s, request, out};

  out.Status(Text("General", "Preparing"));
  for (const auto check : kChecks)
    if (!check(c)) return false;
  // Releases the watermark font however the run ends.
  struct FinishGuard {
    ConversionRun& run;
    ~FinishGuard() { FinishConversionRun(run); }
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

  SweepStaleTemporaries(run.outputFolder, std::time(nullptr));
  out.Status(Text("General", "Importing"));
  const int added = ImportFiles(c);
  out.Status(FormatMessageText(Text("Msg", "Import complete"), std::to_string(added)));
  if (added == 0 && c.folderFiles > 0) {
    // A share with no file of its own (more shares than files) did what was asked.
    out.Status(Text("Msg", "Conversion complete"));
    out.Status(FormatMessageText(Text("Msg", "Files converted"), "0", "0"));
    return true;
  }
  if (added == 0) {
    platform::WriteLine(Text("Msg", "Conversion is not complete"));
    platform::WriteLine(Text("Msg", "Empty input files"));
    return false;
  }
  return Convert(c, added);
}

std::string PipeArgumentError(const std::string& input, const std::string& output) {
  if (output != "-") return {};
  if (input != "-" && platform::IsFolder(input))
    return "-o - writes one image to standard output; a folder input needs an output folder";
  if (platform::OutputIsTerminal())
    return "-o - writes the image to standard output, which is a terminal; redirect it to a file or a pipe";
  return {};
}
