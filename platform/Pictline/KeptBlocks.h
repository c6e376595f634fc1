#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace PQ {

// Blocks of pixel memory kept once their frame is gone and handed to the
// next request of their length, as the heap would hand its blocks out
// again: a new 1080-line block costs its pages' faults and their release
// on every frame. The newest are kept, at most `maxKept` blocks and
// `maxKeptBytes` in all; the others leave through `release`. Any thread may
// take and give.
class KeptBlocks {
 public:
  using Release = void (*)(std::uint8_t* memory, std::size_t bytes);
  KeptBlocks(std::size_t maxKept, std::size_t maxKeptBytes, Release release)
      : maxKept_(maxKept), maxKeptBytes_(maxKeptBytes), release_(release) {}
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // A kept block of `bytes` (as it was given back), or null when none is.
  std::uint8_t* Take(std::size_t bytes);
  void Give(std::uint8_t* memory, std::size_t bytes);

 private:
  const std::size_t maxKept_;
  const std::size_t maxKeptBytes_;
  const Release release_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint8_t*, std::size_t>> kept_;
  std::size_t keptBytes_ = 0;
};

}  // namespace PQ
