/*
 * Prepares a run's output bitmap without writing a file, and encodes a bitmap into a byte vector.
 * RunWithoutSaving finds the output format and fills the run's format fields. It then hands a
 * private copy of the decoded image to ProcessDecodedImage and names the output path.
 * EncodeToMemory encodes such a bitmap through a FreeImage memory stream. Both report failure by
 * setting a message and returning false.
 */
#include "engine/render.h"

#include <memory>

#include "core/formats.h"
#include "engine/depth.h"
#include "engine/naming.h"
#include "engine/worker.h"

bool RunWithoutSaving(ConversionRun& run, const ConversionSettings& s, const DecodedImage& source, Bitmap& result) {
  result.reset();
  const OutputFormat* format = FindOutputFormat(run.outputExtension);
  // The comma expression stores the message in run.failure, then returns false; result has already
  // been reset, so the caller never sees a stale bitmap.
  if (!format) return run.failure = "not an output format: " + run.outputExtension, false;
  run.outputFormatId = format->formatId;
  run.targetDepth = s.jpgBpp;
  // A jpgBpp of 0 marks the depth as chosen automatically.
  run.autoDepth = run.targetDepth == 0;
  run.saveFlags = SaveFlagsFor(run.outputExtension, s);

  // The copy is moved into ProcessDecodedImage, so cloning leaves the caller's source bitmap
  // untouched. A source without a bitmap still passes on its depth and failure text.
  DecodedImage copy;
  copy.sourceDepth = source.sourceDepth;
  copy.failure = source.failure;
  if (source.bitmap) {
    copy.bitmap.reset(FreeImage_Clone(source.bitmap.get()));
    if (!copy.bitmap) return run.failure = "not enough memory for a copy of the picture", false;
  }
  if (!ProcessDecodedImage(run, s, std::move(copy), result, {}, nullptr)) return false;
  // The save would refuse an absent bitmap with the same words.
  if (!result) return run.failure = "the image could not be prepared for saving", false;
  run.outputPath = OutputFilePath(run, s);
  return true;
}

namespace {

struct MemoryCloser {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

}  // namespace

bool EncodeToMemory(FIBITMAP* bitmap, int formatId, int flags, std::vector<uint8_t>& bytes, std::string& failure) {
  bytes.clear();
  if (!bitmap) return failure = "the image could not be prepared for saving", false;
  // MemoryCloser closes the stream on every return. AcquireMemory's pointer lies inside that
  // stream, so its bytes are copied out before the stream closes.
  std::unique_ptr<FIMEMORY, MemoryCloser> memory(FreeImage_OpenMemory());
  if (!memory) return failure = "not enough memory for the encoded image", false;
  if (!FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(formatId), bitmap, memory.get(), flags))
    return failure = "the encoder could not write the image", false;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(memory.get(), &data, &size)) return failure = "the encoder could not write the image", false;
  bytes.assign(data, data + size);
  return true;
}
