/*
 * Tells whether the settings ask for a frame or watermark, and opens the overlay module's entry
 * table under a lock.
 */
#include "engine/overlay_module.h"

#include <mutex>

#include "platform/platform.h"

bool NeedsOverlays(const ConversionSettings& s) { return s.doFrame != 0 || s.doWatermark != 0; }

const OverlayEntryPoints* LoadOverlayModule(std::string& error) {
  static std::mutex mutex;
  static const OverlayEntryPoints* table = nullptr;
  std::lock_guard lock(mutex);
  // Keeps the first table found; a failed open leaves it null and is tried again on the next call.
  if (!table) {
    table = static_cast<const OverlayEntryPoints*>(
        platform::OpenModuleEntry(kOverlayModuleFile, kOverlayEntrySymbol, error));
  }
  return table;
}
