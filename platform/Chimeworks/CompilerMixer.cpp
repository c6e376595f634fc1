/*
 * Pulls sound from a renderable in blocks of a fixed size. Start wraps the rate and layout in a
 * Context, asks the renderable for a generator and resets the block count; GetNextBuffer then
 * turns that count into a time and lets the generator fill the buffer. Start must succeed before
 * the first block.
 */
#include "Chimeworks/CompilerMixer.h"

#include <atomic>

namespace QV {

// The render context the mixer hands the renderable: its rate and layout.
class CompilerMixer::Context final : public KZ::IAudioRenderContext {
 public:
  Context(const yulmediatypes::FrameRate& rate, YW::AudioChannelType type) : rate_(rate), type_(type) {}
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KZ::kIID_IAudioRenderContext && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<KZ::IAudioRenderContext*>(this);
    return 0;
  }
  yulmediatypes::FrameRate GetSampleRate() override { return rate_; }
  YW::AudioChannelType GetChannelType() override { return type_; }
  void BeginGeneratorCreation() override {}
  void EndGeneratorCreation() override {}

 private:
  ~Context() = default;
  // Starts at 0, so the first AddRef makes it 1; the Release that brings it back to 0 deletes the
  // object.
  std::atomic<std::int32_t> references_{0};
  yulmediatypes::FrameRate rate_;
  YW::AudioChannelType type_;
};

CompilerMixer::CompilerMixer(KWB::InterfaceRef<JQ::IAudioRenderable> renderable,
                             const yulmediatypes::FrameRate& rate, YW::AudioChannelType channelType,
                             yulmediatypes::TickTime start)
    : renderable_(std::move(renderable)), rate_(rate), channelType_(channelType), start_(start) {}

CompilerMixer::~CompilerMixer() = default;

std::int32_t CompilerMixer::Start(std::uint32_t frames, const KWB::InterfaceRef<YW::IAbort>& abort,
                                  const KWB::ImmutableString&) {
  if (abort && abort->IsAborted()) return kResult_Aborted;
  if (!renderable_ || frames == 0) return -1;
  KWB::InterfaceRef<KZ::IAudioRenderContext> context(new Context(rate_, channelType_));
  KWB::InterfaceRef<KZ::IAudioGenerator> generator;
  const std::int32_t made = renderable_->CreateAudioGenerator(context, &generator);
  if (made < 0) return made;
  if (!generator) return -1;
  // Stored only once everything has succeeded: a failed Start leaves an earlier generator, block
  // size and position as they were.
  generator_ = std::move(generator);
  frames_ = frames;
  blocksDone_ = 0;
  return 0;
}

std::int32_t CompilerMixer::GetNextBuffer(KZ::AudioBuffer& buffer) {
  // A refused buffer does not use up a block, so the next call asks for the same time.
  if (!generator_ || buffer.GetNumFrames() < frames_) {
    buffer.Zero();
    return -1;
  }
  // The block's time from its index, so that blocks never drift from the
  // start however many there are.
  const yulmediatypes::TickTime at = start_ + blocksDone_ * std::int64_t{frames_} * rate_.GetTicksPerFrame();
  // Counted before the outcome is known, so a block that fails still takes its place in time. With
  // 1,024-frame blocks the third one starts 2,048 frames after the start, whether or not the
  // second failed.
  ++blocksDone_;
  const std::int32_t rc = generator_->GenerateAudio(at, buffer);
  if (rc < 0) buffer.Zero();
  return rc;
}

}  // namespace QV
