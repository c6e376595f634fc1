#include "capture/encoder/FrameSound.h"

#include <algorithm>

#include "Stillmill/ImageRenderer.h"
#include "mediafiles/dv/DVAudio.h"

namespace trovan::encoder {

namespace {

constexpr std::size_t kDifBlockBytes = 80;

// Every DIF block of the frame says which picture of a pair it holds: its
// FSP bit is set for the first, clear for the second.
void MarkPicture(std::uint8_t* frame, std::uint32_t frameBytes, bool second) {
  for (std::size_t at = 0; at + kDifBlockBytes <= frameBytes; at += kDifBlockBytes)
    frame[at + 1] = static_cast<std::uint8_t>(second ? frame[at + 1] & ~0x04 : frame[at + 1] | 0x04);
}

// `count` samples a channel stretched or squeezed to `target`, each channel
// by straight lines between its neighbouring samples.
std::vector<std::int16_t> TimeScale(const std::vector<std::int16_t>& samples, int count, int channels,
                                    int target) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(target) * channels);
  for (int j = 0; j < target; ++j) {
    const double x = target > 1 ? double(j) * (count - 1) / (target - 1) : 0.0;
    const int i = std::min(static_cast<int>(x), count - 1);
    const int next = std::min(i + 1, count - 1);
    const double t = x - i;
    for (int c = 0; c < channels; ++c) {
      const double a = samples[static_cast<std::size_t>(i) * channels + c];
      const double b = samples[static_cast<std::size_t>(next) * channels + c];
      out[static_cast<std::size_t>(j) * channels + c] = static_cast<std::int16_t>(a + (b - a) * t);
    }
  }
  return out;
}

}  // namespace

void FrameSound::SetFormat(std::uint32_t destinationCode) {
  code_ = destinationCode;
  is720_ =
      destinationCode == IR_PixelFormat_DVCPROHD_720_60 || destinationCode == IR_PixelFormat_DVCPROHD_720_50;
  is525_ = destinationCode == IR_PixelFormat_DVCPROHD_720_60 ||
           destinationCode == IR_PixelFormat_DVCPROHD_1080_60 ||
           destinationCode == IR_PixelFormat_DVCPRO50_525;
  pictures_ = 0;
  share_ = 0;
  held_.clear();
  span_.clear();
  heldChannels_ = 0;
  timeScaled_ = false;
}

bool FrameSound::Write(const std::uint8_t* data, int count, int channels, int rate, std::uint8_t* frame,
                       std::uint32_t frameBytes) {
  if (data == nullptr || frame == nullptr || count <= 0 || channels <= 0) return false;
  int least = 0;
  int most = 0;
  if ((rate != 48000 && rate != 44100) || !qd::dv::SamplesPerFrame(is525_, rate, &least, &most)) return false;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count) * channels);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1]
                                                             << 8);  // little-endian whatever the processor

  // What one picture's share of a frame holds: 1001/30000 s a frame on the
  // 525-line system, 1/25 s on the 625-line one, halved at 720p.
  const int pictures = is720_ ? 2 : 1;
  const std::int64_t numerator = is525_ ? std::int64_t{rate} * 1001 : rate;
  const std::int64_t denominator = (is525_ ? 30000 : 25) * pictures;
  share_ += numerator;
  const int target = static_cast<int>(share_ / denominator);
  share_ -= target * denominator;
  if (count * pictures < least || count * pictures > most) {
    samples = TimeScale(samples, count, channels, target);
    count = target;
    timeScaled_ = true;
  }

  if (!is720_) {
    WritePairs(samples, count, channels, rate, 0, frame, frameBytes);
    return true;
  }

  const bool second = pictures_++ % 2 == 1;
  if (channels != heldChannels_) {
    held_.clear();
    span_.clear();
    heldChannels_ = channels;
  }
  // The first frame of a pair leads with one picture of silence, so that the
  // sound it carries is the sound of the two pictures up to its own.
  if (!second && held_.empty()) held_.assign(samples.size(), 0);
  held_.insert(held_.end(), samples.begin(), samples.end());
  if (!second) {
    MarkPicture(frame, frameBytes, false);
    const int heldCount = static_cast<int>(held_.size()) / channels;
    const int spanCount = std::clamp(heldCount, least, most);
    const std::size_t taken = static_cast<std::size_t>(std::min(spanCount, heldCount)) * channels;
    span_.assign(static_cast<std::size_t>(spanCount) * channels, 0);
    std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken), span_.begin());
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
    // Never more than a frame waits, whatever the source sent.
    if (held_.size() > static_cast<std::size_t>(most) * channels) held_.clear();
    WritePairs(span_, spanCount, channels, rate, 0, frame, frameBytes);
  } else {
    MarkPicture(frame, frameBytes, true);
    if (span_.empty()) span_.assign(static_cast<std::size_t>(least) * channels, 0);
    WritePairs(span_, static_cast<int>(span_.size()) / channels, channels, rate, 2, frame, frameBytes);
  }
  return true;
}

void FrameSound::WritePairs(const std::vector<std::int16_t>& samples, int count, int channels, int rate,
                            int firstPair, std::uint8_t* frame, std::uint32_t frameBytes) const {
  std::vector<std::int16_t> pair(static_cast<std::size_t>(count) * 2);
  for (int p = 0;; ++p) {
    const int sourcePair = firstPair + p;
    for (int i = 0; i < count; ++i) {
      for (int side = 0; side < 2; ++side) {
        const int channel = channels == 1 ? 0 : 2 * sourcePair + side;
        const bool carried = channel < channels && (channels > 1 || sourcePair == 0);
        pair[2 * static_cast<std::size_t>(i) + side] =
            carried ? samples[static_cast<std::size_t>(i) * channels + channel] : std::int16_t{0};
      }
    }
    if (qd::dv::InsertAudio(frame, frameBytes, pair.data(), count, rate, p) == 0) return;
  }
}

}  // namespace trovan::encoder
