#pragma once

#include <cstdint>

#include "Soundmill/AudioBufferBase.h"

namespace KZ {

// A view into another buffer from a frame onwards, to its end. It owns
// nothing; the buffer must outlive it and keep its planes.
class AudioSubBuffer : public AudioBufferBase {
 public:
  AudioSubBuffer() = default;

  // Prepares a view of `channels` channels; it shows nothing until assigned.
  void Init(std::uint32_t channels);
  // The view over `buffer` from frame `offset` (its end when the offset lies
  // beyond it: an empty view). Channels the buffer lacks stay null.
  void Assign(const AudioBufferBase& buffer, std::uint32_t offset);
  // Moves the start `frames` frames on, never past the buffer's end.
  void ShiftOffset(std::uint32_t frames);

  std::uint32_t GetOffset() const { return offset_; }

 private:
  const AudioBufferBase* buffer_ = nullptr;
  std::uint32_t offset_ = 0;
};

}  // namespace KZ
