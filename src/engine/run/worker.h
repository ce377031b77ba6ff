// The conversion worker and the per-image pipeline.
#pragma once

#include <cstdio>

#include <functional>
#include <mutex>
#include <string>

#include "core/bitmap.h"
#include "engine/run/run.h"
#include "engine/tga/tga_decode.h"
#include "platform/platform.h"
#include "settings/settings.h"

// The pipeline up to the moment of naming: decodes run.inputPath, runs every
// stage through the output depth and leaves the result in `result` (null when
// a stage failed; the save then fails). `beforeMark`, when given, runs just
// before the watermark is drawn. False, with run.failure, when the file failed
// before it could be named. `markLock`, when given, is held while the watermark
// is drawn: the watermark font serves one thread at a time.
bool ProcessImage(ConversionRun& run, const ConversionSettings& s, Bitmap& result,
                  const std::function<void()>& beforeMark, std::mutex* markLock);

// ProcessImage for a picture already decoded from run.inputPath.
bool ProcessDecodedImage(ConversionRun& run, const ConversionSettings& s, DecodedImage decoded, Bitmap& result,
                         const std::function<void()>& beforeMark, std::mutex* markLock);

// Sets the output's modification time as the File Timestamp setting asks.
void StampFileTime(const ConversionRun& run, const ConversionSettings& s);

// Converts every file of the input set while progress.keepRunning holds, then
// stores the success count. Debug lines are printed when `debug` is set.
void ConversionWorker(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug);

// Writes the bitmap through a temporary file in the target's folder that is
// renamed over the target only when the encoder succeeded; an older file of that
// name survives any failure. Refuses to write over `inputPath`. On failure,
// `failure` says why.
bool SaveAtomically(FIBITMAP* bitmap, int formatId, int flags, const std::string& path, const std::string& inputPath,
                    std::string& failure);

// The two halves of SaveAtomically, for a file whose name is decided after it
// was encoded: the bitmap is written in full to a new temporary file in `folder`
// (held by `pending`), which CommitTemporary then renames to `path` unless that
// is the input file. Both remove the temporary on failure and say why.
// Saves `bitmap` with FreeImage into the open stream `file`. False when the
// encoder fails or a write does not reach the stream; a failed write never
// takes the encoders' own error path, which leaks.
bool SaveBitmapToStream(FIBITMAP* bitmap, int formatId, int flags, std::FILE* file);

// A temporary that asked to leave its sync to a group (SetSyncDeferred) is
// synced at once when it is larger than this: large files keep their own order.
inline constexpr long kGroupedFileBytes = 1 << 20;

bool EncodeToTemporary(FIBITMAP* bitmap, int formatId, int flags, const std::string& folder,
                       platform::PendingFile& pending, std::string& failure);
// The same for a file on the streamed plain path: its rows are encoded as they
// are read.
struct PlainStream;
bool StreamToTemporary(PlainStream& stream, const std::string& folder, platform::PendingFile& pending,
                       std::string& failure);
// The same under a byte limit: the file of the highest quality that fits (see
// FitToByteLimit), its quality in `outcome`. Nothing is left when none fits.
struct BudgetPicture;
struct BudgetOutcome;
bool FitToTemporary(BudgetPicture& picture, uint64_t limit, const std::string& folder, platform::PendingFile& pending,
                    BudgetOutcome& outcome, std::string& failure);
bool CommitTemporary(platform::PendingFile& pending, const std::string& path, const std::string& inputPath,
                     std::string& failure);
