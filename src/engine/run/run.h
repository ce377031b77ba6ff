// Per-run and per-file state of the engine, and the record shared with the
// front end while the worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct WatermarkFont;  // defined by the overlay module
struct OverlayEntryPoints;
struct PlainStream;
class InputWalk;

struct InputFileEntry {
  int32_t present = 0;
  std::string relativeSubfolder;  // empty or ending in "/"
};

struct ConversionRun {
  bool commandLine = false;  // set by -i: a command-line run, not a graphical one
  std::string runMode;       // "", "DEBUG" or "T"

  std::string inputPath;
  // The one input when it arrives on standard input and streams as it comes,
  // opened by the front end; inputPath then only names it. Not owned.
  PlainStream* pipedInput = nullptr;
  std::string inputRoot;
  std::string relativeSubfolder;
  std::string outputFolder;     // ends in "/" once a run is prepared
  std::string outputExtension;  // output format key, "jpg"
  int32_t outputFormatId = 0;
  int32_t targetDepth = 0;  // 0: automatic
  bool autoDepth = false;
  int32_t saveFlags = 0;
  // The JPEG quality of the file written: the one set, or under a byte limit
  // the one the file's search chose.
  int32_t jpegQuality = 0;
  int32_t sourceDepth = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  std::string outputPath;
  std::string failure;  // why the current file failed; empty after a success
  int32_t randomToken = 0;
  int32_t sequenceNumber = 0;
  // Files converted at once: 1 is the one worker thread of a graphical run, 0
  // one per processor core. Whatever the number, names and counters come out
  // as the single worker would give them.
  int32_t jobs = 1;

  std::map<std::string, InputFileEntry> inputFiles;
  // A list chosen by hand is converted, and named, in the order it was given;
  // empty otherwise, and the set is taken in path order.
  std::vector<std::string> inputOrder;
  // A folder read as the run goes, in the same order, instead of a listed set
  // (which is then empty). Not owned.
  InputWalk* inputWalk = nullptr;

  // Set by PrepareConversionRun before the worker starts; the font is released
  // by FinishConversionRun after it ends.
  const OverlayEntryPoints* overlays = nullptr;
  const WatermarkFont* watermarkFont = nullptr;
};

struct ConversionProgress {
  std::mutex progressMutex;  // guards the four fields below
  int32_t currentIndex = 0;
  std::string currentFile;
  int32_t convertedCount = 0;
  // Set by the worker as its last act: a front end that polls cannot ask a
  // thread whether it still runs.
  bool finished = false;
  std::atomic<bool> keepRunning{true};  // written under the mutex, read without it
  std::atomic<bool> held{false};        // the front end holds the worker between files
  // Guarded by the mutex, filled in input order as files end:
  int32_t finishedCount = 0;  // files done, converted, skipped or failed
  int32_t skippedCount = 0;   // files whose output was already up to date
  struct Failure {
    std::string inputPath;
    std::string reason;
  };
  std::vector<Failure> failures;
  // The number of files of the run; -1 while a walk has not yet met them all.
  int32_t totalCount = -1;
  std::vector<std::string> leftOut;  // folders that could not be read, as met
  // When set, called as each converted file is committed, in input order, with
  // its input and output paths; under the worker's lock, so it must be short.
  std::function<void(const std::string& input, const std::string& output)> onConverted;
};

// Empties texts and the input set, zeroes numbers, draws a fresh random token and
// restarts the sequence at 1. The output size of the last image is kept.
void ResetEngine(ConversionRun& run);

// The engine state of the process.
ConversionRun& GlobalRun();
