#include "engine/run/budget.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/run/plain_stream.h"
#include "engine/run/worker.h"

namespace {

// A band is a row of the largest blocks the encoder codes together (16 rows at
// 4:2:0), so a sampled band is coded much as it is inside the whole picture.
constexpr unsigned kBand = 16;
// About one band in this many is sampled, and never more rows than this holds.
constexpr unsigned kSampleShare = 12;
constexpr uint64_t kSampleBytes = uint64_t{4} << 20;

unsigned Components(JpegRowLayout layout) {
  switch (layout) {
    case JpegRowLayout::kGrey: return 1;
    case JpegRowLayout::kBgr: return 3;
    case JpegRowLayout::kBgrx: return 4;
  }
  return 3;
}

JpegRowsSpec FormOf(const BudgetPicture& p) {
  if (p.stream) return p.stream->form;
  JpegRowsSpec form;
  form.width = FreeImage_GetWidth(p.bitmap);
  form.height = FreeImage_GetHeight(p.bitmap);
  const unsigned bpp = FreeImage_GetBPP(p.bitmap);
  form.layout = bpp == 8 ? JpegRowLayout::kGrey : bpp == 32 ? JpegRowLayout::kBgrx : JpegRowLayout::kBgr;
  form.saveFlags = p.saveFlags;
  return form;
}

// The picture's rows from the top: made again from the file on the streamed
// path, read where they lie in the bitmap on the full path.
struct Rows {
  BudgetPicture& picture;
  unsigned height;
  unsigned y = 0;
  void Rewind() {
    y = 0;
    if (picture.stream) RewindPlainStream(*picture.stream);
  }
  const uint8_t* Next() {
    if (picture.stream) return NextEncoderRow(*picture.stream);
    if (y >= height) return nullptr;
    // FreeImage keeps the bottom row first.
    return FreeImage_GetScanLine(picture.bitmap, static_cast<int>(height - 1 - y++));
  }
  std::string Failure() const {
    if (picture.stream && !picture.stream->rows.failure.empty()) return picture.stream->rows.failure;
    return "read error";
  }
};

// Every few bands of the picture stacked into one small picture, whose encodes
// estimate the whole one's.
struct Sample {
  JpegRowsSpec form;
  std::vector<uint8_t> copy;  // the streamed path's rows, which are made afresh each pass
  std::vector<const uint8_t*> rows;
  double scale = 0;  // the picture's rows for each row of the sample
  std::map<int, uint64_t> estimates;
};

bool TakeSample(BudgetPicture& picture, const JpegRowsSpec& form, Sample& sample, std::string& failure) {
  const unsigned bands = form.height / kBand;
  if (bands < 2) return true;  // too small to be worth it: whole encodes alone
  const size_t rowBytes = size_t{form.width} * Components(form.layout);
  const uint64_t most = std::max<uint64_t>(1, kSampleBytes / (rowBytes * kBand));
  const unsigned count = static_cast<unsigned>(std::min<uint64_t>(std::max(1u, bands / kSampleShare), most));
  const unsigned step = bands / count;
  sample.form = form;
  sample.form.height = count * kBand;
  sample.scale = static_cast<double>(form.height) / sample.form.height;
  if (picture.stream) sample.copy.resize(sample.form.height * rowBytes);
  Rows rows{picture, form.height};
  rows.Rewind();
  for (unsigned y = 0; sample.rows.size() < sample.form.height; ++y) {
    const uint8_t* row = rows.Next();
    if (!row) return failure = rows.Failure(), false;
    const unsigned band = y / kBand;
    if (band % step != step / 2 || band / step >= count) continue;
    if (picture.stream) {
      uint8_t* to = sample.copy.data() + sample.rows.size() * rowBytes;
      std::copy(row, row + rowBytes, to);
      row = to;
    }
    sample.rows.push_back(row);
  }
  return true;
}

uint64_t CountRows(const JpegRowsSpec& form, const std::function<const uint8_t*()>& next) {
  uint64_t bytes = 0;
  std::string ignored;
  WriteJpegRows(nullptr, form, next, bytes, ignored);
  return bytes;
}

// The whole picture's size at `quality` as the sample tells it: the markers
// and tables once, the coded blocks scaled up.
uint64_t Estimate(Sample& sample, int quality) {
  if (const auto known = sample.estimates.find(quality); known != sample.estimates.end()) return known->second;
  JpegRowsSpec form = sample.form;
  form.saveFlags = WithJpegQuality(form.saveFlags, quality);
  size_t i = 0;
  const uint64_t whole = CountRows(form, [&] { return sample.rows[i++]; });
  // One block alone: its markers and tables are the file's.
  static const uint8_t kBlank[8 * 4] = {};
  form.width = form.height = 8;
  const uint64_t markers = std::min(whole, CountRows(form, [] { return kBlank; }));
  const auto estimate = static_cast<uint64_t>(markers + static_cast<double>(whole - markers) * sample.scale);
  return sample.estimates[quality] = estimate;
}

// FreeImage's own writer into nothing: the size of the file it would write.
struct CountingHandle {
  long position = 0, size = 0;
};

unsigned DLL_CALLCONV CountRead(void*, unsigned, unsigned, fi_handle) { return 0; }

unsigned DLL_CALLCONV CountWrite(void*, unsigned size, unsigned count, fi_handle handle) {
  auto* h = static_cast<CountingHandle*>(handle);
  h->position += static_cast<long>(size) * count;
  h->size = std::max(h->size, h->position);
  return count;
}

int DLL_CALLCONV CountSeek(fi_handle handle, long offset, int origin) {
  auto* h = static_cast<CountingHandle*>(handle);
  h->position = (origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h->position : h->size) + offset;
  return 0;
}

long DLL_CALLCONV CountTell(fi_handle handle) { return static_cast<CountingHandle*>(handle)->position; }

bool CountBitmap(const BudgetPicture& p, int flags, uint64_t& bytes) {
  CountingHandle handle;
  FreeImageIO io{CountRead, CountWrite, CountSeek, CountTell};
  if (!FreeImage_SaveToHandle(static_cast<FREE_IMAGE_FORMAT>(p.formatId), p.bitmap, &io, &handle, flags)) return false;
  bytes = static_cast<uint64_t>(handle.size);
  return true;
}

// One pass over the picture: the file at `write` goes to the output, and the
// one at `count` (when not 0) is encoded beside it and only counted.
struct Pass {
  int write = 0, count = 0;
  uint64_t written = 0, counted = 0;
};

bool StreamPass(BudgetPicture& p, const BudgetOutput& output, Pass& pass, std::string& failure) {
  PlainStream& stream = *p.stream;
  JpegRowsSpec beside = stream.form;
  beside.saveFlags = WithJpegQuality(p.saveFlags, pass.count);
  JpegCounterHolder counter = pass.count ? StartJpegCounter(beside) : nullptr;
  Rows rows{p, stream.form.height};
  const bool ok = output([&](std::FILE* out) {
    rows.Rewind();
    stream.form.saveFlags = WithJpegQuality(p.saveFlags, pass.write);
    const auto next = [&]() -> const uint8_t* {
      const uint8_t* row = rows.Next();
      if (row && counter) CountJpegRow(*counter, row);
      return row;
    };
    if (WriteJpegRows(out, stream.form, next, pass.written, failure)) return true;
    if (failure.empty()) failure = rows.Failure();
    return false;
  });
  if (!ok) return false;
  if (counter && !FinishJpegCounter(*counter, pass.counted)) return failure = "the encoder could not write the image", false;
  return true;
}

bool BitmapPass(BudgetPicture& p, const BudgetOutput& output, Pass& pass, std::string& failure) {
  const bool ok = output([&](std::FILE* out) {
    if (!SaveBitmapToStream(p.bitmap, p.formatId, WithJpegQuality(p.saveFlags, pass.write), out) ||
        std::fflush(out) != 0)
      return failure = "the encoder could not write the image", false;
    pass.written = static_cast<uint64_t>(std::max(0L, std::ftell(out)));
    return true;
  });
  if (!ok) return false;
  if (pass.count && !CountBitmap(p, WithJpegQuality(p.saveFlags, pass.count), pass.counted))
    return failure = "the encoder could not write the image", false;
  return true;
}

// What the whole encodes so far have shown.
struct Search {
  uint64_t limit = 0;
  int most = 0;  // the quality set
  std::map<int, uint64_t> exact;
  int written = 0;  // the quality of the file in the output
  int passes = 0;
};

// The highest quality known to fit (0: none yet), and the lowest above it known
// not to (the quality set + 1: none yet). Between the two nothing is known.
void Bounds(const Search& s, int& lo, int& hi) {
  lo = 0;
  for (const auto& [q, bytes] : s.exact)
    if (bytes <= s.limit) lo = q;
  hi = s.most + 1;
  for (const auto& [q, bytes] : s.exact)
    if (q > lo && bytes > s.limit) {
      hi = q;
      break;
    }
}

// The quality to write next, from lo (when it fits) to hi - 1: the estimate,
// scaled by how far the last whole encode lay from its own; after two guesses,
// or without estimates, halves of what is left.
int Candidate(const Search& s, const SizeEstimate& estimate, int lo, int hi) {
  const int first = std::max(lo, 1), last = hi - 1;
  if (!estimate && s.passes == 0) return last;
  if (!estimate || s.passes >= 2) return std::clamp((lo + hi) / 2, first, last);
  double ratio = 1;
  if (s.written) ratio = static_cast<double>(s.exact.at(s.written)) / std::max<uint64_t>(1, estimate(s.written));
  const auto fits = [&](int q) { return static_cast<double>(estimate(q)) * ratio <= static_cast<double>(s.limit); };
  if (!fits(first)) return first;
  if (fits(last)) return last;
  int a = first, b = last;  // a fits, b does not
  while (b - a > 1) {
    const int middle = (a + b) / 2;
    (fits(middle) ? a : b) = middle;
  }
  return a;
}

}  // namespace

bool SearchQuality(uint64_t limit, int most, const SizeEstimate& estimate, const SizePass& pass,
                   BudgetOutcome& outcome, std::string& failure) {
  Search s;
  s.limit = limit;
  s.most = most;
  for (;;) {
    int lo = 0, hi = 0;
    Bounds(s, lo, hi);
    if (hi == lo + 1 && lo == 0) {
      outcome.bytes = s.exact.at(1);
      failure = "does not fit in " + std::to_string(limit) + " bytes; quality 1 gives " + std::to_string(outcome.bytes);
      return false;
    }
    if (hi == lo + 1 && s.written == lo) {
      outcome.quality = lo;
      outcome.bytes = s.exact.at(lo);
      return true;
    }
    // Once the answer is known it is only written; otherwise the guess is
    // written and its neighbour above counted, which shows whether it is the one.
    const int write = hi == lo + 1 ? lo : Candidate(s, estimate, lo, hi);
    const int count = write + 1 < hi && !s.exact.count(write + 1) ? write + 1 : 0;
    uint64_t written = 0, counted = 0;
    if (!pass(write, count, written, counted)) return false;
    outcome.encodes += count ? 2 : 1;
    s.exact[write] = written;
    if (count) s.exact[count] = counted;
    s.written = write;
    ++s.passes;
  }
}

bool FitToByteLimit(BudgetPicture& picture, uint64_t limit, const BudgetOutput& output, BudgetOutcome& outcome,
                    std::string& failure) {
  outcome = BudgetOutcome();
  Sample sample;
  if (!TakeSample(picture, FormOf(picture), sample, failure)) return false;
  SizeEstimate estimate;
  if (!sample.rows.empty()) estimate = [&sample](int quality) { return Estimate(sample, quality); };
  const SizePass pass = [&](int write, int count, uint64_t& written, uint64_t& counted) {
    Pass p;
    p.write = write;
    p.count = count;
    const bool ok = (picture.stream ? StreamPass : BitmapPass)(picture, output, p, failure);
    written = p.written;
    counted = p.counted;
    return ok;
  };
  const bool ok = SearchQuality(limit, JpegQualityOf(picture.saveFlags), estimate, pass, outcome, failure);
  outcome.samples = static_cast<int>(sample.estimates.size());
  return ok;
}

uint64_t ByteLimitSearchBytes(const JpegRowsSpec& form, bool streams) {
  const uint64_t rowBytes = uint64_t{form.width} * (form.layout == JpegRowLayout::kGrey ? 1 : 3);
  const uint64_t sample = streams ? std::min(kSampleBytes, rowBytes * form.height / kSampleShare + rowBytes * kBand) : 0;
  // The sample's own encodes, and the counted neighbour's beside the written one.
  JpegRowsSpec sampled = form;
  sampled.height = std::max(1u, static_cast<unsigned>(sample / std::max<uint64_t>(1, rowBytes)));
  return sample + JpegRowsBytes(sampled) + JpegRowsBytes(form);
}
