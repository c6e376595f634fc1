#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Soundmill/AudioResampler.h"

struct soxr;

namespace KZ {

// The resampler on libsoxr (planar float, one thread). soxr's output is
// phase-aligned with its input but comes in blocks, holding back a varying
// amount; a queue that starts with a fixed run of silence, as long as the
// most soxr ever holds back when fed in step with the output, lets every
// call hand out exactly the frames asked for. That run is the delay.
class SoxrResampler final : public IAudioResamplerSpecialized {
 public:
  explicit SoxrResampler(yulmediatypes::RenderQuality quality);
  ~SoxrResampler() override;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;

  std::int32_t InitializeResampler(const yulmediatypes::FrameRate& inputRate,
                                   const yulmediatypes::FrameRate& outputRate, std::uint32_t channels,
                                   std::uint32_t flags) override;
  std::uint32_t GetInputFramesNeeded(std::uint32_t outputFrames) override;
  std::int32_t Resample(const AudioBufferBase& input, AudioBufferBase& output, std::uint32_t inputFrames,
                        std::uint32_t outputFrames) override;
  std::uint32_t GetDelay() const override { return delay_; }

  std::uint32_t GetDelayInInputFrames() const override { return primeInput_; }
  std::uint32_t GetDelayInOutputFrames() const override { return delay_ + primeOutput_; }
  void SetPosition(std::int64_t outputFrame) override;
  std::int32_t Process(const AudioBufferBase& input, AudioBufferBase& output, std::uint32_t inputFrames,
                       std::uint32_t outputFrames) override {
    return Resample(input, output, inputFrames, outputFrames);
  }

 private:
  soxr* Create() const;
  // Input frames that go with `produced` output frames in all.
  std::int64_t InputFor(std::int64_t produced) const;
  // Feeds `frames` frames (null: silence) and queues what soxr gives back.
  bool Feed(const float* const* channels, std::size_t frames);
  // Room for `frames` more frames after `tail_` in every channel.
  void Reserve(std::size_t frames);
  std::uint32_t MeasureDelay();
  void Restart();

  yulmediatypes::RenderQuality quality_;
  soxr* soxr_ = nullptr;
  double inputRate_ = 0, outputRate_ = 0;
  // Input frames per output frame as inputPer_ / outputPer_, in lowest terms.
  std::int64_t inputPer_ = 1, outputPer_ = 1;
  std::uint32_t channels_ = 0;
  std::uint32_t delay_ = 0;
  std::uint32_t primeInput_ = 0, primeOutput_ = 0;
  std::int64_t produced_ = 0, consumed_ = 0;
  // Per channel: output soxr gave that is not handed out yet, from `head_`
  // to `tail_`.
  std::vector<std::vector<float>> queue_;
  std::size_t head_ = 0, tail_ = 0;
  std::vector<float> silence_;
  std::vector<float*> outPointers_;
  std::vector<const float*> inPointers_;
  std::atomic<std::int32_t> references_{0};
};

}  // namespace KZ
