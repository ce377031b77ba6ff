// libFuzzer entry for the TGA decode step. Each input becomes the content of one
// in-memory file, which is decoded by path exactly as the pipeline decodes a file,
// by one of its three routes, chosen by the input's length: directly, ahead on
// another thread while a one-file run loads its font, or from the file a stream
// opened and checked (with its RLE row starts) before it fell to the full path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/tga/tga_decode.h"

namespace {

DecodedImage Decode(const std::string& path, size_t route) {
  switch (route) {
    case 1: {
      DecodeTargaAhead(path);
      DecodedImage image = DecodeTarga(path);
      DropDecodeAhead();
      return image;
    }
    case 2: {
      CheckedTarga source;
      DecodedImage image;
      if (!OpenCheckedTarga(path, true, source, image.failure)) return image;
      return DecodeCheckedSource(source);
    }
    default:
      return DecodeTarga(path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz.tga", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  const DecodedImage image = Decode(path, size % 3);
  // A file fails with a reason, or decodes.
  if (!image.bitmap) {
    if (image.failure.empty()) std::abort();
    return 0;
  }
  // A decoded image has the size its header states, and a depth to report.
  const unsigned width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
  if (FreeImage_GetWidth(image.bitmap.get()) != width ||
      FreeImage_GetHeight(image.bitmap.get()) != height || image.sourceDepth <= 0)
    std::abort();
  return 0;
}
