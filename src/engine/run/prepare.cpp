#include "engine/run/prepare.h"

#include "core/formats.h"
#include "engine/stages/depth.h"
#include "engine/run/input_set.h"
#include "engine/run/naming.h"
#include "engine/stages/overlay_module.h"
#include "engine/run/plain_stream.h"
#include "engine/run/plan.h"
#include "engine/tga/tga_decode.h"
#include "platform/platform.h"

PrepareResult PrepareConversionRun(ConversionRun& run, const ConversionSettings& s, std::string& detail) {
  run.outputFormatId = FindOutputFormat(run.outputExtension)->formatId;
  run.targetDepth = s.jpgBpp;
  run.autoDepth = run.targetDepth == 0;
  run.saveFlags = SaveFlagsFor(run.outputExtension, s);
  run.jpegQuality = s.jpgQuality;
  run.overlays = nullptr;
  run.watermarkFont = nullptr;
  detail.clear();
  if (!NeedsOverlays(s)) return PrepareResult::kReady;

  std::jthread fontConfiguration;
  if (s.doWatermark == 1) fontConfiguration = ReadFontConfigurationAhead();
  run.overlays = LoadOverlayModule(detail);
  if (!run.overlays) return PrepareResult::kNoOverlayModule;
  if (s.doWatermark == 1) {
    // Loading the font waits for fontconfig's configuration, which takes about
    // as long as decoding a small picture: a one-file run decodes it meanwhile,
    // unless its rows are to stream, which a whole picture decoded would cost.
    if (!RunStreams(run, s) && HasAcceptedInputExtension(run.inputPath)) DecodeTargaAhead(run.inputPath);
    if (fontConfiguration.joinable()) fontConfiguration.join();
    run.watermarkFont = run.overlays->loadWatermarkFont(s);
    if (!run.watermarkFont) return PrepareResult::kNoWatermarkFont;
  }
  return PrepareResult::kReady;
}

void FinishConversionRun(ConversionRun& run) {
  // A piped input's overlays may still draw with the font: they go first.
  if (run.pipedInput) run.pipedInput->bands.reset();
  if (run.overlays && run.watermarkFont) run.overlays->releaseWatermarkFont(run.watermarkFont);
  run.watermarkFont = nullptr;
  DropDecodeAhead();
}

namespace {

// The worker's temporaries are ".velmora-XXXXXX.tmp" with six letters or digits.
bool IsOurTemporaryName(const std::string& name) {
  static constexpr std::string_view kHead = ".velmora-", kTail = ".tmp";
  if (name.size() != kHead.size() + 6 + kTail.size()) return false;
  if (name.compare(0, kHead.size(), kHead) != 0 || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  for (size_t i = kHead.size(); i < kHead.size() + 6; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

void SweepStaleTemporaries(const std::string& folder, std::time_t now) {
  // A run that is still saving keeps its temporary far less than an hour.
  constexpr std::time_t kStaleAfter = 3600;
  platform::RemoveOwnFilesChangedBefore(folder, IsOurTemporaryName, static_cast<int64_t>(now - kStaleAfter));
}

void SweepStaleTemporariesOnce(SweptFolders& swept, const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(swept.mutex);
    if (!swept.folders.insert(NormalOutputName(folder)).second) return;
  }
  SweepStaleTemporaries(folder, std::time(nullptr));
}
