// Media a plug-in makes (testing/SyntheticToneImporter.cpp, loaded as the
// program loads one): the synthetic importer's open through its module, its
// identity and keys, its pictures and its sound.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "CreatorRegistration.h"
#include "FileImporterFixture.h"
#include "Hookwell/PluginImpl.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "Importer/SyntheticAudioSource.h"
#include "Importer/SyntheticImporter.h"
#include "Importer/VideoImporterStream.h"
#include "KWBFoundation/RegistryKey.h"
#include "Pictline/VideoFrames.h"

namespace {

using yulmediatypes::kTicksPerSecond;
using MediaInfoRef = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>;

const yulcore::utility::Guid kVideo(YW::kMediaType_Video), kAudio(YW::kMediaType_Audio);

// Returns an empty reference for a null object or a refused interface. On success Adopt takes over
// the reference that QueryInterface added, so nothing is counted twice. The pointer passes through
// void*, so T must be the very type that iid names.
template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* face = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &face) != 0) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

// The plug-in module and the factory are shared by the whole suite, while the interpretation
// fields belong to one test. A test sets those fields first and then calls Make, which hands them
// to the factory.
class SyntheticImporter : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The creator is registered before the module is
  // made and announced, so the factory can already build synthetic importers when Make asks for
  // one by name.
  static void SetUpTestSuite() {
    syntheticImporters.emplace(QV::ImporterObjectKind::Synthetic, &QV::SyntheticImporter::RegisterCreator);
    auto plugin =
        QV::PluginImpl::Create(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/SyntheticToneImporter.cvm");
    ASSERT_TRUE(plugin);
    factory = QV::ImporterFactory::Instance();
    KWB::InterfaceRef<QV::IPluginModule> module;
    ASSERT_EQ(factory->CreateModule(&module, plugin), 0);
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\SyntheticImporter");
    std::uint8_t cacheable = 0;
    // The module is written to its plug-in cache key before ModuleReady hands it to the factory.
    ASSERT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    factory->ModuleReady(module);
  }
  static void TearDownTestSuite() {
    // Both members are static and would otherwise live until the program exits. The factory
    // reference goes first, while the creator is still registered.
    factory = {};
    syntheticImporters.reset();
  }

  // Made media of file type 42 at the caller's interpretation.
  MediaInfoRef Make(std::int32_t* result = nullptr) {
    // The media is found by the importer's name and the file type as text, not by a path. The
    // result code is passed out as well, so that a caller can print it when no media comes back.
    MediaInfoRef info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    const std::int32_t made = factory->CreateImporterByName(
        u"Synthetic Tone", u"42", u"", QV::ImporterInterpretation{video, audio, rect, aspect}, data, options,
        &info);
    if (result != nullptr) *result = made;
    return info;
  }

  // The factory lives while a reference is held: it keeps the module.
  static inline std::optional<ingesthub_test::CreatorRegistration> syntheticImporters;
  static inline KWB::InterfaceRef<QV::ImporterFactory> factory;
  // GoogleTest builds a new fixture object for each test, so a rate or rectangle set in one test
  // does not reach the next.
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
};

// The plug-in refuses an open selector and file information asked with a
// file reference: the streams exist only when the module opened the
// instance itself.
TEST_F(SyntheticImporter, OpensThroughItsModuleAndAnswersWithItsOwnIdentity) {
  std::int32_t result = -1;
  auto info = Make(&result);
  ASSERT_TRUE(info) << std::hex << result;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(info->GetStreamCount(kVideo), 1);
  EXPECT_EQ(info->GetStreamCount(kAudio), 1);
  // The same single stream is counted when video is named by the JQ constant.
  EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(JQ::kMediaType_Video)), 1);

  EXPECT_EQ(info->GetImplementationID().Value(), QV::kSyntheticImporterImplementationID);
  EXPECT_EQ(QV::GetSyntheticImporterImplementationID(), QV::kSyntheticImporterImplementationID);
  // The two implementation ids give the object and its importer base, each
  // counted once through the object.
  void* face = nullptr;
  // The face comes back as void* and is cast straight to the class, so QueryInterface must return
  // the address of exactly that subobject. Comparing with the dynamic_cast result checks this,
  // since the cast adjusts the address for the base class.
  ASSERT_EQ(info->QueryInterface(QV::kSyntheticImporterImplementationID, &face), 0);
  EXPECT_EQ(static_cast<QV::SyntheticImporter*>(face), dynamic_cast<QV::SyntheticImporter*>(info.Get()));
  // Gives back the reference that QueryInterface added, through the object itself.
  info->Release();
  ASSERT_EQ(info->QueryInterface(QV::kImporterImplementationID, &face), 0);
  EXPECT_EQ(static_cast<QV::Importer*>(face), dynamic_cast<QV::Importer*>(info.Get()));
  info->Release();
  EXPECT_TRUE(Query<KWB::KWBUnknown>(info.Get(), KWB::kIID_IWeakReferenceCapable));
  // Made media has no file behind it and does not offer the media file interface.
  EXPECT_FALSE(Query<KWB::KWBUnknown>(info.Get(), JQ::Deprecated::kIID_IMediaFile));

  // The path is the file type text that was given to CreateImporterByName.
  EXPECT_EQ(info->GetMediaPath(), u"42");
  EXPECT_EQ(info->GetSourceKey().Size(), 0u);
  const std::string name = "Synthetic Tone";
  const YW::BinaryData key = info->GetStreamSourceKey();
  // The stream key is the importer's name as plain bytes without a terminator: 14 bytes for
  // "Synthetic Tone".
  ASSERT_EQ(key.Size(), name.size());
  EXPECT_EQ(std::memcmp(key.Data(), name.data(), name.size()), 0);
  EXPECT_EQ(info->GetFileDescription(0), u"");
  EXPECT_TRUE(info->IsValid());

  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> self;
  EXPECT_EQ(info->GetMediaInfoReference(self), 0x20070000);
  EXPECT_EQ(self.Get(), info.Get());
}

TEST_F(SyntheticImporter, AFileImporterIsNotSynthetic) {
  auto module = ingesthub_test::FakeModule::Make();
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  ingesthub_test::OpenFileImporter(module, u"/nowhere/a.mov", &object, &importer);
  // Starts as null, so the last check also proves that the refused query left no pointer behind.
  void* face = nullptr;
  EXPECT_NE(object->QueryInterface(QV::kSyntheticImporterImplementationID, &face), 0);
  EXPECT_EQ(face, nullptr);
}

// The plug-in draws its frame number, rows and columns; it answers
// progressive only when the host left the field order to it (3).
TEST_F(SyntheticImporter, FramesAreThePluginsAtTheInterpretedSizeAndFieldOrderIsAsked) {
  // The rate and the rectangle must be set before Make, which passes them on when the media is
  // created.
  video = yulmediatypes::kFrameRate_VideoPAL;
  rect = YW::Rect{0, 0, 32, 16};
  auto info = Make();
  ASSERT_TRUE(info);
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  ASSERT_EQ(info->GetSource(kVideo, 0, {}, yulmediatypes::kFrameRate_VideoPAL, u"", source), 0x20070000);
  auto stream = Query<JQ::Deprecated::IVideoSource>(source.Get(), JQ::Deprecated::kIID_IVideoSource);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, 32, 16}));
  EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
  EXPECT_EQ(stream->GetFieldType(), yulmediatypes::kFieldType_Progressive);

  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 32, 16, {1, 1}), 0);
  // The time is the start of frame 7 at 25 fps, so the plug-in should write 7 into every pixel's
  // first byte.
  ASSERT_EQ(stream->GetFrame(7 * kTicksPerSecond / 25, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0,
                             false, false, false, false, 1.0),
            0);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  for (int y : {0, 9, 15})
    for (int x : {0, 20, 31}) {
      // Rows are stepped by the frame's own row size, which need not be 32 * 4 bytes. In BGRA
      // order the bytes are blue for the frame number, green for the row, red for the column, and
      // an opaque alpha.
      const std::uint8_t* pixel = buffer->GetPixels() + y * layout->GetRowBytes() + 4 * x;
      EXPECT_EQ(pixel[0], 7);
      EXPECT_EQ(pixel[1], y);
      EXPECT_EQ(pixel[2], x);
      EXPECT_EQ(pixel[3], 255);
    }

  // A stream the media does not have breaks the contract.
  EXPECT_THROW(info->GetSource(kVideo, 1, {}, yulmediatypes::kFrameRate_VideoPAL, u"", source),
               std::exception);
}

TEST_F(SyntheticImporter, SoundComesStraightFromThePlugin) {
  auto info = Make();
  ASSERT_TRUE(info);
  // Four bytes, without the string's terminator, so the size check below expects 4.
  const YW::BinaryData settings(reinterpret_cast<const std::uint8_t*>("tone"), 4);
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  ASSERT_EQ(info->GetSource(kAudio, 0, settings, yulmediatypes::FrameRate(48000, 1), u"", source),
            0x20070000);
  // The static_cast relies on the returned unknown being the one on the ISource branch of the
  // object. From there dynamic_cast finds the concrete class, or gives null for another kind of
  // source.
  auto* made = dynamic_cast<QV::SyntheticAudioSource*>(static_cast<YW::ISource*>(source.Get()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRequestedRate(), yulmediatypes::FrameRate(48000, 1));
  EXPECT_EQ(made->GetSettings().Size(), 4u);

  auto audioSource = Query<KZ::IAudioSource>(source.Get(), KZ::kIID_IAudioSource);
  ASSERT_TRUE(audioSource);
  EXPECT_EQ(audioSource->GetSampleRate(), yulmediatypes::FrameRate(48000, 1));
  EXPECT_EQ(audioSource->GetChannelType(), YW::kAudioChannelType_Stereo);
  auto isource = Query<YW::ISource>(source.Get(), YW::kIID_ISource);
  ASSERT_TRUE(isource);
  EXPECT_EQ(isource->GetDuration(), kTicksPerSecond);  // 25 frames at 25 a second

  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 300));
  // A tenth of a second at 48000 samples a second is sample 4800.
  ASSERT_EQ(audioSource->GetAudio({}, buffer, kTicksPerSecond / 10, false), 0x20070000);  // sample 4800
  for (std::uint32_t i = 0; i < 300; ++i) {
    // 4800 is a multiple of 100, so the buffer starts at 0, climbs to 0.99 at sample 99 and
    // repeats three times. The second channel reaches 1.98, so the check also shows that samples
    // above full scale are not clamped.
    const float ramp = static_cast<float>((4800 + i) % 100) / 100.0f;
    ASSERT_EQ(buffer.GetChannel(0)[i], ramp) << i;
    ASSERT_EQ(buffer.GetChannel(1)[i], 2 * ramp) << i;
  }

  // Sound needs a real rate: a zero one throws, as does a stream index past the last.
  EXPECT_THROW(info->GetSource(kAudio, 0, {}, yulmediatypes::kFrameRate_Zero, u"", source), std::exception);
  EXPECT_THROW(info->GetSource(kAudio, 1, {}, yulmediatypes::FrameRate(48000, 1), u"", source),
               std::exception);
  // Any other kind of media gives nothing.
  KWB::InterfaceRef<KWB::KWBUnknown> none;
  // An unknown media type is no error: the call reports success and leaves the reference empty.
  EXPECT_EQ(info->GetSource(yulcore::utility::Guid(com::GUID{}), 0, {}, yulmediatypes::FrameRate(48000, 1),
                            u"", none),
            0x20070000);
  EXPECT_FALSE(none);
}

TEST_F(SyntheticImporter, ItsPoolEntryGoesWithIt) {
  auto pool = QV::ImporterPool::Instance();
  auto info = Make();
  ASSERT_TRUE(info);
  // The temporary reference ends with this statement, so afterwards info is the reference this
  // test holds.
  pool->Add(KWB::InterfaceRef<KWB::KWBUnknown>(info.Get()), {}, {}, {}, 0);
  ASSERT_EQ(pool->EntryCount(u"42"), 1u);
  // Dropping info must end the media even though the pool lists it, so a pool entry may not keep
  // its importer alive.
  info = {};
  EXPECT_EQ(pool->EntryCount(u"42"), 0u);
}

// Uses plain TEST because creation must fail on the empty module reference before a plug-in or
// factory matters.
TEST(SyntheticImporterCreation, ANullModuleBreaksTheContract) {
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
  EXPECT_THROW(QV::SyntheticImporter::Create(QV::ImporterCreationArgs{
                   {}, 42, QV::ImporterInterpretation{video, audio, rect, aspect}, false}),
               std::exception);
}

}  // namespace
