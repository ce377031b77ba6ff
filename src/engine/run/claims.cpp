/*
 * Turns an output path into a 128-bit claim key and keeps a run's claimed keys in a set.
 * OutputClaimKey swaps the deepest existing folder of the path for its device and inode numbers,
 * then digests those bytes plus the remaining path text. ClaimSet picks a bucket by the key's top
 * bits and keeps each bucket sorted for binary search. It tracks its own memory in bytes_ and
 * remembers the inputs of the most recent claims in a ring.
 */
#include "engine/run/claims.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace {

// Callers pass r between 1 and 63; a shift by 64 would be undefined.
uint64_t Rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t Mix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// MurmurHash3, x64 128-bit variant: fast, public and well mixed; claims are
// never compared by text, so its 128 bits are all that tell two names apart.
ClaimKey Digest(const std::string& bytes) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t len = bytes.size(), blocks = len / 16;
  uint64_t h1 = 0x5eed, h2 = 0x5eed;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k1, k2;
    std::memcpy(&k1, data + i * 16, 8);
    std::memcpy(&k2, data + i * 16 + 8, 8);
    h1 ^= Rotate(k1 * c1, 31) * c2;
    h1 = (Rotate(h1, 27) + h2) * 5 + 0x52dce729;
    h2 ^= Rotate(k2 * c2, 33) * c1;
    h2 = (Rotate(h2, 31) + h1) * 5 + 0x38495ab5;
  }
  uint64_t k1 = 0, k2 = 0;
  const unsigned char* tail = data + blocks * 16;
  // The 0 to 15 bytes after the last whole 16-byte block, little-endian: tail bytes past the
  // eighth go into k2, the first eight into k1. For a 20-byte input, tail bytes 0 to 3 fill k1 and
  // k2 stays 0.
  for (size_t i = len & 15; i > 8; --i) k2 |= uint64_t{tail[i - 1]} << ((i - 9) * 8);
  for (size_t i = std::min<size_t>(len & 15, 8); i > 0; --i) k1 |= uint64_t{tail[i - 1]} << ((i - 1) * 8);
  h2 ^= Rotate(k2 * c2, 33) * c1;
  h1 ^= Rotate(k1 * c1, 31) * c2;
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = Mix(h1);
  h2 = Mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace

ClaimKey OutputClaimKey(const std::string& path) {
  std::string folder = platform::FolderPart(path);
  std::string rest = path.substr(folder.size());
  uint64_t device = 0, inode = 0;
  // An empty folder part stands for the current folder.
  while (!platform::FolderIdentity(folder.empty() ? "." : folder, device, inode)) {
    // Up one folder: "a/b/" leaves "b/" to the rest.
    if (folder.size() <= 1) return Digest(std::string(1, '\0') + path);
    // For folder "x/a/b/" and rest "c.jpg", the cut is the slash after "a", leaving folder "x/a/"
    // and rest "b/c.jpg"; "a/" becomes "".
    const size_t cut = folder.rfind('/', folder.size() - 2);
    const size_t keep = cut == std::string::npos ? 0 : cut + 1;
    rest = folder.substr(keep) + rest;
    folder.resize(keep);
  }
  // Sixteen raw bytes, device then inode, followed by the path below that folder.
  std::string key(16, '\0');
  std::memcpy(key.data(), &device, 8);
  std::memcpy(key.data() + 8, &inode, 8);
  return Digest(key + rest);
}

ClaimSet::ClaimSet() : buckets_(size_t{1} << kBucketBits) {
  // The ring is counted at full size from the start, whether or not it has filled.
  bytes_ = buckets_.size() * sizeof(buckets_[0]) + kRecent * sizeof(recent_[0]);
}

bool ClaimSet::Claim(const ClaimKey& key, const std::string& input) {
  // The top 12 bits of high pick one of 4096 buckets.
  std::vector<ClaimKey>& bucket = buckets_[key.high >> (64 - kBucketBits)];
  const auto at = std::lower_bound(bucket.begin(), bucket.end(), key);
  if (at != bucket.end() && *at == key) return false;
  if (bucket.size() == bucket.capacity()) {
    // A quarter more at a time: the slack stays small in a set that only grows.
    const size_t before = bucket.capacity();
    // The index is taken before reserve, because reallocation invalidates the iterator at.
    const size_t index = static_cast<size_t>(at - bucket.begin());
    bucket.reserve(before + before / 4 + 4);
    bytes_ += (bucket.capacity() - before) * sizeof(ClaimKey);
    bucket.insert(bucket.begin() + static_cast<long>(index), key);
  } else {
    bucket.insert(at, key);
  }
  // A duplicate returned earlier, so it never enters the ring. Once full, nextRecent_ overwrites
  // the oldest entry, so Holder knows only the last 1024 claimants.
  if (recent_.size() < kRecent) {
    recent_.emplace_back(key, input);
  } else {
    recent_[nextRecent_] = {key, input};
    nextRecent_ = (nextRecent_ + 1) % kRecent;
  }
  return true;
}

std::string ClaimSet::Holder(const ClaimKey& key) const {
  for (const auto& [held, input] : recent_)
    if (held == key) return input;
  return {};
}
