/*
 * Keeps a sample total in step with the chunk table, so cutting and restoring work from the end
 * without summing it. Restore a cut before adding samples, or its entries land behind newer ones.
 */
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
  // Stops at the first earlier offset; an entry starting before `end` stays even if its data runs
  // past it.
  while (!entries_.empty() && entries_.back().offset >= end) {
    total_ -= entries_.back().samples;
    entries_.pop_back();
  }
}

QTIndex::Cut QTIndex::CutTo(std::uint64_t samples) {
  Cut cut;
  // With three entries of 10 and `samples` 15, one entry goes whole, then the next gives up 5.
  while (!entries_.empty() && total_ - entries_.back().samples >= samples && total_ > samples) {
    total_ -= entries_.back().samples;
    cut.whole.push_back(entries_.back());
    entries_.pop_back();
  }
  if (!entries_.empty() && total_ > samples) {
    cut.partial = static_cast<std::uint32_t>(total_ - samples);
    entries_.back().samples -= cut.partial;
    total_ = samples;
  }
  return cut;
}

void QTIndex::Restore(const Cut& cut) {
  // The shortened entry must still be last here, so this precedes putting whole entries back.
  if (cut.partial != 0 && !entries_.empty()) {
    entries_.back().samples += cut.partial;
    total_ += cut.partial;
  }
  for (auto entry = cut.whole.rbegin(); entry != cut.whole.rend(); ++entry) {
    entries_.push_back(*entry);
    total_ += entry->samples;
  }
}

void QTIndex::ClearIndex() {
  entries_.clear();
  total_ = 0;
}

}  // namespace qd::mediaio
