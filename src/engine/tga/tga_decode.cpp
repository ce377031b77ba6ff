#include "engine/tga/tga_decode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/tga/tga_rewrite.h"

namespace {

// The file as FreeImage is shown it: the first viewEnd bytes of the source, then
// zero bytes up to viewSize.
struct DecodeView {
  ByteReader* reader;
  uint64_t viewEnd;
  uint64_t viewSize;
  uint64_t position;
  bool readFailed;  // a read the view promised came back short
  const std::atomic<bool>* cancel;  // set when the result is no longer wanted
};

unsigned DLL_CALLCONV ViewRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto& view = *static_cast<DecodeView*>(handle);
  if (size == 0 || view.position >= view.viewSize) return 0;
  // A dropped decode reads nothing more: FreeImage runs out of input at once.
  if (view.cancel && view.cancel->load(std::memory_order_relaxed)) {
    view.readFailed = true;
    return 0;
  }
  const uint64_t wanted = std::min<uint64_t>(uint64_t{size} * count, view.viewSize - view.position);
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  if (view.position < view.viewEnd) {
    const size_t n = static_cast<size_t>(std::min(wanted, view.viewEnd - view.position));
    SeekTo(*view.reader, view.position);
    done = ReadBytes(*view.reader, out, n);
    if (done < n) {
      view.readFailed = true;
      view.position += done;
      return static_cast<unsigned>(done / size);
    }
  }
  std::memset(out + done, 0, static_cast<size_t>(wanted - done));
  view.position += wanted;
  return static_cast<unsigned>(wanted / size);
}

unsigned DLL_CALLCONV ViewWrite(void*, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV ViewSeek(fi_handle handle, long offset, int origin) {
  auto& view = *static_cast<DecodeView*>(handle);
  int64_t base = 0;
  if (origin == SEEK_CUR) base = static_cast<int64_t>(view.position);
  else if (origin == SEEK_END) base = static_cast<int64_t>(view.viewSize);
  else if (origin != SEEK_SET) return -1;
  const int64_t target = base + offset;
  if (target < 0) return -1;
  view.position = static_cast<uint64_t>(target);
  return 0;
}

long DLL_CALLCONV ViewTell(fi_handle handle) {
  return static_cast<long>(static_cast<DecodeView*>(handle)->position);
}

}  // namespace

Bitmap DecodeCheckedTarga(ByteReader& reader, const TgaCheck& check, const std::atomic<bool>* cancel) {
  if (!check.ok || check.rewrite != TgaRewrite::kNone) return nullptr;
  DecodeView view{&reader, check.viewEnd, check.viewSize, 0, false, cancel};
  FreeImageIO io{ViewRead, ViewWrite, ViewSeek, ViewTell};
  Bitmap bitmap(FreeImage_LoadFromHandle(FIF_TARGA, &io, &view, 0));
  // FreeImage does not check every read: a file cut short while it was decoded
  // (by another process) would come back with the missing pixels made up.
  if (view.readFailed) bitmap.reset();
  return bitmap;
}

namespace {

DecodedImage DecodeChecked(ByteReader& reader, const TgaCheck& check, const std::atomic<bool>* cancel) {
  DecodedImage result;
  if (check.rewrite == TgaRewrite::kNone) {
    result.bitmap = DecodeCheckedTarga(reader, check, cancel);
  } else {
    // The rewritten file is checked like any other before FreeImage sees it.
    const std::vector<uint8_t> bytes = RewriteTarga(reader, check);
    if (bytes.empty()) {
      result.failure = "read error";
      return result;
    }
    ByteReader memory = MemoryByteReader(bytes.data(), bytes.size());
    result.bitmap = DecodeCheckedTarga(memory, ValidateTarga(memory), cancel);
  }
  if (!result.bitmap) {
    result.failure = reader.ioError ? "read error" : "FreeImage could not decode the file";
    return result;
  }
  // A colour-mapped file stays an 8-bit image; grey with alpha reports its grey
  // depth, since JPEG keeps no alpha.
  result.sourceDepth = check.rewrite == TgaRewrite::kWidenGreyAlpha
                           ? 8
                           : static_cast<int>(FreeImage_GetBPP(result.bitmap.get()));
  return result;
}

}  // namespace

namespace {

// Read at once after the open that failed, before anything else sets errno.
std::string CannotOpen() { return std::string("cannot open the file: ") + std::strerror(errno); }

}  // namespace

DecodedImage DecodeTargaFrom(ByteReader& reader, const std::atomic<bool>* cancel) {
  const TgaCheck check = ValidateTarga(reader);
  if (!check.ok) {
    DecodedImage result;
    result.failure = check.reason;
    return result;
  }
  return DecodeChecked(reader, check, cancel);
}

bool OpenCheckedTarga(const std::string& path, bool recordRows, CheckedTarga& source, std::string& failure) {
  source.file.reset(std::fopen(path.c_str(), "rb"));
  if (!source.file || !OpenByteReader(source.reader, source.file.get())) return failure = CannotOpen(), false;
  source.check = ValidateTarga(source.reader, recordRows);
  if (!source.check.ok) return failure = source.check.reason, false;
  return true;
}

DecodedImage DecodeCheckedSource(CheckedTarga& source) { return DecodeChecked(source.reader, source.check, nullptr); }

DecodedImage DecodeTargaNow(const std::string& path, const std::atomic<bool>* cancel) {
  std::unique_ptr<std::FILE, CheckedTarga::Closer> file(std::fopen(path.c_str(), "rb"));
  ByteReader reader;
  if (!file || !OpenByteReader(reader, file.get())) {
    DecodedImage result;
    result.failure = CannotOpen();
    return result;
  }
  return DecodeTargaFrom(reader, cancel);
}

namespace {

struct DecodeAhead {
  std::mutex mutex;
  std::string path;
  std::future<DecodedImage> result;
  std::shared_ptr<std::atomic<bool>> cancel;
};

DecodeAhead& Ahead() {
  static DecodeAhead ahead;
  return ahead;
}

}  // namespace

DecodedImage DecodeTarga(const std::string& path) {
  DecodeAhead& ahead = Ahead();
  std::unique_lock<std::mutex> lock(ahead.mutex);
  if (ahead.result.valid() && ahead.path == path) {
    std::future<DecodedImage> result = std::move(ahead.result);
    lock.unlock();
    return result.get();
  }
  lock.unlock();
  return DecodeTargaNow(path, nullptr);
}

void DecodeTargaAhead(const std::string& path) {
  DecodeAhead& ahead = Ahead();
  std::lock_guard<std::mutex> lock(ahead.mutex);
  if (ahead.result.valid()) return;
  ahead.path = path;
  ahead.cancel = std::make_shared<std::atomic<bool>>(false);
  ahead.result = std::async(std::launch::async, [path, cancel = ahead.cancel] { return DecodeTargaNow(path, cancel.get()); });
}

void DropDecodeAhead() {
  std::future<DecodedImage> result;
  {
    DecodeAhead& ahead = Ahead();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    result = std::move(ahead.result);
    if (ahead.cancel) ahead.cancel->store(true);
    ahead.cancel.reset();
  }
  // Cancelled, the decode stops at its next read; only that is waited for.
  if (result.valid()) result.wait();
}
