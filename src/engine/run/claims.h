// The output names a run has given out, kept compact: a run over a million
// files holds a 128-bit digest of each claim, never its text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ClaimKey {
  uint64_t high = 0, low = 0;
  friend bool operator==(const ClaimKey&, const ClaimKey&) = default;
  friend auto operator<=>(const ClaimKey&, const ClaimKey&) = default;
};

// The claim of the output `path` (normalised, with its folder part): the
// device and inode of the folder it lands in plus its name, so that two
// spellings of one folder (links, "a/../a") claim one name. A folder that does
// not exist yet is named by the deepest one on its way that does, plus the
// rest of the path.
ClaimKey OutputClaimKey(const std::string& path);

// The set of claims of one run: sorted digests in 4096 buckets, about 18 bytes
// a claim, and the claimant of each of the last few claims for the message of
// a refusal.
class ClaimSet {
 public:
  ClaimSet();
  // True when `key` was not yet claimed; it now belongs to `input`.
  bool Claim(const ClaimKey& key, const std::string& input);
  // The input that holds `key`, when it was among the last claims; else empty.
  std::string Holder(const ClaimKey& key) const;
  // The memory the set holds, for the run's budget.
  uint64_t bytes() const { return bytes_; }

 private:
  static constexpr int kBucketBits = 12;
  static constexpr size_t kRecent = 1024;
  std::vector<std::vector<ClaimKey>> buckets_;
  std::vector<std::pair<ClaimKey, std::string>> recent_;
  size_t nextRecent_ = 0;
  uint64_t bytes_ = 0;
};
