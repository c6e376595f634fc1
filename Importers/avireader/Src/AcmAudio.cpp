/*
 * Serves compressed sound, stored in fixed-size blocks, as PCM frames at any position. Open sets
 * up the conversion, measures what one block yields and derives the unit size and the total length
 * from that. Read maps a range of frames onto units and copies out of the PCM held, calling
 * Convert whenever it needs another unit. Convert fetches the stored blocks through the reader and
 * replaces the unit held. The decoder's state, `unit_` and `pcm_` belong together: they must
 * change in step, or a later read takes the wrong sound.
 */
#include "AcmAudio.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VfWFileReader.h"

namespace avireader {

namespace {

constexpr std::int32_t kNoMemory = 4;
constexpr std::int32_t kConversionFailed = 11;
// Source bytes a conversion takes at least, in whole blocks.
constexpr std::uint32_t kUnitBytes = 4096;

}  // namespace

// The stream is the one thing here that needs closing by hand. The reader is borrowed and must
// still be alive whenever Read is called.
AcmAudio::~AcmAudio() {
  if (stream_ != nullptr) vfw::acmStreamClose(stream_, 0);
}

vfw::HACMSTREAM AcmAudio::OpenConversion(const std::vector<std::uint8_t>& format, vfw::WAVEFORMATEX* pcm) {
  if (format.size() < 16) return nullptr;
  // The format as the manager takes it: the 18-byte header, then as many
  // extra bytes as it names and the stored format holds.
  std::vector<std::uint8_t> source(std::max<std::size_t>(format.size(), sizeof(vfw::WAVEFORMATEX)), 0);
  std::memcpy(source.data(), format.data(), format.size());
  vfw::WAVEFORMATEX head;
  std::memcpy(&head, source.data(), sizeof head);
  // A stored format of 16 or 17 bytes has no complete extra-size field, so it counts as naming no
  // extra bytes.
  if (format.size() < sizeof head) head.cbSize = 0;
  head.cbSize = static_cast<std::uint16_t>(std::min<std::size_t>(head.cbSize, source.size() - sizeof head));
  std::memcpy(source.data(), &head, sizeof head);
  const auto* wave = reinterpret_cast<const vfw::WAVEFORMATEX*>(source.data());
  *pcm = {};
  pcm->wFormatTag = vfw::WAVE_FORMAT_PCM;
  if (vfw::acmFormatSuggest(nullptr, wave, pcm, sizeof *pcm, vfw::ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
    return nullptr;
  vfw::HACMSTREAM stream = nullptr;
  if (vfw::acmStreamOpen(&stream, nullptr, wave, pcm, nullptr, 0, 0, vfw::ACM_STREAMOPENF_NONREALTIME) != 0)
    return nullptr;
  return stream;
}

bool AcmAudio::Open(const std::vector<std::uint8_t>& format, const VfWFileReader* reader,
                    std::uint64_t blocks) {
  if (format.size() < 16 || reader == nullptr) return false;
  vfw::WAVEFORMATEX pcm;
  vfw::HACMSTREAM stream = OpenConversion(format, &pcm);
  if (stream == nullptr) return false;
  const auto channels = static_cast<std::uint16_t>(format[2] | format[3] << 8);
  const auto blockAlign = static_cast<std::uint16_t>(format[12] | format[13] << 8);
  // One block must yield whole sample frames, since Read takes every unit to start on a frame
  // boundary.
  std::uint32_t bytes = 0;
  // A block that gives nothing would leave the sound without a length.
  if (vfw::acmStreamSize(stream, blockAlign, &bytes, vfw::ACM_STREAMSIZEF_SOURCE) != 0 || bytes == 0 ||
      bytes % (2u * channels) != 0) {
    vfw::acmStreamClose(stream, 0);
    return false;
  }
  stream_ = stream;
  reader_ = reader;
  channels_ = channels;
  blockAlign_ = blockAlign;
  blockBytes_ = bytes;
  blocks_ = blocks;
  // For example, 10 blocks of 4096 PCM bytes in stereo are 40960 / 4 = 10240 frames.
  total_ = static_cast<std::int64_t>(blocks * bytes / (2u * static_cast<std::uint32_t>(channels_)));
  // Blocks of 1024 bytes give units of 4; a block larger than 4096 bytes divides to 0 and is
  // raised to a unit of its own.
  unitBlocks_ = std::max<std::uint32_t>(1, kUnitBytes / blockAlign_);
  unit_ = -1;
  return true;
}

std::int32_t AcmAudio::Convert(std::int64_t unit) {
  const std::uint64_t first = static_cast<std::uint64_t>(unit) * unitBlocks_;
  // The last unit may be short: with 10 blocks in units of 4, unit 2 starts at block 8 and holds
  // 2. Read's clamp to `total_` keeps `first` below `blocks_`, so the subtraction cannot wrap.
  const std::uint64_t count = std::min<std::uint64_t>(unitBlocks_, blocks_ - first);
  try {
    source_.resize(static_cast<std::size_t>(unitBlocks_) * blockAlign_);
    pcm_.resize(static_cast<std::size_t>(unitBlocks_) * blockBytes_);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  std::size_t size = source_.size();
  const std::int32_t read = reader_->ReadAudioSamples(
      static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), source_.data(), &size);
  // A failed read has not touched `pcm_`, so the unit held before stays valid.
  if (read != kAviOk) return read;
  vfw::ACMSTREAMHEADER header;
  header.pbSrc = source_.data();
  header.cbSrcLength = static_cast<std::uint32_t>(count * blockAlign_);
  header.pbDst = pcm_.data();
  header.cbDstLength = static_cast<std::uint32_t>(pcm_.size());
  if (vfw::acmStreamPrepareHeader(stream_, &header, 0) != 0) return kConversionFailed;
  // Unit 0 is tested by itself below because `unit_` is -1 both at the start and after a failure,
  // which would make 0 look like a successor.
  std::uint32_t flags = vfw::ACM_STREAMCONVERTF_BLOCKALIGN;
  // A unit that does not follow the last one starts the decoder afresh.
  if (unit == 0 || unit != unit_ + 1) flags |= vfw::ACM_STREAMCONVERTF_START;
  if (first + count >= blocks_) flags |= vfw::ACM_STREAMCONVERTF_END;
  const vfw::MMRESULT converted = vfw::acmStreamConvert(stream_, &header, flags);
  vfw::acmStreamUnprepareHeader(stream_, &header, 0);
  if (converted != 0) {
    // The failed step may have overwritten part of `pcm_`, so no unit counts as held.
    unit_ = -1;
    return kConversionFailed;
  }
  unit_ = unit;
  pcmBytes_ = header.cbDstLengthUsed;
  return 0;
}

std::int32_t AcmAudio::Read(std::int64_t first, std::int64_t count, std::uint8_t* out, std::int64_t* read) {
  *read = 0;
  if (stream_ == nullptr || first < 0) return kConversionFailed;
  const std::int64_t frameBytes = 2 * channels_;
  const std::int64_t unitFrames = static_cast<std::int64_t>(unitBlocks_) * blockBytes_ / frameBytes;
  // A start at or past the end makes the count zero or negative; the loop is then skipped and the
  // result is 0 with no frames.
  count = std::min(count, total_ - first);
  // With units of 4096 frames, 200 frames from 4000 take 96 from the end of unit 0 and 104 from
  // the start of unit 1.
  while (*read < count) {
    const std::int64_t at = first + *read;
    const std::int64_t unit = at / unitFrames;
    if (unit != unit_) {
      const std::int32_t result = Convert(unit);
      // `*read` still counts the frames already copied from earlier units.
      if (result != 0) return result;
    }
    const std::int64_t offset = at - unit * unitFrames;
    const std::int64_t held = pcmBytes_ / frameBytes - offset;
    if (held <= 0) break;  // the decoder gave less than the unit's size
    const std::int64_t n = std::min(held, count - *read);
    std::memcpy(out + *read * frameBytes, pcm_.data() + offset * frameBytes,
                static_cast<std::size_t>(n * frameBytes));
    *read += n;
  }
  return 0;
}

}  // namespace avireader
