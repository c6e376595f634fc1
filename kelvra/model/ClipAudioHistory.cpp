/*
 * Condenses a stream of audio peaks into two fixed-size views inside one byte record. AddSample
 * passes a new sample to the recent view through PushRecent and also gathers it in an accumulator,
 * which becomes an overview entry once enough samples are in. When the overview fills up,
 * neighbouring entries are merged and later ones stand for twice as many samples. The counters
 * that steer this live in the same record, so a stored copy can be continued.
 */
#include "model/ClipAudioHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/ByteOrder.h"

namespace kelvra::ui {

namespace {

using Sample = ClipAudioHistory::Sample;

// Keeps the larger maxima (bytes 0 and 2) and the smaller minima (1 and 3).
Sample Merge(const Sample& a, const Sample& b) {
  return {std::max(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::min(a[3], b[3])};
}

}  // namespace

Sample ClipAudioHistory::Entry(std::size_t at) const {
  Sample s;
  std::memcpy(s.data(), &bytes_[at], 4);
  return s;
}

void ClipAudioHistory::SetEntry(std::size_t at, const Sample& value) {
  std::memcpy(&bytes_[at], value.data(), 4);
}

std::uint32_t ClipAudioHistory::U32(std::size_t at) const { return base::bytes::GetLE32(&bytes_[at]); }

void ClipAudioHistory::SetU32(std::size_t at, std::uint32_t value) {
  base::bytes::PutLE32(&bytes_[at], value);
}

std::int64_t ClipAudioHistory::CoveredTime() const {
  return static_cast<std::int64_t>(base::bytes::GetLE64(&bytes_[kCovered]));
}

void ClipAudioHistory::SetCoveredTime(std::int64_t ticks) {
  base::bytes::PutLE64(&bytes_[kCovered], static_cast<std::uint64_t>(ticks));
}

void ClipAudioHistory::Clear() {
  // The two views lie back to back, so one fill from byte 0 up to 8192 empties both.
  std::fill(bytes_.begin() + kOverview, bytes_.begin() + kAccumulator, 0);
  SetU32(kInUse, 0);
  SetU32(kRecentCount, 0);
  SetU32(kAccumulated, 0);
}

void ClipAudioHistory::Reset(std::uint32_t keep, std::int64_t unit) {
  std::fill(bytes_.begin() + kRecent, bytes_.begin() + kAccumulator, 0);
  const std::size_t k = std::min<std::size_t>(keep, kEntries);
  // The kept entries come from the end of the whole 1,024-entry array, not from the end of those
  // in use. With keep = 100, bytes 3696 to 4095 move to 0 to 399. Above 512 entries the ranges
  // overlap, hence memmove.
  std::memmove(&bytes_[kOverview], &bytes_[kOverview + 4 * (kEntries - k)], 4 * k);
  std::fill(bytes_.begin() + kOverview + 4 * k, bytes_.begin() + kRecent, 0);
  SetU32(kInUse, static_cast<std::uint32_t>(k));
  SetU32(kAccumulated, 0);
  SetU32(kPerEntry, 1);
  SetEntry(kAccumulator, {0, 0, 0, 0});
  SetCoveredTime(static_cast<std::int64_t>(k) * unit);
  for (std::size_t i = 0; i < k; ++i) PushRecent(Overview(i));
}

void ClipAudioHistory::AddSample(std::int64_t time, const Sample& sample) {
  if (time > 0 && time <= CoveredTime()) return;
  // A negative time changes just the overview: it returns before the recent view, the accumulator
  // and the counters are touched.
  if (time < 0) {
    std::memmove(&bytes_[kOverview], &bytes_[kOverview + 4], 4 * (kEntries - 1));
    SetEntry(kOverview + 4 * (kEntries - 1), sample);
    return;
  }
  PushRecent(sample);
  Sample acc = Accumulator();
  // The accumulator holds minimum before maximum, the reverse of a sample. From zero, {20, -30,
  // ...} and {50, -10, ...} give -30 and 50, which are swapped back to {50, -30, ...} when the
  // entry is written.
  acc[0] = std::min(acc[0], sample[1]);
  acc[1] = std::max(acc[1], sample[0]);
  acc[2] = std::min(acc[2], sample[3]);
  acc[3] = std::max(acc[3], sample[2]);
  SetEntry(kAccumulator, acc);
  const std::uint32_t accumulated = AccumulatedCount() + 1;
  SetU32(kAccumulated, accumulated);
  // A record that is still all zero has 0 samples per entry, which counts as 1 here.
  if (accumulated < std::max<std::uint32_t>(SamplesPerEntry(), 1)) return;

  // The entry has the sample's byte order.
  std::uint32_t inUse = EntriesInUse();
  if (inUse < kEntries) SetEntry(kOverview + 4 * inUse, {acc[1], acc[0], acc[3], acc[2]});
  SetU32(kInUse, ++inUse);
  SetU32(kAccumulated, 0);
  if (inUse < kEntries) {
    SetEntry(kAccumulator, {0, 0, 0, 0});
    return;
  }
  // The overview is full: halve its resolution.
  for (std::size_t i = 0; i < kEntries / 2; ++i)
    SetEntry(kOverview + 4 * i, Merge(Overview(2 * i), Overview(2 * i + 1)));
  // Entry 1,024 triggers the merge: 512 entries remain in use, and with 1 sample per entry before,
  // the next one goes to index 512 after 2 samples. The upper half keeps its old bytes, so readers
  // must go by the entries in use.
  SetU32(kInUse, kEntries / 2);
  SetU32(kPerEntry, std::max<std::uint32_t>(SamplesPerEntry(), 1) * 2);
  SetEntry(kAccumulator, {0, 0, 0, 0});
}

void ClipAudioHistory::PushRecent(const Sample& sample) {
  const std::uint32_t counter = RecentCount() + 1;
  SetU32(kRecentCount, counter);
  // The trailing zero bits of the counter choose the band: 6 gives z = 1 and b = 960, 12 gives z =
  // 2 and b = 896. Older bands thus merge half as often as the next newer one. The remainder keeps
  // b between 64 and 960.
  const int z = std::countr_zero(counter) % 16;
  if (z == 0) {
    SetEntry(kRecent + 4 * (kEntries - 1), sample);
    return;
  }
  const std::size_t b = 64 * static_cast<std::size_t>(16 - z);
  SetEntry(kRecent + 4 * b, Merge(Merge(Recent(b), Recent(b + 1)), Recent(b + 2)));
  // Merging three entries into one frees two slots at the end. This sample takes index 1022, and
  // the zeroed 1023 waits for the next push, whose odd counter lands in the z == 0 branch.
  std::memmove(&bytes_[kRecent + 4 * (b + 1)], &bytes_[kRecent + 4 * (b + 3)], 4 * (kEntries - (b + 3)));
  SetEntry(kRecent + 4 * (kEntries - 2), sample);
  SetEntry(kRecent + 4 * (kEntries - 1), {0, 0, 0, 0});
}

}  // namespace kelvra::ui
