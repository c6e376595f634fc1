#pragma once

#include <atomic>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/AudioRenderable.h"
#include "Stackroot/Sequence.h"
#include "Tapewell/Abort.h"

namespace QV {

// {DFB5E439-61F4-430B-A8C9-08BCEA912ED5}
inline constexpr com::GUID kClassID_RenderedAudioSourceGenerator{
    0xDFB5E439, 0x61F4, 0x430B, {0xA8, 0xC9, 0x08, 0xBC, 0xEA, 0x91, 0x2E, 0xD5}};

// A sequence's sound as a renderable that plays from a rendered file:
// asked to prepare for rendering, it renders the whole of the sequence's
// audio renderable into a rendered audio source file ("Export to Tape")
// on the calling thread, and the generators it makes afterwards stream
// that file. Everything else is the sequence's renderable's answer (its
// change count one more, its name empty). Letting it go deletes the
// rendered files. Its own abort hook never asks to stop.
class INGESTHUB_API RenderedAudioSourceGenerator final : public JQ::IAudioRenderable, public YW::IAbort {
 public:
  // A generator over `sequence` (which must be given).
  static KWB::InterfaceRef<RenderedAudioSourceGenerator> Create(
      const KWB::InterfaceRef<JQ::ISequence>& sequence);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  YW::AudioChannelType GetChannelType() override;
  yulmediatypes::FrameRate GetSampleRate() override;
  std::int32_t CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>& context,
                                    KWB::InterfaceRef<KZ::IAudioGenerator>* generator) override;
  void WriteIdentity(std::vector<std::uint8_t>* bytes) override;
  std::int32_t PrepareForRendering(std::int32_t first, std::int32_t second,
                                   const KWB::InterfaceRef<YW::IAbort>& abort) override;
  std::int32_t GetChangeCount() override;
  std::u16string GetRenderableName() override { return {}; }

  bool IsAborted() override { return false; }

  // The rendered file once prepared, else empty.
  const KWB::InterfaceRef<KZ::IAudioSourceFile>& GetRenderedSource() const { return rendered_; }

 private:
  RenderedAudioSourceGenerator() = default;
  ~RenderedAudioSourceGenerator() override;
  void SetSequence(const KWB::InterfaceRef<JQ::ISequence>& sequence);
  JQ::IAudioRenderable& Inner();

  std::atomic<std::int32_t> references_{0};
  KWB::InterfaceRef<JQ::ISequence> sequence_;
  KWB::InterfaceRef<JQ::IAudioRenderable> inner_;
  KWB::InterfaceRef<KZ::IAudioSourceFile> rendered_;
};

// The sequence's sound as a renderable that plays from its rendered file.
INGESTHUB_API KWB::InterfaceRef<JQ::IAudioRenderable> CreateAudioSequenceSourceGenerator(
    const KWB::InterfaceRef<JQ::ISequence>& sequence);

}  // namespace QV
