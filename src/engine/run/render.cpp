/*
 * Encodes one file into memory the way a run's worker would, and then measures how far the JPEG's
 * decode lies from what was encoded. EncodeWithoutSaving sets the run's output fields and, when
 * RunStreams allows, tries StartPlainStream; on kFullPath it falls back to Full, the FreeImage
 * pipeline. Both paths name the output, encode through FitBytes under a byte limit or once
 * otherwise, and leave the open stream or the bitmap in EncodedOutput. MeasurePsnr has to follow,
 * because it reads that kept stream or bitmap as its reference and then frees both.
 */
#include "engine/run/render.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/formats.h"
#include "engine/run/budget.h"
#include "engine/stages/depth.h"
#include "engine/jpeg/jpeg_readback.h"
#include "engine/run/naming.h"
#include "engine/run/plain_stream.h"
#include "engine/stages/overlay_module.h"
#include "engine/run/plan.h"
#include "engine/tga/tga_decode.h"
#include "engine/run/worker.h"
#include "settings/byte_size.h"

namespace {

// A null pointer means the encode cannot be cancelled, so only a given flag that is set counts.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The expanded mask is checked before run.outputPath is set, so a name that would leave the output
// folder fails the file with the check's own reason.
bool NameOutput(ConversionRun& run, const ConversionSettings& s) {
  if (std::string why = NameLeavesOutputFolder(ExpandFilenameMask(run, s)); !why.empty())
    return run.failure = std::move(why), false;
  run.outputPath = OutputFilePath(run, s);
  return true;
}

// Deleter for the page writers, so the writer is closed on every return, including the early
// failures.
struct StreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The encoded file goes into pages of its own, which go back whole when freed.
bool EncodeBitmap(FIBITMAP* bitmap, int formatId, int flags, platform::PageBytes& bytes, std::string& failure) {
  // Cleared first, so a failure leaves no bytes from an earlier encode.
  bytes.clear();
  if (!bitmap) return failure = "the image could not be prepared for saving", false;
  bool ok;
  {
    std::unique_ptr<std::FILE, StreamCloser> writer(bytes.OpenWriter());
    if (!writer) return failure = "not enough memory for the encoded image", false;
    ok = SaveBitmapToStream(bitmap, formatId, flags, writer.get()) && std::fflush(writer.get()) == 0;
  }
  if (!ok) return failure = "the encoder could not write the image", false;
  return true;
}

bool EncodeStream(PlainStream& stream, platform::PageBytes& bytes, JpegFeed* feed, std::string& failure) {
  bytes.clear();
  platform::PageBytes::Tap tap;
  // With a feed, each chunk the writer takes is also appended to the feed as it is written, so a
  // decode can follow the encoder.
  if (feed) tap = [feed](const uint8_t* data, size_t count) { feed->Append(data, count); };
  std::unique_ptr<std::FILE, StreamCloser> writer(bytes.OpenWriter(std::move(tap)));
  if (!writer) return failure = "not enough memory for the encoded image", false;
  if (!EncodePlainStream(stream, writer.get(), failure)) return false;
  // The flush pushes the writer's buffered bytes into the pages and the tap; a failure here is
  // reported as memory running out.
  if (std::fflush(writer.get()) != 0) return failure = "not enough memory for the encoded image", false;
  return true;
}

// The file of the highest quality that fits the limit, in `bytes`; each try
// replaces the one before, and the feed is given only the one kept.
bool FitBytes(BudgetPicture picture, uint64_t limit, platform::PageBytes& bytes, JpegFeed* feed, int& quality,
              std::string& failure) {
  // Each try of the search clears the pages and writes afresh, so only the last encode that was
  // kept remains in `bytes`.
  const BudgetOutput output = [&](const std::function<bool(std::FILE*)>& encode) {
    bytes.clear();
    std::unique_ptr<std::FILE, StreamCloser> writer(bytes.OpenWriter());
    if (!writer) return failure = "not enough memory for the encoded image", false;
    if (!encode(writer.get())) return false;
    if (std::fflush(writer.get()) != 0) return failure = "not enough memory for the encoded image", false;
    return true;
  };
  BudgetOutcome outcome;
  if (!FitToByteLimit(picture, limit, output, outcome, failure)) return false;
  quality = outcome.quality;
  // The feed gets the kept file whole, and only after the search ends, so it never sees a rejected
  // try.
  if (feed) feed->Append(bytes.data(), bytes.size());
  return true;
}

bool Streamed(ConversionRun& run, const ConversionSettings& s, std::unique_ptr<PlainStream> stream,
              EncodedOutput& out, JpegFeed* feed) {
  if (!NameOutput(run, s)) return false;
  // A limit of 0 means no byte limit, and the stream is encoded once.
  if (const uint64_t limit = JpegByteLimit(s); limit > 0) {
    if (!FitBytes({stream.get()}, limit, out.bytes, feed, run.jpegQuality, run.failure)) return false;
  } else if (!EncodeStream(*stream, out.bytes, feed, run.failure)) {
    return false;
  }
  out.quality = run.jpegQuality;
  run.outputPath = OutputFilePath(run, s);  // the quality chosen may be part of it
  out.width = stream->form.width;
  out.height = stream->form.height;
  out.layout = stream->form.layout;
  // Grey rows give an 8-bit output and BGR rows a 24-bit one.
  out.depth = out.layout == JpegRowLayout::kGrey ? 8 : 24;
  out.streamed = true;
  // The stream is kept so that MeasurePsnr can make its rows a second time.
  out.stream = std::move(stream);
  return true;
}

bool Full(ConversionRun& run, const ConversionSettings& s, EncodedOutput& out, const std::atomic<bool>* cancel,
          JpegFeed* feed) {
  // Checked before the decode, so a missing module costs no decoding.
  if (NeedsOverlays(s) && !run.overlays) return run.failure = "the overlay module is not loaded", false;
  Bitmap bitmap;
  if (!ProcessDecodedImage(run, s, DecodeTargaNow(run.inputPath, cancel), bitmap, {}, nullptr)) {
    // A cancelled decode or stage reports an empty failure, as EncodeWithoutSaving promises.
    if (Cancelled(cancel)) run.failure.clear();
    return false;
  }
  // The save would refuse an absent bitmap with the same words.
  if (!bitmap) return run.failure = "the image could not be prepared for saving", false;
  if (Cancelled(cancel)) return run.failure.clear(), false;
  if (!NameOutput(run, s)) return false;
  const int depth = static_cast<int>(FreeImage_GetBPP(bitmap.get()));
  // Only these two depths reach the encoder here, matching the layouts set below.
  if (depth != 8 && depth != 24) return run.failure = "the picture is neither grey nor 24-bit colour", false;
  // The byte limit applies only to JPEG output; any other format is encoded once with its save
  // flags.
  if (const uint64_t limit = JpegByteLimit(s); limit > 0 && run.outputFormatId == FIF_JPEG) {
    const BudgetPicture picture{nullptr, bitmap.get(), run.outputFormatId, run.saveFlags};
    if (!FitBytes(picture, limit, out.bytes, feed, run.jpegQuality, run.failure)) return false;
  } else {
    if (!EncodeBitmap(bitmap.get(), run.outputFormatId, run.saveFlags, out.bytes, run.failure)) return false;
    if (feed) feed->Append(out.bytes.data(), out.bytes.size());
  }
  out.quality = run.jpegQuality;
  run.outputPath = OutputFilePath(run, s);  // the quality chosen may be part of it
  out.width = FreeImage_GetWidth(bitmap.get());
  out.height = FreeImage_GetHeight(bitmap.get());
  out.depth = depth;
  out.layout = depth == 8 ? JpegRowLayout::kGrey : JpegRowLayout::kBgr;
  out.bitmap = std::move(bitmap);
  return true;
}

}  // namespace

bool EncodeWithoutSaving(ConversionRun& run, const ConversionSettings& s, EncodedOutput& out,
                         const std::atomic<bool>* cancel, JpegFeed* feed) {
  // Whichever way the encode ends, a decode that follows the feed is let go.
  struct EndFeed {
    JpegFeed* feed;
    ~EndFeed() {
      if (feed) feed->End();
    }
  } const endFeed{feed};
  // Reset first, so a failed call leaves no output from an earlier one.
  out = EncodedOutput();
  run.failure.clear();
  const OutputFormat* format = FindOutputFormat(run.outputExtension);
  if (!format) return run.failure = "not an output format: " + run.outputExtension, false;
  run.outputFormatId = format->formatId;
  run.targetDepth = s.jpgBpp;
  run.autoDepth = run.targetDepth == 0;
  run.saveFlags = SaveFlagsFor(run.outputExtension, s);
  run.jpegQuality = s.jpgQuality;
  if (RunStreams(run, s)) {
    auto stream = std::make_unique<PlainStream>();
    stream->cancel = cancel;
    switch (StartPlainStream(run, s, *stream)) {
      case StreamStart::kFailed:
        return false;
      case StreamStart::kReady:
        if (Streamed(run, s, std::move(stream), out, feed)) return true;
        if (Cancelled(cancel)) run.failure.clear();
        return false;
      case StreamStart::kFullPath:
        // kFullPath falls through to the full pipeline below, as do runs that never stream.
        break;
    }
  }
  if (Cancelled(cancel)) return false;
  return Full(run, s, out, cancel, feed);
}

bool MeasurePsnr(EncodedOutput& out, double& psnr, std::string& failure, const std::atomic<bool>* cancel) {
  std::function<const uint8_t*()> reference;
  // Counts the rows handed out so far, top first.
  unsigned y = 0;
  if (out.stream) {
    out.stream->cancel = cancel;
    RewindPlainStream(*out.stream);
    reference = [&out] { return NextEncoderRow(*out.stream); };
  } else if (out.bitmap) {
    reference = [&]() -> const uint8_t* {
      if (Cancelled(cancel)) return nullptr;
      // FreeImage keeps the bottom row first.
      return FreeImage_GetScanLine(out.bitmap.get(), static_cast<int>(out.height - 1 - y++));
    };
  } else {
    return failure = "nothing to compare the encoded picture with", false;
  }
  const bool ok = JpegPsnr(out.bytes.data(), out.bytes.size(), out.layout, out.width, out.height, reference, psnr,
                           failure);
  // When the comparison fails without a reason because the stream's rows stopped, the rows' own
  // failure is reported.
  if (!ok && failure.empty() && !Cancelled(cancel) && out.stream) failure = out.stream->rows.failure;
  // Freed whether or not the measure succeeded, so a second call finds nothing to compare with.
  out.stream.reset();
  out.bitmap.reset();
  return ok;
}

// Defaulted here, where PlainStream is complete, because the header only declares it and the
// unique_ptr's destructor needs the full type.
EncodedOutput::EncodedOutput() = default;
EncodedOutput::~EncodedOutput() = default;
EncodedOutput::EncodedOutput(EncodedOutput&&) noexcept = default;
EncodedOutput& EncodedOutput::operator=(EncodedOutput&&) noexcept = default;
