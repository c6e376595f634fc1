#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qd::mediaio {

// The samples of one QuickTime track in file order: one entry per chunk
// written, from which the track's sample tables are made at close.
class QTIndex {
 public:
  struct Entry {
    std::uint64_t offset = 0;   // file position of the chunk
    std::uint32_t samples = 0;  // samples in the chunk
    std::uint32_t size = 0;     // bytes of one sample
    std::uint8_t dependency = 0;
    std::int32_t compositionOffset = 0;
    std::uint8_t sync = 0;
  };

  // Entries are added in steps of this many, so long recordings rarely move
  // the table.
  static constexpr std::size_t kGrowth = 8192;

  void AddSample(std::uint32_t samples, std::uint32_t size, std::uint64_t offset,
                 std::int32_t compositionOffset, std::uint8_t dependency, std::uint8_t sync);
  void ClearIndex();
  // Keeps only the entries that lie before file position `end`.
  void TruncateAt(std::uint64_t end);

  // What CutTo took off the end of the index, for Restore.
  struct Cut {
    std::vector<Entry> whole;   // entries taken out, last first
    std::uint32_t partial = 0;  // samples taken from the entry that stayed last
  };
  // Cuts the index to its first `samples` samples (the entry that ends past
  // them keeps only its share); Restore puts back what was cut.
  Cut CutTo(std::uint64_t samples);
  void Restore(const Cut& cut);

  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t Count() const { return entries_.size(); }
  // The sum of the samples of every entry.
  std::uint64_t Total() const { return total_; }

 private:
  std::vector<Entry> entries_;
  std::uint64_t total_ = 0;
};

}  // namespace qd::mediaio
