// The overlay module and the watermark font as the preview's renders use
// them: the font is loaded once and kept while its settings stay the same.
#pragma once

#include <string>

#include "engine/stages/overlay_module.h"
#include "engine/run/run.h"
#include "settings/settings.h"

namespace gui {

class PreviewOverlays {
 public:
  PreviewOverlays() = default;
  ~PreviewOverlays();
  PreviewOverlays(const PreviewOverlays&) = delete;
  PreviewOverlays& operator=(const PreviewOverlays&) = delete;

  // Sets run.overlays and run.watermarkFont as a run's preparation does for
  // `s`. False, with `failure`, when the settings need what cannot be loaded.
  bool Prepare(ConversionRun& run, const ConversionSettings& s, std::string& failure);

 private:
  const OverlayEntryPoints* module_ = nullptr;
  WatermarkFont* font_ = nullptr;
  std::string fontKey_;
};

}  // namespace gui
