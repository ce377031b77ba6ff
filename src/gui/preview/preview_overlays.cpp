/*
 * Loads the overlay module when the settings need frames or watermarks, and keeps one watermark
 * font between preview renders, reloading it only when its name, style, size or effect changes.
 */
#include "gui/preview/preview_overlays.h"

#include "app/messages.h"
#include "i18n/language.h"

namespace gui {

PreviewOverlays::~PreviewOverlays() {
  if (font_ && module_) module_->releaseWatermarkFont(font_);
}

bool PreviewOverlays::Prepare(ConversionRun& run, const ConversionSettings& s, std::string& failure) {
  if (NeedsOverlays(s)) {
    std::string detail;
    run.overlays = LoadOverlayModule(detail);
    if (!run.overlays)
      return failure = "Frames and watermarks need the overlay module, which cannot be loaded:\n" + detail, false;
    module_ = run.overlays;
  }
  if (s.doWatermark != 1) return true;
  // Newlines keep the fields apart: size 1 with effect 23 and size 12 with effect 3 make different
  // keys.
  const std::string key = s.font + '\n' + std::to_string(s.fontStyle) + '\n' + std::to_string(s.fontSize) + '\n' +
                          std::to_string(s.fontEffect);
  if (!font_ || fontKey_ != key) {
    if (font_) module_->releaseWatermarkFont(font_);
    font_ = module_->loadWatermarkFont(s);
    fontKey_ = font_ ? key : std::string();
  }
  if (!font_) return failure = FormatMessageText(GetLanguageText("Msg", "Invalid watermark font"), s.font), false;
  run.watermarkFont = font_;
  return true;
}

}  // namespace gui
