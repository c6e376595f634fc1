#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvra::ui {

// The audio peak history of a clip that the Field Monitor draws over it: an
// 8,224-byte little-endian record, stored byte for byte as the clip's
// property "AudioHistory" and as the project database's audio_hist blob.
//
//   0     4,096  overview: 1,024 entries of 4 signed bytes, filled from entry 0
//   4096  4,096  recent view: 1,024 entries, 16 bands of 64
//   8192  4      accumulator: min of sample byte 1, max of byte 0, min of
//                byte 3, max of byte 2
//   8196  4      samples in the accumulator
//   8200  4      samples per overview entry (a power of two, at least 1)
//   8204  4      overview entries in use
//   8208  4      samples pushed into the recent view
//   8212  4      unused, zero
//   8216  8      covered time in ticks; samples at a time above 0 and not
//                above it are ignored
//
// A sample and every entry hold two peak pairs of one frame of audio: byte 0
// a maximum, byte 1 a minimum, byte 2 a maximum, byte 3 a minimum.
class ClipAudioHistory {
 public:
  static constexpr std::size_t kBytes = 8224;
  static constexpr std::size_t kEntries = 1024;
  using Sample = std::array<std::int8_t, 4>;

  // All zero.
  ClipAudioHistory() = default;

  // Zeroes both views and the entries in use, the recent counter and the
  // accumulated count; the accumulator, samples per entry and the covered
  // time stay.
  void Clear();
  // Keeps the last `keep` overview entries (at most 1,024) at the start,
  // one sample per entry again, covering `keep` x `unit` ticks; the kept
  // entries are pushed into the emptied recent view.
  void Reset(std::uint32_t keep, std::int64_t unit);
  // Adds one frame's sample at `time` (see the covered time; a time before 0
  // scrolls the overview by one entry and ends it with the sample).
  void AddSample(std::int64_t time, const Sample& sample);
  // Pushes a sample into the recent view, merging older entries three into
  // one at band boundaries.
  void PushRecent(const Sample& sample);

  Sample Overview(std::size_t index) const { return Entry(kOverview + 4 * index); }
  Sample Recent(std::size_t index) const { return Entry(kRecent + 4 * index); }
  Sample Accumulator() const { return Entry(kAccumulator); }
  std::uint32_t AccumulatedCount() const { return U32(kAccumulated); }
  std::uint32_t SamplesPerEntry() const { return U32(kPerEntry); }
  std::uint32_t EntriesInUse() const { return U32(kInUse); }
  std::uint32_t RecentCount() const { return U32(kRecentCount); }
  std::int64_t CoveredTime() const;

  const std::uint8_t* Bytes() const { return bytes_.data(); }
  std::uint8_t* MutableBytes() { return bytes_.data(); }
  friend bool operator==(const ClipAudioHistory&, const ClipAudioHistory&) = default;

 private:
  static constexpr std::size_t kOverview = 0;
  static constexpr std::size_t kRecent = 4096;
  static constexpr std::size_t kAccumulator = 8192;
  static constexpr std::size_t kAccumulated = 8196;
  static constexpr std::size_t kPerEntry = 8200;
  static constexpr std::size_t kInUse = 8204;
  static constexpr std::size_t kRecentCount = 8208;
  static constexpr std::size_t kCovered = 8216;

  Sample Entry(std::size_t at) const;
  void SetEntry(std::size_t at, const Sample& value);
  std::uint32_t U32(std::size_t at) const;
  void SetU32(std::size_t at, std::uint32_t value);
  void SetCoveredTime(std::int64_t ticks);

  std::array<std::uint8_t, kBytes> bytes_{};
};
static_assert(sizeof(ClipAudioHistory) == ClipAudioHistory::kBytes);

}  // namespace kelvra::ui
