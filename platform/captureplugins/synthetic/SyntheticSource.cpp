/*
 * Draws the colour bars once and then delivers them with a computed tone for each frame. The
 * constructor settles the rate and the samples per frame, and Open draws the picture, so it must
 * come before NextSizes, which reports the picture's size. Fill copies that picture, may cover it
 * with white or the frame counter, and works out the sound from the frame index. It changes no
 * members, so a frame's content depends only on its index and the settings.
 */
#include "SyntheticSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace captureplugins {

namespace {

// Ranges may overlap or come in any order; an empty list holds no frame.
bool Within(const SyntheticSource::FaultRanges& ranges, std::uint64_t index) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [index](const SyntheticSource::FaultRange& range) { return range.Holds(index); });
}

}  // namespace

// The width is rounded down to even because two neighbouring pixels share one pair of colour
// samples in YUY2.
SyntheticSource::SyntheticSource(std::uint32_t width, std::uint32_t height, std::uint32_t rateCode,
                                 bool counter)
    : width_(width & ~1u), height_(height), rateCode_(rateCode), counter_(counter) {
  // Samples per frame are 48000 divided by the frame rate, for example 48000 / 24 = 2000.
  switch (rateCode_) {
    case trovan::device::kRate24:
      samplesPerFrame_ = 2000;
      break;
    case trovan::device::kRate30:
      samplesPerFrame_ = 1600;
      break;
    case trovan::device::kRate50:
      samplesPerFrame_ = 960;
      break;
    case trovan::device::kRate60:
      samplesPerFrame_ = 800;
      break;
    // Takes 25 itself and any rate not listed. At 29.97 a frame would need 1601.6 samples, for
    // instance. Changing rateCode_ too makes RateCode report the rate that is really played.
    default:
      rateCode_ = trovan::device::kRate25;
      samplesPerFrame_ = 1920;
      break;
  }
}

bool SyntheticSource::Open(std::string* error) {
  if (width_ == 0 || height_ == 0 || width_ > 4096 || height_ > 4096) {
    *error = "picture size out of range";
    return false;
  }
  // Rec. 601 values of the eight 75% bars: white, yellow, cyan, green,
  // magenta, red, blue, black.
  static constexpr std::uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                               {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                               {35, 212, 114},  {16, 128, 128}};
  picture_.resize(static_cast<std::size_t>(width_) * height_ * 2);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width_) * 2);
  for (std::uint32_t x = 0; x < width_; x += 2) {
    // x stays below the width, so the index stays within 0 to 7. At 720 pixels each bar is 90
    // wide: x = 90 gives 720 / 720 = 1, and x = 718 gives 5744 / 720 = 7.
    const std::uint8_t* bar = kBars[x * 8 / width_];
    std::uint8_t* pair = row.data() + static_cast<std::size_t>(x) * 2;
    // YUY2 stores luma, Cb, luma, Cr for two pixels, while the table holds luma, Cb, Cr.
    pair[0] = bar[0];
    pair[1] = bar[1];
    pair[2] = bar[0];
    pair[3] = bar[2];
  }
  for (std::uint32_t y = 0; y < height_; ++y)
    std::memcpy(picture_.data() + row.size() * y, row.data(), row.size());
  return true;
}

trovan::device::PluginVideoFormat SyntheticSource::VideoFormat() const {
  trovan::device::PluginVideoFormat format{};
  format.width = width_;
  format.height = height_;
  format.aspect = static_cast<float>(width_) / static_cast<float>(height_);
  // Pixels at this width aren't square: 720 / 576 would give 1.25 instead of 4:3.
  if (width_ == 720) format.aspect = 4.0f / 3.0f;
  format.colour = 0;
  return format;
}

std::int32_t SyntheticSource::FormatIndex() const {
  struct Entry {
    std::uint32_t width, height;
    std::int32_t index, indexAt50;
  };
  static constexpr Entry kEntries[] = {
      {720, 576, 28, 28}, {720, 480, 27, 27}, {1280, 1080, 0, 0}, {1440, 1080, 2, 2}, {960, 720, 19, 21}};
  for (const Entry& entry : kEntries) {
    // This compares the rounded width, so a source asked for 721 x 576 still matches 720 x 576.
    if (entry.width == width_ && entry.height == height_)
      return rateCode_ == trovan::device::kRate50 ? entry.indexAt50 : entry.index;
  }
  return -1;
}

void SyntheticSource::NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) {
  *videoBytes = static_cast<std::uint32_t>(picture_.size());
  *audioBytes = samplesPerFrame_ * kChannels * 2;
}

bool SyntheticSource::Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t* audio,
                           std::uint32_t audioBytes, std::uint64_t index) {
  // A buffer too small for the whole picture is refused before anything is written.
  if (videoBytes < picture_.size()) return false;
  std::memcpy(video, picture_.data(), picture_.size());
  // White wins over the counter, so a white frame shows no number.
  if (Within(white_, index)) {
    // 100% white: luma 235, no colour.
    for (std::size_t i = 0; i + 1 < picture_.size(); i += 2) {
      video[i] = 235;
      video[i + 1] = 128;
    }
  } else if (counter_) {
    // The frame number's lowest 16 bits in 16 bands across the middle third
    // of the rows, lowest bit on the left: light grey for 1, dark grey for 0.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width_) * 2);
    for (std::uint32_t x = 0; x < width_; ++x) {
      // At 720 pixels each band is 45 wide. Frame 5 (binary 101) lights bands 0 and 2, at x = 0 to
      // 44 and 90 to 134. The pattern repeats after 65536 frames.
      const bool bit = ((index >> (x * 16 / width_)) & 1) != 0;
      row[2 * x] = bit ? 200 : 80;
      row[2 * x + 1] = 128;
    }
    // At 576 rows this covers rows 192 to 383; the bars stay above and below.
    for (std::uint32_t y = height_ / 3; y < 2 * height_ / 3; ++y)
      std::memcpy(video + row.size() * y, row.data(), row.size());
  }
  if (audio != nullptr) {
    // The normal peak is a tenth of full scale, about 3277. A clipped frame's is 327670 before
    // limiting, so only the samples at the zero crossings stay off the limits.
    const bool clipped = Within(clipping_, index);
    // A clipped frame's tone is driven 40 dB past full scale: a square wave
    // at the limits.
    const double amplitude = 32767.0 * std::pow(10.0, (clipped ? 20.0 : -20.0) / 20.0);
    // Counting samples from frame 0 makes the tone run on without a jump from one frame to the
    // next.
    const std::uint64_t first = index * samplesPerFrame_;
    // A short audio buffer gets only the whole sample pairs that fit, at 4 bytes each.
    const std::uint32_t samples = std::min(samplesPerFrame_, audioBytes / (kChannels * 2));
    for (std::uint32_t i = 0; i < samples; ++i) {
      // The phase is taken from the sample number modulo one period, so the
      // tone stays exact however long the source runs.
      const std::uint64_t n = (first + i) % (kSampleRate / 1000);
      const double value = amplitude * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(n) / kSampleRate);
      // The value must be limited before the cast, since 327670 doesn't fit in 16 bits.
      const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -32767.0, 32767.0)));
      for (std::uint32_t c = 0; c < kChannels; ++c) {
        std::uint8_t* out = audio + (static_cast<std::size_t>(i) * kChannels + c) * 2;
        // The low byte goes first whatever the host's byte order, and both channels get the same
        // sample.
        out[0] = static_cast<std::uint8_t>(sample & 0xFF);
        out[1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF);
      }
    }
  }
  return true;
}

}  // namespace captureplugins
