// libFuzzer entry for the streamed stages against the full pipeline: a small
// random picture of one of the Targa pixel forms, a random resize (size, unit,
// filter, type), flips, colour adjustment, grey and threshold, at each output
// depth. Whenever the picture streams, its JPEG must be byte for byte what the
// full pipeline's bitmap saves as.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/depth.h"
#include "engine/plain_stream.h"
#include "engine/worker.h"
#include "settings/settings.h"

namespace {

[[noreturn]] void Differ() { std::abort(); }

struct Form {
  uint8_t type, depth, mapBits;
};
// Colour-mapped (three entry sizes, alpha among them), true colour and grey.
constexpr Form kForms[] = {{1, 8, 24}, {1, 8, 32}, {1, 8, 16}, {2, 16, 0}, {2, 24, 0}, {2, 32, 0}, {3, 8, 0}};

std::string MakeTarga(FuzzedDataProvider& in) {
  const Form f = kForms[in.ConsumeIntegralInRange<size_t>(0, std::size(kForms) - 1)];
  const unsigned width = in.ConsumeIntegralInRange<unsigned>(1, 24);
  const unsigned height = in.ConsumeIntegralInRange<unsigned>(1, 24);
  const unsigned entries = f.mapBits ? in.ConsumeIntegralInRange<unsigned>(1, 256) : 0;
  std::string t(18, '\0');
  t[1] = f.mapBits ? 1 : 0;
  t[2] = static_cast<char>(f.type);
  t[5] = static_cast<char>(entries & 0xFF), t[6] = static_cast<char>(entries >> 8);
  t[7] = static_cast<char>(f.mapBits);
  t[12] = static_cast<char>(width), t[14] = static_cast<char>(height);
  t[16] = static_cast<char>(f.depth);
  t[17] = static_cast<char>((f.depth == 32 ? 8 : 0) | (in.ConsumeBool() ? 0x20 : 0));
  const size_t mapBytes = size_t{entries} * ((f.mapBits + 7) / 8);
  const size_t pixels = size_t{width} * height, pixelBytes = f.depth / 8;
  std::vector<uint8_t> body = in.ConsumeBytes<uint8_t>(mapBytes + pixels * pixelBytes);
  body.resize(mapBytes + pixels * pixelBytes, 0x80);
  // Indices stay inside the map.
  if (entries)
    for (size_t i = mapBytes; i < body.size(); ++i) body[i] = static_cast<uint8_t>(body[i] % entries);
  return t + std::string(body.begin(), body.end());
}

void Settle(FuzzedDataProvider& in, ConversionSettings& s, ConversionRun& run) {
  ResetSettings(s, true);
  ResetEngine(run);
  s.doImageResize = in.ConsumeBool();
  s.imageResizeAlgorithm = in.ConsumeIntegralInRange<int8_t>(0, 5);
  s.imageWidthUnit = s.imageHeightUnit = in.ConsumeBool();
  s.imageWidth = in.ConsumeIntegralInRange<int32_t>(1, 60);
  s.imageHeight = in.ConsumeIntegralInRange<int32_t>(1, 60);
  s.keepAspectRatio = in.ConsumeBool();
  s.imageResizeType = in.ConsumeBool();
  s.doImageFlipHorizontal = in.ConsumeBool();
  s.doImageFlipVertical = in.ConsumeBool();
  s.doImageColorCorrection = in.ConsumeBool();
  s.imageBrightness = in.ConsumeIntegralInRange<int32_t>(-100, 100);
  s.imageContrast = in.ConsumeIntegralInRange<int32_t>(-100, 100);
  s.imageGamma = in.ConsumeIntegralInRange<int>(1, 999) / 100.0f;
  s.imageInvert = in.ConsumeBool();
  s.doImageGreyscale = in.ConsumeBool();
  s.doImageThreshold = in.ConsumeBool();
  s.imageThreshold = in.ConsumeIntegralInRange<int32_t>(0, 300);
  s.jpgBpp = std::vector<int>{0, 8, 24}[in.ConsumeIntegralInRange<size_t>(0, 2)];
  s.jpgQuality = 90;
  run.outputExtension = "jpg";
  run.outputFormatId = FIF_JPEG;
  run.targetDepth = s.jpgBpp;
  run.autoDepth = s.jpgBpp == 0;
  run.saveFlags = SaveFlagsFor("jpg", s);
}

std::string FullJpeg(ConversionRun run, const ConversionSettings& s) {
  Bitmap bitmap;
  if (!ProcessImage(run, s, bitmap, {}, nullptr) || !bitmap) return {};
  FIMEMORY* memory = FreeImage_OpenMemory();
  std::string bytes;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, run.saveFlags) &&
      FreeImage_AcquireMemory(memory, &data, &size))
    bytes.assign(reinterpret_cast<const char*>(data), size);
  FreeImage_CloseMemory(memory);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ConversionSettings s{};
  ConversionRun run;
  Settle(in, s, run);
  const std::string targa = MakeTarga(in);
  char path[] = "/tmp/velmora-fuzz-stages-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, targa.data(), targa.size()) == static_cast<ssize_t>(targa.size());
  close(fd);
  run.inputPath = path;
  if (written && RunStreams(run, s)) {
    PlainStream stream;
    ConversionRun streamed = run;
    if (StartPlainStream(streamed, s, stream) == StreamStart::kReady) {
      std::FILE* out = std::tmpfile();
      std::string failure, bytes;
      if (!out || !EncodePlainStream(stream, out, failure)) Differ();
      std::rewind(out);
      char buffer[65536];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) bytes.append(buffer, n);
      std::fclose(out);
      ConversionRun full = run;
      if (bytes != FullJpeg(full, s)) Differ();
    }
  }
  unlink(path);
  return 0;
}
