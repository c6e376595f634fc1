#include "mediafiles/writers/QTIndex.h"

namespace qd::mediaio {

void QTIndex::AddSample(std::uint32_t samples, std::uint32_t size, std::uint64_t offset,
                        std::int32_t compositionOffset, std::uint8_t dependency, std::uint8_t sync) {
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kGrowth);
  Entry entry;
  entry.offset = offset;
  entry.samples = samples;
  entry.size = size;
  entry.dependency = dependency;
  entry.compositionOffset = compositionOffset;
  entry.sync = sync;
  entries_.push_back(entry);
  total_ += samples;
}

void QTIndex::TruncateAt(std::uint64_t end) {
  while (!entries_.empty() && entries_.back().offset >= end) {
    total_ -= entries_.back().samples;
    entries_.pop_back();
  }
}

void QTIndex::ClearIndex() {
  entries_.clear();
  total_ = 0;
}

}  // namespace qd::mediaio
