// libFuzzer entry for the streamed stages against the full pipeline: a small
// random picture of one of the Targa pixel forms, a random resize (size, unit,
// filter, type), flips, colour adjustment, grey and threshold, at each output
// depth, then the JPEG quality, chroma subsampling and coding. Whenever the
// picture streams, its JPEG must be byte for byte what the full pipeline's
// bitmap saves as.
//
// A last byte of cases, when the input holds one: a picture twelve times larger
// of noise (so that the encoder fills its buffer more than once and rows come
// past the reader's window), a full disk under the encoder (it must fail and
// say why), and a file cut short by another process once the stream has started
// (it must fail with a reason, or give what the whole file gives).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/stages/depth.h"
#include "engine/run/plain_stream.h"
#include "engine/run/worker.h"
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

// The picture `scale` times wider and taller, its pixels noise from a generator
// seeded by the picture (indices stay inside the map).
std::string Enlarge(const std::string& targa, unsigned scale) {
  const auto u16 = [&](size_t at) { return unsigned(uint8_t(targa[at])) | unsigned(uint8_t(targa[at + 1])) << 8; };
  const unsigned width = u16(12) * scale, height = u16(14) * scale, entries = u16(5);
  const size_t mapBytes = size_t{entries} * ((uint8_t(targa[7]) + 7) / 8);
  std::string t = targa.substr(0, 18 + mapBytes);
  t[12] = static_cast<char>(width & 0xFF), t[13] = static_cast<char>(width >> 8);
  t[14] = static_cast<char>(height & 0xFF), t[15] = static_cast<char>(height >> 8);
  uint32_t state = 2463534242u;
  for (char c : targa) state = (state ^ uint8_t(c)) * 16777619u;
  const size_t bytes = size_t{width} * height * (uint8_t(targa[16]) / 8);
  t.reserve(t.size() + bytes);
  for (size_t i = 0; i < bytes; ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    const uint8_t b = static_cast<uint8_t>(state >> 24);
    t.push_back(static_cast<char>(entries ? b % entries : b));
  }
  return t;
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
  run.outputExtension = "jpg";
  run.outputFormatId = FIF_JPEG;
  run.targetDepth = s.jpgBpp;
  run.autoDepth = s.jpgBpp == 0;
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

// Streams the picture into `out`, with the file cut to its header once the stream
// has started when `cut` is set; false with the reason when it fails.
bool Stream(const ConversionRun& run, const ConversionSettings& s, std::FILE* out, std::string& failure,
            bool cut = false) {
  PlainStream stream;
  ConversionRun streamed = run;
  if (StartPlainStream(streamed, s, stream) != StreamStart::kReady) Differ();
  if (cut && truncate(run.inputPath.c_str(), 18) != 0) return failure = "cannot cut", false;
  return EncodePlainStream(stream, out, failure);
}

std::string ReadBack(std::FILE* out) {
  std::rewind(out);
  std::string bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ConversionSettings s{};
  ConversionRun run;
  Settle(in, s, run);
  std::string targa = MakeTarga(in);
  // Consumed last, so that shorter inputs keep their meaning: none left reads 0.
  const int quality = in.ConsumeIntegralInRange<int>(0, 0xFFF);
  s.jpgQuality = quality == 0 ? 90 : quality;  // values past 100 name FreeImage's quality flags
  s.jpgChroma = in.ConsumeIntegralInRange<int32_t>(0, 4);
  s.jpgSaveAs = in.ConsumeIntegralInRange<int32_t>(0, 3);
  run.saveFlags = SaveFlagsFor("jpg", s);
  const uint8_t cases = in.ConsumeIntegral<uint8_t>();
  const bool large = cases & 1, diskFull = cases & 2, cut = cases & 4;
  if (large) targa = Enlarge(targa, 12);
  char path[] = "/tmp/velmora-fuzz-stages-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, targa.data(), targa.size()) == static_cast<ssize_t>(targa.size());
  close(fd);
  run.inputPath = path;
  PlainStream probe;
  ConversionRun probed = run;
  if (written && RunStreams(run, s) && StartPlainStream(probed, s, probe) == StreamStart::kReady) {
    const std::string full = FullJpeg(run, s);
    if (diskFull) {
      std::FILE* out = std::fopen("/dev/full", "wb");
      if (out) {
        std::setvbuf(out, nullptr, _IONBF, 0);  // the failure shows at the write, not at a later flush
        std::string failure;
        if (Stream(run, s, out, failure) || failure.empty()) Differ();
        std::fclose(out);
      }
    }
    std::FILE* out = std::tmpfile();
    std::string failure;
    if (!out) Differ();
    const bool ok = Stream(run, s, out, failure, cut);
    // A cut file may still stream whole from what was read before the cut.
    if (cut ? !ok && failure.empty() : !ok) Differ();
    if (ok && ReadBack(out) != full) Differ();
    std::fclose(out);
  }
  unlink(path);
  return 0;
}
