// The overlay module's one exported symbol: the table the engine calls.
#include "overlay/overlay.h"

namespace {

// Releases the font from its owning pointer, so the caller owns it until it passes it back to
// ReleaseFont.
WatermarkFont* LoadFont(const ConversionSettings& s) { return LoadWatermarkFont(s).release(); }
void ReleaseFont(const WatermarkFont* font) { WatermarkFontDeleter{}(const_cast<WatermarkFont*>(font)); }

// Entries are bound by position, so their order must follow the fields of OverlayEntryPoints.
constexpr OverlayEntryPoints kTable{ApplyFrame,          ApplyWatermark,       PrepareOverlayBands, CompositeOverlayBand,
                                    ReleaseOverlayBands, OverlayMarkBytes,     LoadFont,            ReleaseFont};

}  // namespace

const OverlayEntryPoints* OverlayTable() { return &kTable; }

// An unmangled, visible name that returns the same table as OverlayTable, untyped.
extern "C" __attribute__((visibility("default"))) const void* velmora_overlay_entry_points() { return &kTable; }
