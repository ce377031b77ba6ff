// The per-image pipeline stages, in the order the pipeline calls them. A stage
// that returns a Bitmap takes ownership of the one it is given; every stage
// passes an absent bitmap through.
#pragma once

#include "core/bitmap.h"
#include "engine/run/run.h"
#include "settings/settings.h"

Bitmap RotateImage(Bitmap bitmap, const ConversionSettings& s);
Bitmap ResizeImage(Bitmap bitmap, unsigned width, unsigned height, const ConversionSettings& s);
void FlipImage(FIBITMAP* bitmap, const ConversionSettings& s);
Bitmap AdjustImageColors(Bitmap bitmap, const ConversionSettings& s);
Bitmap GreyscaleImage(Bitmap bitmap, const ConversionSettings& s);
Bitmap ThresholdImage(Bitmap bitmap, const ConversionSettings& s);
// Brings the bitmap to run.targetDepth. When automatic, the depth follows the
// source and rises to 24 bits when the image now holds colour; it never falls
// below run.targetDepth, which the pipeline sets for each image before the
// watermark shows it.
Bitmap ConvertOutputDepth(Bitmap bitmap, ConversionRun& run);
