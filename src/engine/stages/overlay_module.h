// The frame and the watermarks are drawn by the overlay module, a shared object
// that brings cairo, pango and fontconfig. The executable opens it only when a
// run asks for an overlay, and calls it through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "core/bitmap.h"
#include "engine/run/run.h"
#include "settings/settings.h"

// The overlays of one file made ready to be drawn band by band; owned by the
// module.
struct OverlayBands;

struct OverlayEntryPoints {
  // W and H are the image size read right after the resize stage. Both stages
  // take ownership of the bitmap and pass an absent one through. A watermark
  // that cannot be drawn gives no bitmap and its reason in `failure`.
  Bitmap (*applyFrame)(Bitmap bitmap, int width, int height, const ConversionSettings& s);
  Bitmap (*applyWatermark)(Bitmap bitmap, int width, int height, const ConversionSettings& s,
                           const ConversionRun& run, std::string& failure);
  // The streamed form of both stages for one width × height image. prepareBands
  // renders the watermark (run.outputWidth, outputHeight and targetDepth as the
  // text shows them) and must be serialised as applyWatermark is; it returns
  // null when there is nothing to draw, or when the watermark cannot be drawn,
  // with the reason in `failure`. With drawAside, a text mark that is not
  // turned is drawn on a thread of its own while the rows above it stream: the
  // run's font must then be left to it until the bands are released.
  // compositeBand draws frame, then watermark, onto rows [first, first + count)
  // of the image, given top first as 24-bit BGR `stride` bytes apart; bands of
  // one image may come in any order, top first costs least.
  OverlayBands* (*prepareBands)(int width, int height, const ConversionSettings& s, const ConversionRun& run,
                                bool drawAside, std::string& failure);
  void (*compositeBand)(OverlayBands* bands, uint8_t* rows, size_t stride, int first, int count);
  void (*releaseBands)(OverlayBands* bands);
  // The most the watermark's bitmaps hold at once while prepareBands makes them.
  uint64_t (*markBytes)(int width, int height, const ConversionSettings& s, const ConversionRun& run);
  // Null when no usable font can be had for the Font setting.
  WatermarkFont* (*loadWatermarkFont)(const ConversionSettings& s);
  void (*releaseWatermarkFont)(const WatermarkFont* font);
};

inline constexpr const char* kOverlayModuleFile = "velmora-overlay.so";
inline constexpr const char* kOverlayEntrySymbol = "velmora_overlay_entry_points";

// True when the settings ask for a frame or a watermark.
bool NeedsOverlays(const ConversionSettings& s);

// Opens the module on first use; later calls return the same table. Null with
// the reason in error when it cannot be loaded.
const OverlayEntryPoints* LoadOverlayModule(std::string& error);

// fontconfig reads its whole configuration, some sixty XML files, the first
// time anything asks it for a font: about as long as loading the module takes.
// A run that will load a font starts that reading here, on a thread of its own,
// before it loads the module. Join the thread before the font is loaded: two
// threads reading the configuration at once would each read all of it.
std::jthread ReadFontConfigurationAhead();
