// Output colour depth and the encoder's save flags.
#pragma once

#include <string>

#include "settings/settings.h"

#include <FreeImage.h>

// First depth the format lists that is at least the source depth, else its
// largest. With `colour` set the depth is at least 24: a source of a few bits
// whose image holds colour must not be saved as grey.
int ChooseAutoDepth(const std::string& key, int sourceDepth, bool colour = false);

// True when some pixel is not grey: a palette entry in use, or a pixel of a
// 16-, 24- or 32-bit image, whose channels differ. A null bitmap holds none.
bool HoldsColour(FIBITMAP* bitmap);

// True when the watermark the settings describe draws colour of its own: a text
// or text background that is not grey and not wholly transparent. A picture
// watermark is judged by the pixels once it is drawn.
bool WatermarkDrawsColour(const ConversionSettings& s);
// FreeImage save flags of an output format from its settings ("jpg": quality,
// chroma subsampling and encoding variant).
int SaveFlagsFor(const std::string& key, const ConversionSettings& s);
