// The sound of a player without sound: its answers, and the rate of the
// host's audio device it takes.
#include <gtest/gtest.h>

#include <vector>

#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "SilentAudioGenerator.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioDeviceObject.h"
#include "Soundmill/AudioGenerator.h"

namespace {

// An audio device object that holds the host instance but is no device.
class HoldOnlyDeviceObject final : public KWB::RefCounted<QV::IAudioDeviceObject> {
 public:
  // Follows the COM rule for queries: a refusal nulls the caller's pointer, a success hands out a
  // reference the caller must release.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != QV::kIID_IAudioDeviceObject) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<QV::IAudioDeviceObject*>(this);
    AddRef();
    return 0;
  }
  void AcquireHostInstance() override {}
  void ReleaseHostInstance() override {}
};

TEST(SilentAudioGenerator, TakesTheRateOfTheHostsAudioDevice) {
  // The 44100 expected below holds only while no audio device class is registered, so a
  // registration left behind by another test has to stop this one here.
  ASSERT_FALSE(KWB::ClassFactory::IsRegistered(QV::kCLSID_AudioDeviceObject));
  const KWB::InterfaceRef<JQ::IAudioRenderable> silent = QV::SilentAudioGenerator::Create();
  ASSERT_TRUE(silent);
  // A host without an audio library: the CD rate.
  EXPECT_EQ(silent->GetSampleRate(), yulmediatypes::kFrameRate_Audio44100);

  // The silent object already exists at this point, so the new answer shows that the rate is
  // looked up when asked and not kept from creation.
  QV::RegisterAudioDeviceObjectClass();
  EXPECT_EQ(silent->GetSampleRate(), yulmediatypes::kFrameRate_Audio48000);

  // Registers over the class of the step before without unregistering it; the throw expected next
  // depends on this later registration being the one that is used.
  KWB::ClassFactory::RegisterKWBClass("C50F836C-F5ED-4b54-9316-D07E2F9B1DF6", "kAudioDeviceObjectClassID",
                                      "AudioDeviceObject", [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
                                        object = KWB::InterfaceRef<KWB::KWBUnknown>(new HoldOnlyDeviceObject);
                                      });
  // The object can be created but refuses every interface except the unknown and
  // IAudioDeviceObject. The lookup then ends in an exception, not in the 44100 given when no class
  // is registered.
  EXPECT_THROW(silent->GetSampleRate(), KWB::NullInterfaceException);
  // The registration outlives the test body, and the assertion at its top would fail on a repeated
  // run without this. The checks since the registration are EXPECTs, so a failing one still gets
  // here.
  QV::UnregisterAudioDeviceObjectClass();
}

TEST(SilentAudioGenerator, IsMonoSilenceThatNamesNothing) {
  const KWB::InterfaceRef<JQ::IAudioRenderable> silent = QV::SilentAudioGenerator::Create();
  EXPECT_EQ(silent->GetChannelType(), YW::kAudioChannelType_Mono);
  EXPECT_EQ(silent->GetChangeCount(), 0);
  EXPECT_EQ(silent->PrepareForRendering(0, 0, {}), 0);
  EXPECT_TRUE(silent->GetRenderableName().empty());
  // Starts with content so that clearing the vector would show as well as appending to it.
  std::vector<std::uint8_t> identity{1, 2};
  silent->WriteIdentity(&identity);
  EXPECT_EQ(identity, (std::vector<std::uint8_t>{1, 2}));

  // Its faces: the renderable (also as the unknown) and what the audio
  // renderer plays; nothing else.
  EXPECT_EQ(KWB::QueryRef<JQ::IAudioRenderable>(silent.Get(), KWB::kIID_KWBUnknown).Get(), silent.Get());
  EXPECT_EQ(KWB::QueryRef<JQ::IAudioRenderable>(silent.Get(), JQ::kIID_IAudioRenderable).Get(), silent.Get());
  const auto played = KWB::QueryRef<KZ::IAudioRenderable>(silent.Get(), KZ::kIID_IAudioRenderable);
  ASSERT_TRUE(played);
  // Starts non-null, so the null found afterwards must have been written by the refused query.
  void* other = &identity;
  EXPECT_EQ(silent->QueryInterface(KZ::kIID_IAudioGenerator, &other), KWB::kResult_NoInterface);
  EXPECT_EQ(other, nullptr);

  // Both ways of rendering it give silence on every channel.
  KZ::AudioBuffer buffer(16, false);
  // Two channels although the generator calls itself mono: a render that wrote just the first
  // channel would leave 0.25 in the second.
  ASSERT_TRUE(buffer.Init(2, 64));
  const auto fill = [&] {
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < 64; ++i) buffer.GetChannel(c)[i] = 0.25f;
  };
  const auto silentNow = [&] {
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < 64; ++i)
        if (buffer.GetChannel(c)[i] != 0.0f) return false;
    return true;
  };
  // Non-zero samples go in first, otherwise a buffer that was already zero would pass without
  // being rendered to.
  fill();
  played->RenderAudio(5 * yulmediatypes::kTicksPerSecond, 48000.0, buffer);
  EXPECT_TRUE(silentNow());
  KWB::InterfaceRef<KZ::IAudioGenerator> generator;
  ASSERT_EQ(silent->CreateAudioGenerator({}, &generator), 0);
  ASSERT_TRUE(generator);
  // The render above left zeros behind; without a second fill a generator that writes nothing
  // would pass.
  fill();
  EXPECT_EQ(generator->GenerateAudio(0, buffer), 0);
  EXPECT_TRUE(silentNow());
}

}  // namespace
