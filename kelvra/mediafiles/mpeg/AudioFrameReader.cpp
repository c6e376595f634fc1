#include "mediafiles/mpeg/AudioFrameReader.h"

namespace qd::mpeg {

void AudioFrameReader::Push(const std::uint8_t* bytes, std::size_t size, const FrameSink& sink) {
  if (bytes && size) pending_.insert(pending_.end(), bytes, bytes + size);
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    AudioFrameHeader header;
    if (pending_[at] != 0xFF || ParseAudioFrameHeader(pending_.data() + at, &header) != 0) {
      ++at;
      ++skipped_;
      continue;
    }
    const std::size_t frame = static_cast<std::size_t>(header.frameBytes);
    if (pending_.size() - at < frame) break;
    sink(header, pending_.data() + at, frame);
    at += frame;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  // Never more than one frame is waiting for its end; anything longer is
  // damage that would otherwise pile up.
  if (pending_.size() > kMaxPending) {
    skipped_ += pending_.size();
    pending_.clear();
  }
}

}  // namespace qd::mpeg
