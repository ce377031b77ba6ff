// A Targa read once, forwards, as standard input brings it: the reader over
// such a stream, and the check of what follows its pixel data.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/tga/byte_reader.h"
#include "engine/tga/read_ahead.h"
#include "engine/tga/tga_validate.h"
#include "engine/tga_test_util.h"

namespace {

using namespace tgatest;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `bytes` as a stream whose first `headBytes` were taken already, as the
// front end takes the header and colour map before it decides.
struct Stream {
  Bytes bytes;
  File file;
  std::unique_ptr<ReadAhead> ahead;
  ByteReader reader;
  Stream(Bytes b, size_t headBytes, uint64_t limit) : bytes(std::move(b)) {
    file.reset(fmemopen(bytes.data(), bytes.size(), "rb"));
    std::fseek(file.get(), static_cast<long>(headBytes), SEEK_SET);
    ahead = std::make_unique<ReadAhead>(file.get(), 4096);
    reader = StreamByteReader(*ahead, Bytes(bytes.begin(), bytes.begin() + headBytes), limit);
  }
};

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

// Forwards only: a gap is passed over, a position already passed is gone, and
// the stream's end, once met, is its size.
TEST(TgaStream, ReaderGoesForwardsOnly) {
  const Bytes bytes = Pattern(300000);
  Stream s(bytes, 100, 1 << 20);
  ByteReader& r = s.reader;
  uint8_t small[8];
  SeekTo(r, 40);  // inside the head
  ASSERT_EQ(ReadBytes(r, small, 8), 8u);
  EXPECT_EQ(Bytes(small, small + 8), Bytes(bytes.begin() + 40, bytes.begin() + 48));
  SeekTo(r, 200000);  // far past the window: the bytes between are passed over
  ASSERT_EQ(ReadBytes(r, small, 8), 8u);
  EXPECT_EQ(Bytes(small, small + 8), Bytes(bytes.begin() + 200000, bytes.begin() + 200008));
  EXPECT_FALSE(r.ioError);
  SeekTo(r, 1000);  // already passed: gone
  EXPECT_EQ(ReadBytes(r, small, 8), 0u);
  EXPECT_TRUE(r.ioError);

  // Read to the end in reads large and small: every byte once, then the end.
  Stream t(bytes, 18, 1 << 20);
  Bytes all(bytes.size() + 10);
  size_t got = 0;
  for (size_t step : {size_t{5}, size_t{100000}, size_t{3}, size_t{70000}, size_t{200000}})
    got += ReadBytes(t.reader, all.data() + got, step);
  EXPECT_EQ(got, bytes.size());
  all.resize(got);
  EXPECT_TRUE(all == bytes);
  EXPECT_TRUE(t.reader.ended);
  EXPECT_EQ(t.reader.size, bytes.size());
  EXPECT_FALSE(t.reader.ioError);

  // A stream longer than its limit gives one byte past it, no more.
  Stream u(bytes, 18, 1000);
  Bytes some(5000);
  EXPECT_EQ(ReadBytes(u.reader, some.data(), some.size()), 1001u);
}

// What follows the pixel data of a stream is judged as the check of the whole
// file judges it, within what the stream keeps: the postage stamp, which only
// the full decode carries into the JPEG, fails the stream; every other trailer
// passes.
TEST(TgaStream, TrailerIsJudgedAsTheFileCheckJudgesIt) {
  const Bytes image = Cat({Pack({.imageType = 3, .width = 2, .height = 1, .depth = 8, .descriptor = 0x20}), {10, 20}});
  const uint32_t end = static_cast<uint32_t>(image.size());
  const Bytes stamp = {2, 1, 7, 7};
  const Bytes far(uint64_t{1} << 20, 'd');
  struct Case {
    const char* what;
    Bytes trailer;
    const char* failure;  // part of the stream's failure; null when it passes
  };
  // clang-format off
  const Case cases[] = {
    {"nothing",                          {},                                                                nullptr},
    {"stray bytes",                      Bytes(40, 3),                                                      nullptr},
    {"a footer alone",                   Footer(0, 0),                                                      nullptr},
    {"an extension area without stamp",  Cat({ExtensionArea(0), Footer(end, 0)}),                           nullptr},
    {"a stamp",                          Cat({ExtensionArea(end + 495), stamp, Footer(end, 0)}),            "postage stamp"},
    // Named by a footer that fails the file's check (the stamp runs past it): no stamp.
    {"a stamp cut short",                Cat({ExtensionArea(end + 495), {9, 9, 1}, Footer(end, 0)}),        nullptr},
    // The area that names the stamp lies further back than the stream keeps.
    {"an extension area a MiB back",     Cat({ExtensionArea(end + 495 + uint32_t(far.size())), far, stamp, Footer(end, 0)}),
                                                                                                            "further back"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Cat({image, c.trailer});
    ByteReader whole = MemoryByteReader(file.data(), file.size());
    const TgaCheck full = ValidateTarga(whole);
    ASSERT_TRUE(full.ok) << full.reason;
    EXPECT_EQ(full.postageStamp, c.failure != nullptr);

    Stream s(file, image.size(), TgaStreamLimit(full.header));
    const TgaCheck head = CheckTargaHead(image.data(), image.size());
    ASSERT_TRUE(head.ok) << head.reason;
    EXPECT_EQ(head.dataEnd, end);
    std::string failure;
    SeekTo(s.reader, end);
    EXPECT_EQ(CheckTgaTrailer(s.reader, head, failure), c.failure == nullptr);
    if (c.failure) {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
  }
}

// The head of a stream fails for the reasons, and in the words, of the file check.
TEST(TgaStream, HeadFailsAsTheFileCheckDoes) {
  const Bytes cases[] = {
      Bytes(10, 0),
      Pack({.imageType = 0, .width = 2, .height = 2, .depth = 8}),
      Cat({Pack({.idLength = 200, .imageType = 3, .width = 2, .height = 2, .depth = 8}), Bytes(4, 5)}),
      Pack({.colorMapType = 1, .imageType = 1, .mapLength = 256, .mapEntryBits = 24, .width = 2, .height = 2,
            .depth = 8}),
      Pack({.imageType = 2, .width = 65535, .height = 65535, .depth = 32}),
  };
  for (const Bytes& bytes : cases) {
    ByteReader whole = MemoryByteReader(bytes.data(), bytes.size());
    const TgaCheck full = ValidateTarga(whole);
    const TgaCheck head = CheckTargaHead(bytes.data(), bytes.size());
    ASSERT_FALSE(full.ok);
    EXPECT_FALSE(head.ok);
    EXPECT_EQ(head.reason, full.reason);
  }
}

}  // namespace
