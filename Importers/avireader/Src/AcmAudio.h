#pragma once

#include <cstdint>
#include <vector>

#include "vfw/Acm.h"

namespace avireader {

class VfWFileReader;

// Compressed sound of an AVI file as 16-bit PCM sample frames, through the
// Audio Compression Manager: the stored blocks are converted a unit of
// whole blocks at a time (about 4 KiB of them), the last unit converted
// kept, so neighbouring reads convert nothing again. Any sample frame can
// be asked for: a unit that does not follow the last one starts the
// decoder afresh. One thread at a time.
class AcmAudio {
 public:
  AcmAudio() = default;
  ~AcmAudio();
  AcmAudio(const AcmAudio&) = delete;
  AcmAudio& operator=(const AcmAudio&) = delete;

  // `format` the stored wave format, `blocks` the stored blocks. False when
  // no conversion to PCM exists, or one block would give no sample.
  bool Open(const std::vector<std::uint8_t>& format, const VfWFileReader* reader, std::uint64_t blocks);
  // A conversion stream from the stored wave format to the 16-bit PCM the
  // manager suggests (into `*pcm`); null when there is none. The caller
  // closes it.
  static vfw::HACMSTREAM OpenConversion(const std::vector<std::uint8_t>& format, vfw::WAVEFORMATEX* pcm);
  // PCM bytes one stored block gives.
  std::uint32_t OutputBytesPerBlock() const { return blockBytes_; }
  std::int64_t TotalFrames() const { return total_; }
  // Up to `count` sample frames from `first` into `out` (interleaved 16-bit);
  // `*read` the frames given. 0, 4 without memory, 11 when a conversion
  // step fails, or the reader's error.
  std::int32_t Read(std::int64_t first, std::int64_t count, std::uint8_t* out, std::int64_t* read);

 private:
  std::int32_t Convert(std::int64_t unit);

  const VfWFileReader* reader_ = nullptr;
  vfw::HACMSTREAM stream_ = nullptr;
  int channels_ = 0;
  std::uint32_t blockAlign_ = 0;
  std::uint32_t blockBytes_ = 0;
  std::uint64_t blocks_ = 0;
  std::int64_t total_ = 0;
  std::uint32_t unitBlocks_ = 1;
  std::int64_t unit_ = -1;  // the unit held in `pcm_`
  std::vector<std::uint8_t> source_;
  std::vector<std::uint8_t> pcm_;
  std::uint32_t pcmBytes_ = 0;
};

}  // namespace avireader
