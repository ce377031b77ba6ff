// The JPEG a conversion writes, read back over the picture it was encoded
// from: what a viewer decoding the file shows, and how far it is from the
// picture before encoding.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes the JPEG in `data` with libjpeg's accurate integer DCT (and its
// default, smooth chroma upsampling), row by row into `bitmap`, the 8-bit
// grey or 24-bit picture of the same size it was encoded from. Each row is
// compared with the row it replaces, so no second picture is held. On
// success `bitmap` holds the decoded picture and `psnr` the peak
// signal-to-noise ratio in dB over every sample (infinite when equal). False,
// with `failure`, when the data is not such a JPEG; the bitmap's content is
// then undefined.
bool ReadBackJpeg(const uint8_t* data, size_t size, FIBITMAP* bitmap, double& psnr, std::string& failure);
