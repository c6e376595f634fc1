// Fuzz harness: any bytes as a plug-in's audio requests to the renderer
// (ranges, positions, loop, speed and the rate it plays at), each followed by
// a pull of samples. Nothing crashes or spins; every sample is the source's
// or silence; a loop over a range started within it stays within it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/AudioRenderer.h"
#include "testing/FuzzCheck.h"

namespace {

// A source whose every sample is 0.25, whatever time or speed is asked for. That value is exact in
// a float, so the harness can compare with == and tell rendered samples from silence and from its
// own filler.
class Constant final : public KWB::RefCounted<KZ::IAudioRenderable> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void RenderAudio(yulmediatypes::TickTime, double, KZ::AudioBufferBase& out) override {
    for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
      if (float* channel = out.GetChannel(c))
        for (std::uint32_t i = 0; i < out.GetNumFrames(); ++i) channel[i] = 0.25f;
  }
};

class Device final : public KWB::RefCounted<QV::IAudioDevice> {
 public:
  explicit Device(double rate) : rate_(rate) {}
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  double GetSampleRate() override { return rate_; }
  std::uint32_t GetChannelCount() override { return 2; }
  void OpenChannels(const std::vector<std::uint32_t>&) override {}
  void CloseChannels() override {}

 private:
  double rate_;
};

// Takes the next bytes as a T. When fewer are left than T needs, the rest of the value stays zero:
// with three bytes left, an int64 gets those three and five zero bytes. It never reads past the
// end, and an empty input gives 0.
template <class T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const double rates[] = {8000, 44100, 48000, 96000, 768000};
  const double rate = rates[Take<std::uint8_t>(data, size) % 5];
  KWB::InterfaceRef<KZ::AudioRenderer> renderer(new KZ::AudioRenderer);
  renderer->SetSource(KWB::InterfaceRef<KZ::IAudioRenderable>(new Constant));
  renderer->Open(KWB::InterfaceRef<QV::IAudioDevice>(new Device(rate)), nullptr, 0, 0);
  renderer->Play();
  std::vector<float> left(4096), right(4096);
  KZ::AudioBufferShell shell;
  shell.Init(2);
  // A full step uses 27 bytes (three times 8, then 1 and 2); the last one may be cut short. The
  // renderer is kept between steps, so each request meets the state that the earlier ones left.
  for (int step = 0; step < 64 && size > 0; ++step) {
    const auto inPoint = Take<std::int64_t>(data, size);
    const auto outPoint = Take<std::int64_t>(data, size);
    const auto position = Take<std::int64_t>(data, size);
    const auto flags = Take<std::uint8_t>(data, size);
    // 0 to 4096 frames, the most that left and right hold.
    const auto frames = static_cast<std::uint32_t>(Take<std::uint16_t>(data, size) % 4097);
    renderer->SetInPoint(inPoint);
    renderer->SetOutPoint(outPoint);
    renderer->SetPosition(position);
    renderer->SetLoop((flags & 1) != 0);
    const double speeds[] = {1.0, 1.0, -1.0, 0.5, 2.0, 4.0, -4.0, 1e300};
    renderer->SetSpeed(speeds[(flags >> 1) & 7]);
    // 7 is neither the source's value nor silence, so a frame that Render leaves unwritten fails
    // the check below.
    std::fill(left.begin(), left.end(), 7.0f);
    // Bit 4 of the flags takes the right channel away, so the renderer also meets a null channel.
    float* channels[2] = {left.data(), (flags & 16) != 0 ? nullptr : right.data()};
    shell.Assign(channels, frames);
    renderer->Render(shell);
    for (std::uint32_t i = 0; i < frames; ++i) KELVRA_FUZZ_CHECK(left[i] == 0.0f || left[i] == 0.25f);
    // Speed entries 0 and 1 are both 1.0, so this picks normal forward play. At other speeds, or
    // from a start outside the range, the position is not checked.
    const bool loopedInside = (flags & 1) != 0 && ((flags >> 1) & 7) < 2 && outPoint > inPoint &&
                              position >= inPoint && position <= outPoint;
    if (loopedInside) {
      // Within the range, or at most a sample past its end.
      const double after = static_cast<double>(renderer->GetPosition());
      // The ticks of one sample at this rate, and one more for rounding. The sum is made in
      // doubles because an outPoint near the int64 limit would overflow.
      const double slack = static_cast<double>(yulmediatypes::kTicksPerSecond) / rate + 1;
      KELVRA_FUZZ_CHECK(after >= static_cast<double>(inPoint) &&
                        after <= static_cast<double>(outPoint) + slack);
    }
  }
  renderer->Close();
  return 0;
}
