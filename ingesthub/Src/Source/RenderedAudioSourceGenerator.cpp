/*
 * Stands in for a sequence's audio renderable and plays it back from a file. SetSequence fetches
 * the inner renderable, which answers the questions about format and identity. PrepareForRendering
 * renders it into rendered_, and CreateAudioGenerator then streams from that source, so
 * preparation has to come first. The destructor deletes the files.
 */
#include "RenderedAudioSourceGenerator.h"

#include "AudioSourceFactory.h"
#include "AudioSourceFileImpl.h"
#include "KWBFoundation/Exception.h"
#include "Tapewell/Source.h"
#include "yulcore/Contract.h"

namespace QV {

namespace {}  // namespace

KWB::InterfaceRef<RenderedAudioSourceGenerator> RenderedAudioSourceGenerator::Create(
    const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  // The count starts at 0 and this reference holds the object, so it is freed if SetSequence
  // throws.
  KWB::InterfaceRef<RenderedAudioSourceGenerator> made(new RenderedAudioSourceGenerator);
  made->SetSequence(sequence);
  return made;
}

KWB::InterfaceRef<JQ::IAudioRenderable> CreateAudioSequenceSourceGenerator(
    const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  KWB::InterfaceRef<RenderedAudioSourceGenerator> made = RenderedAudioSourceGenerator::Create(sequence);
  return KWB::QueryRef<JQ::IAudioRenderable>(static_cast<JQ::IAudioRenderable*>(made.Get()),
                                             JQ::kIID_IAudioRenderable);
}

RenderedAudioSourceGenerator::~RenderedAudioSourceGenerator() {
  // The rendered pair belongs to this generator alone.
  if (rendered_) {
    // Only a source that answers to this id has its files deleted. The cast goes down through
    // YW::ISource, step by step, to reach the implementation.
    if (auto impl = KWB::QueryRef<KWB::KWBUnknown>(rendered_.Get(), kIID_AudioSourceFileImpl))
      static_cast<AudioSourceFileImpl*>(static_cast<YW::ISource*>(impl.Get()))->DeleteFiles();
  }
}

std::int32_t RenderedAudioSourceGenerator::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t RenderedAudioSourceGenerator::QueryInterface(const com::GUID& iid, void** object) {
  // The object has two interface bases, so each id needs its own cast; the KWBUnknown identity is
  // always given through the IAudioRenderable side.
  if (iid == JQ::kIID_IAudioRenderable || iid == KWB::kIID_KWBUnknown ||
      iid == kClassID_RenderedAudioSourceGenerator)
    *object = static_cast<JQ::IAudioRenderable*>(this);
  else if (iid == YW::kIID_IAbort)
    *object = static_cast<YW::IAbort*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

void RenderedAudioSourceGenerator::SetSequence(const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  if (!sequence)
    yulcore::debug::ThrowInputContractViolation("inSequence != NULL", "RenderedAudioSourceGenerator",
                                                __LINE__);
  sequence_ = sequence;
  KWB::InterfaceRef<KWB::KWBUnknown> renderable =
      sequence_->GetRenderableForMediaType(yulcore::utility::Guid(YW::kMediaType_Audio));
  // May come out empty when the sequence offers no audio renderable. That is not refused here;
  // Inner() throws at the first use.
  inner_ = KWB::QueryRef<JQ::IAudioRenderable>(renderable.Get(), JQ::kIID_IAudioRenderable);
}

JQ::IAudioRenderable& RenderedAudioSourceGenerator::Inner() {
  if (!inner_) throw KWB::NullInterfaceException();
  return *inner_;
}

YW::AudioChannelType RenderedAudioSourceGenerator::GetChannelType() { return Inner().GetChannelType(); }
yulmediatypes::FrameRate RenderedAudioSourceGenerator::GetSampleRate() { return Inner().GetSampleRate(); }
void RenderedAudioSourceGenerator::WriteIdentity(std::vector<std::uint8_t>* bytes) {
  Inner().WriteIdentity(bytes);
}
std::int32_t RenderedAudioSourceGenerator::GetChangeCount() { return Inner().GetChangeCount() + 1; }

// The range goes to the inner renderable only; the file always covers the whole sequence from time
// 0. Without an abort object the render cannot be called off by the caller.
std::int32_t RenderedAudioSourceGenerator::PrepareForRendering(std::int32_t first, std::int32_t second,
                                                               const KWB::InterfaceRef<YW::IAbort>& abort) {
  const std::int32_t prepared = Inner().PrepareForRendering(first, second, abort);
  // Once aborted, no render is begun and rendered_ keeps what it had.
  if (abort && abort->IsAborted()) return prepared;
  if (!sequence_) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<AudioSourceFactory> factory = AudioSourceFactory::Instance();
  if (!factory) throw KWB::NullInterfaceException();
  // Is given inner_ and not this object, whose own generators read from rendered_ and so could not
  // supply the sound for it.
  rendered_ = factory->CreateFromGenerator(inner_, sequence_->GetSequenceDuration(), 0,
                                           inner_->GetSampleRate(), u"Export to Tape");
  // The render messages go to the rendered source's own station.
  if (rendered_ && !rendered_->IsFinished(false))
    return rendered_->RunToCompletion(abort, KWB::ImmutableString());
  // Reached when a complete pair was already there or the factory gave no source; otherwise the
  // render's own result is returned above.
  return prepared;
}

std::int32_t RenderedAudioSourceGenerator::CreateAudioGenerator(
    const KWB::InterfaceRef<KZ::IAudioRenderContext>& context,
    KWB::InterfaceRef<KZ::IAudioGenerator>* generator) {
  if (!context) throw KWB::NullInterfaceException();
  // Paired with EndGeneratorCreation both on the normal return and before the throw for a missing
  // source.
  context->BeginGeneratorCreation();
  std::int32_t rc = -1;
  if (auto source = KWB::QueryRef<KZ::IAudioSource>(rendered_.Get(), KZ::kIID_IAudioSource)) {
    rc = KZ::AudioRendererFactory::CreateAudioStreamRenderer(context, source->GetSampleRate(), source, -1,
                                                             1.0, {}, generator);
  } else {
    context->EndGeneratorCreation();
    throw KWB::NullInterfaceException();
  }
  context->EndGeneratorCreation();
  return rc;
}

}  // namespace QV
