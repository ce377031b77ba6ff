#include "engine/run/worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "engine/run/budget.h"
#include "engine/stages/depth.h"
#include "engine/run/naming.h"
#include "engine/stages/overlay_module.h"
#include "engine/run/plain_stream.h"
#include "engine/stages/stages.h"
#include "engine/tga/tga_decode.h"
#include "engine/run/worker_pool.h"
#include "platform/platform.h"

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// FreeImage's own file output drops the result of the final flush and close, so
// the save goes through these, which remember any failed write.
struct CheckedFile {
  FILE* file;
  bool failed = false;
  int error = 0;  // errno of the first failed write
};

unsigned DLL_CALLCONV CheckedRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<CheckedFile*>(handle)->file));
}

// A failed write is remembered, not reported: the encoders leak memory on their
// error path, and the file is thrown away in either case.
unsigned DLL_CALLCONV CheckedWrite(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* out = static_cast<CheckedFile*>(handle);
  if (!out->failed && std::fwrite(buffer, size, count, out->file) != count) {
    out->failed = true;
    out->error = errno;
  }
  return count;
}

int DLL_CALLCONV CheckedSeek(fi_handle handle, long offset, int origin) {
  return std::fseek(static_cast<CheckedFile*>(handle)->file, offset, origin);
}

long DLL_CALLCONV CheckedTell(fi_handle handle) { return std::ftell(static_cast<CheckedFile*>(handle)->file); }

}  // namespace

namespace {

// Writes a new temporary file in `folder` through `encode`, which reports a failed
// encoder (with its reason) by returning false; failed writes, the final flush
// and the sync are checked here.
bool WriteTemporary(const std::string& folder, platform::PendingFile& pending, std::string& failure,
                    const std::function<bool(CheckedFile&)>& encode) {
  // Made for the folder: the permissions of a file it replaces are taken when
  // it is named.
  std::string error;
  if (!pending.Create(folder, error)) return failure = "cannot create a file in " + folder + ": " + error, false;
  // The encoder writes to the descriptor just created, never to whatever the
  // name points at by then.
  const int fd = pending.ReleaseDescriptor();
  CheckedFile out{fdopen(fd, "w+b")};
  if (!out.file) {
    failure = std::string("cannot write a file in ") + folder + ": " + std::strerror(errno);
    close(fd);
    pending.Discard();
    return false;
  }
  platform::DurabilityStep();
  bool ok = encode(out);
  // A full disk often shows only when the last buffer is flushed; and the data
  // must be on disk before the name points at it: now, or for a small file of
  // a group, with the group's one sync.
  // The file is named: under -o - it lies in the run's temporary folder, and
  // that folder, not the output, is what filled up.
  bool flushed = ok && !out.failed && std::fflush(out.file) == 0;
  if (flushed && pending.syncDeferred() && std::ftell(out.file) > kGroupedFileBytes) pending.SetSyncDeferred(false);
  if (flushed && !pending.syncDeferred()) flushed = fsync(fd) == 0;
  if (ok && !flushed) {
    ok = false;
    failure = "cannot write the image to " + pending.path() + ": " + std::strerror(out.failed ? out.error : errno);
  }
  if (std::fclose(out.file) != 0 && ok) {
    ok = false;
    failure = "cannot write the image to " + pending.path() + ": " + std::strerror(errno);
  }
  if (!ok) pending.Discard();
  platform::DurabilityStep();
  return ok;
}

}  // namespace

bool SaveBitmapToStream(FIBITMAP* bitmap, int formatId, int flags, std::FILE* file) {
  CheckedFile out{file};
  FreeImageIO io{CheckedRead, CheckedWrite, CheckedSeek, CheckedTell};
  return FreeImage_SaveToHandle(static_cast<FREE_IMAGE_FORMAT>(formatId), bitmap, &io, &out, flags) && !out.failed;
}

bool EncodeToTemporary(FIBITMAP* bitmap, int formatId, int flags, const std::string& folder,
                       platform::PendingFile& pending, std::string& failure) {
  if (!bitmap) return failure = "the image could not be prepared for saving", false;
  return WriteTemporary(folder, pending, failure, [&](CheckedFile& out) {
    FreeImageIO io{CheckedRead, CheckedWrite, CheckedSeek, CheckedTell};
    if (FreeImage_SaveToHandle(static_cast<FREE_IMAGE_FORMAT>(formatId), bitmap, &io, &out, flags)) return true;
    failure = "the encoder could not write the image";
    return false;
  });
}

bool StreamToTemporary(PlainStream& stream, const std::string& folder, platform::PendingFile& pending,
                       std::string& failure) {
  return WriteTemporary(folder, pending, failure, [&](CheckedFile& out) {
    stream.form.outputName = pending.path();
    return EncodePlainStream(stream, out.file, failure);
  });
}

bool FitToTemporary(BudgetPicture& picture, uint64_t limit, const std::string& folder, platform::PendingFile& pending,
                    BudgetOutcome& outcome, std::string& failure) {
  const BudgetOutput output = [&](const std::function<bool(std::FILE*)>& encode) {
    return WriteTemporary(folder, pending, failure, [&](CheckedFile& out) {
      if (picture.stream) picture.stream->form.outputName = pending.path();
      return encode(out.file);
    });
  };
  if (FitToByteLimit(picture, limit, output, outcome, failure)) return true;
  pending.Discard();
  return false;
}

bool CommitTemporary(platform::PendingFile& pending, const std::string& path, const std::string& inputPath,
                     std::string& failure) {
  if (SameFile(path, inputPath)) {
    pending.Discard();
    return failure = "the output name is the input file itself", false;
  }
  std::string error;
  if (!pending.CommitAs(path, error)) return failure = "cannot rename the image to " + path + ": " + error, false;
  platform::DurabilityStep();
  return true;
}

bool SaveAtomically(FIBITMAP* bitmap, int formatId, int flags, const std::string& path, const std::string& inputPath,
                    std::string& failure) {
  if (!bitmap) return failure = "the image could not be prepared for saving", false;
  if (SameFile(path, inputPath)) return failure = "the output name is the input file itself", false;
  platform::PendingFile pending;
  return EncodeToTemporary(bitmap, formatId, flags, platform::FolderPart(path), pending, failure) &&
         CommitTemporary(pending, path, inputPath, failure);
}

bool ProcessImage(ConversionRun& run, const ConversionSettings& s, Bitmap& result,
                  const std::function<void()>& beforeMark, std::mutex* markLock) {
  result.reset();
  // Checked before decoding too: a file that cannot be finished is not read.
  if (NeedsOverlays(s) && !run.overlays) {
    run.failure = "the overlay module is not loaded";
    return false;
  }
  return ProcessDecodedImage(run, s, DecodeTarga(run.inputPath), result, beforeMark, markLock);
}

bool ProcessDecodedImage(ConversionRun& run, const ConversionSettings& s, DecodedImage decoded, Bitmap& result,
                         const std::function<void()>& beforeMark, std::mutex* markLock) {
  result.reset();
  // Never write an image without the overlay that was asked for.
  const bool overlays = NeedsOverlays(s);
  if (overlays && !run.overlays) {
    run.failure = "the overlay module is not loaded";
    return false;
  }
  Bitmap bitmap = std::move(decoded.bitmap);
  const unsigned w0 = bitmap ? FreeImage_GetWidth(bitmap.get()) : 0;
  const unsigned h0 = bitmap ? FreeImage_GetHeight(bitmap.get()) : 0;
  run.sourceDepth = bitmap ? decoded.sourceDepth : 0;
  run.failure.clear();
  if (w0 == 0 || h0 == 0) {
    run.failure = decoded.failure.empty() ? "not a readable Targa image" : decoded.failure;
    return false;
  }

  bitmap = RotateImage(std::move(bitmap), s);
  // Read the size before the call: argument evaluation order is unspecified.
  const unsigned rotatedWidth = bitmap ? FreeImage_GetWidth(bitmap.get()) : 0;
  const unsigned rotatedHeight = bitmap ? FreeImage_GetHeight(bitmap.get()) : 0;
  bitmap = ResizeImage(std::move(bitmap), rotatedWidth, rotatedHeight, s);
  const int width = bitmap ? static_cast<int>(FreeImage_GetWidth(bitmap.get())) : 0;
  const int height = bitmap ? static_cast<int>(FreeImage_GetHeight(bitmap.get())) : 0;
  FlipImage(bitmap.get(), s);
  bitmap = AdjustImageColors(std::move(bitmap), s);
  bitmap = GreyscaleImage(std::move(bitmap), s);
  bitmap = ThresholdImage(std::move(bitmap), s);
  if (overlays) bitmap = run.overlays->applyFrame(std::move(bitmap), width, height, s);

  // Watermark tokens show this image's size and the depth it will be saved
  // with, not what the previous image left behind.
  run.outputWidth = width;
  run.outputHeight = height;
  if (run.autoDepth) {
    // Colour is judged before the watermark for the depth it shows; a picture
    // watermark's colour is caught by the output stage once it is drawn.
    const bool colour = ChooseAutoDepth(run.outputExtension, run.sourceDepth) < 24 &&
                        (WatermarkDrawsColour(s) || HoldsColour(bitmap.get()));
    run.targetDepth = ChooseAutoDepth(run.outputExtension, run.sourceDepth, colour);
  }
  if (beforeMark) beforeMark();
  if (overlays) {
    std::unique_lock<std::mutex> serial;
    if (markLock) serial = std::unique_lock<std::mutex>(*markLock);
    bitmap = run.overlays->applyWatermark(std::move(bitmap), width, height, s, run, run.failure);
    if (!run.failure.empty()) return false;
  }

  result = ConvertOutputDepth(std::move(bitmap), run);
  return true;
}

void StampFileTime(const ConversionRun& run, const ConversionSettings& s) {
  // A piped input has no time of its own but the moment it arrived, which the
  // output, written as it came, already holds.
  if (s.fileTimestamp == 1 && run.pipedInput) return;
  if (s.fileTimestamp == 1) {
    // The input's own instant, copied as it is: a trip through local calendar
    // time would be an hour off in the hour repeated when clocks go back. An
    // unreadable input time sets the epoch, as documented.
    if (!platform::CopyFileModified(run.inputPath, run.outputPath)) platform::SetFileModifiedLocal(run.outputPath, 0);
  } else if (s.fileTimestamp == 2) {
    platform::SetFileModifiedLocal(run.outputPath, s.customTimestamp);
  }
}

void ConversionWorker(ConversionRun& run, const ConversionSettings& s, ConversionProgress& progress, bool debug) {
  RunWorkerPool(run, s, progress, debug);
}
