#include "engine/stages/overlay_module.h"

#include <mutex>

#include "platform/platform.h"

bool NeedsOverlays(const ConversionSettings& s) { return s.doFrame != 0 || s.doWatermark != 0; }

const OverlayEntryPoints* LoadOverlayModule(std::string& error) {
  static std::mutex mutex;
  static const OverlayEntryPoints* table = nullptr;
  std::lock_guard lock(mutex);
  if (!table) {
    table = static_cast<const OverlayEntryPoints*>(
        platform::OpenModuleEntry(kOverlayModuleFile, kOverlayEntrySymbol, error));
  }
  return table;
}

std::jthread ReadFontConfigurationAhead() {
  // The library is loaded here, before the module: a load holds the loader's
  // lock to its end, which would keep the thread waiting for the module's.
  // Without it the module cannot load either, and says why.
  using Init = int (*)();
  auto init = reinterpret_cast<Init>(platform::SystemLibrarySymbol("libfontconfig.so.1", "FcInit"));
  if (!init) return {};
  return std::jthread([init] { init(); });
}
