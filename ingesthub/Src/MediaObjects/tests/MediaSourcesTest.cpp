/*
 * Checks that the audio and video media sources pass calls on to the host's source object and
 * return its answers unchanged. RecordingSDKSource writes the calls it gets as text and answers
 * with fixed codes and ids, so a test can compare what arrived with what came back. A read handler
 * travels the other way: the host object stores it and the test calls it later. FakeStream reports
 * its destruction through a flag, which makes the lifetime of the stream visible. SetSource has to
 * come before a forwarded call; the last test shows the error without it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "MediaSources.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/Source.h"

namespace ingesthub {
namespace {

// The stream a source keeps alive: counts its references and reports when it
// goes.
class FakeStream final : public IMediaSourceOwner {
 public:
  // The flag belongs to the test and is written by the destructor, so it must outlive the stream.
  explicit FakeStream(bool* gone) : gone_(gone) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID&) { return nullptr; }
  // The properties object has several interface bases, so the cast names the one through which
  // KWBUnknown is reached.
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaSourceProperties*>(properties_.Get()));
  }

  KWB::InterfaceRef<AudioMediaSourceProperties> properties_{new AudioMediaSourceProperties};

 private:
  // Being private, the destructor keeps the stream off the stack and out of reach of a plain
  // delete in a test: it goes by its reference count.
  ~FakeStream() override { *gone_ = true; }
  bool* gone_;
};

// The host's source object: records each call and answers with set codes.
class RecordingSDKSource final : public IMediaSDKSource {
 public:
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override {
    calls.push_back("properties");
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaSourceProperties*>(properties.Get()));
  }
  std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t frames,
                          yulcore::utility::Guid* id) override {
    calls.push_back("audio id " + std::to_string(position) + " " + std::to_string(frames));
    *id = content;
    return 0;
  }
  std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frames,
                         IAudioMediaSource::AudioReadHandler handler, const yulcore::utility::Guid& expected,
                         std::int64_t* operationID) override {
    // The text tells whether the content id came through intact, without depending on its value,
    // which differs from run to run.
    calls.push_back("read audio " + std::to_string(position) + " " + std::to_string(frames) +
                    (expected == content ? " expected" : " any"));
    // Kept, not called: the read stays open until the test completes it.
    audioHandler = std::move(handler);
    *operationID = 41;
    return 0;
  }
  std::int32_t CancelAudioRead(std::int64_t id) override {
    calls.push_back("cancel audio " + std::to_string(id));
    // An unusual code rather than 0, so that a source which swallowed the host's answer would be
    // noticed.
    return static_cast<std::int32_t>(0xA00704B1u);
  }
  std::int32_t GetFrameID(MediaRationalTime position, MediaFrameSize size,
                          yulmediatypes::PixelAspectRatio aspect, yulcore::utility::Guid* id) override {
    calls.push_back("frame id " + std::to_string(position.value) + "/" + std::to_string(position.scale) +
                    " " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                    std::to_string(aspect.numerator) + ":" + std::to_string(aspect.denominator));
    *id = content;
    return 0;
  }
  std::int32_t ReadFrame(MediaRationalTime position, MediaFrameSize, yulmediatypes::PixelAspectRatio,
                         IVideoMediaSource::FrameReadHandler, const yulcore::utility::Guid&,
                         std::int64_t* operationID) override {
    // Just the numerator of the position is recorded; size, aspect ratio, handler and content id
    // are ignored, so a test may pass empty ones.
    calls.push_back("read frame " + std::to_string(position.value));
    *operationID = 42;
    return static_cast<std::int32_t>(0xA00704B0u);
  }
  std::int32_t CancelFrameRead(std::int64_t id) override {
    calls.push_back("cancel frame " + std::to_string(id));
    return 0;
  }

  std::vector<std::string> calls;
  // The same id answers each id query of this host, so an equal id in the test proves where it
  // came from.
  yulcore::utility::Guid content = yulcore::utility::Guid::CreateUnique();
  IAudioMediaSource::AudioReadHandler audioHandler;
  KWB::InterfaceRef<AudioMediaSourceProperties> properties{new AudioMediaSourceProperties};
};

TEST(AudioMediaSource, ForwardsToTheHostSourceAndKeepsTheStreamUntilTheLastRelease) {
  bool streamGone = false;
  // The source gets the plain address of this object. It is declared before the reference to the
  // source and so is destroyed after it.
  RecordingSDKSource host;
  KWB::InterfaceRef<IAudioMediaSource> source;
  {
    // The raw pointer is used just inside this block. Afterwards the object lives by the reference
    // in source, and the stream by what SetSource kept.
    auto* made = new AudioMediaSource;
    made->SetSource(&host, KWB::InterfaceRef<IMediaSourceOwner>(new FakeStream(&streamGone)));
    source = made->GetSelfReference();
  }
  EXPECT_FALSE(streamGone);

  yulcore::utility::Guid id;
  EXPECT_EQ(source->GetAudioID(5292000, 480, &id), 0);
  EXPECT_EQ(id, host.content);
  std::int64_t operation = 0;
  std::vector<std::int32_t> completions;
  EXPECT_EQ(source->ReadAudio(
                0, 480,
                [&](std::int64_t op, KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples,
                    yulcore::utility::Guid, std::int32_t result) {
                  EXPECT_EQ(op, 41);
                  EXPECT_EQ(samples->channels.size(), 2u);
                  completions.push_back(result);
                },
                host.content, &operation),
            0);
  EXPECT_EQ(operation, 41);
  auto* array = new IAudioMediaSource::AudioArray;
  array->channels.assign(2, std::vector<float>(480, 0.5f));
  // The test plays the host and finishes operation 41 with two channels of 480 samples, the number
  // of frames asked for.
  host.audioHandler(41, KWB::ObjectPtr<IAudioMediaSource::AudioArray>(array), host.content, 0);
  // One entry means the handler ran exactly once, with the host's result.
  EXPECT_EQ(completions, std::vector<std::int32_t>{0});
  // No read was started with id 7. It reaches the host all the same, so the source leaves judging
  // ids to the host.
  EXPECT_EQ(source->CancelRead(7), static_cast<std::int32_t>(0xA00704B1u));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"audio id 5292000 480", "read audio 0 480 expected",
                                                  "cancel audio 7"}));

  void* primary = nullptr;
  ASSERT_EQ(source->QueryInterface(kIID_IMediaSource, &primary), 0);
  // Adopt takes over the reference the query added without counting it again. An extra count would
  // keep the stream alive past the last Reset below.
  auto media = KWB::InterfaceRef<IMediaSource>::Adopt(static_cast<IMediaSource*>(primary));
  EXPECT_EQ(media->GetMediaType(), YW::kMediaType_Audio);
  EXPECT_EQ(media->GetReservedValue1().State(), MediaPropertyState::Unset);
  EXPECT_EQ(media->GetReservedValue2().State(), MediaPropertyState::Unset);
  // These are the host's properties; GetStreamProperties below asks the stream instead.
  EXPECT_EQ(media->GetProperties().Get(), static_cast<IMediaSourceProperties*>(host.properties.Get()));
  void* streamProperties = nullptr;
  ASSERT_EQ(media->GetStreamProperties()->QueryInterface(kIID_IAudioMediaSourceProperties, &streamProperties),
            0);
  // This pointer is held raw, so the reference from the query is given back by hand.
  static_cast<IAudioMediaSourceProperties*>(streamProperties)->Release();

  // Dropping one of two references must not free the stream; dropping the last one must.
  media.Reset();
  EXPECT_FALSE(streamGone);
  source.Reset();
  EXPECT_TRUE(streamGone);
}

TEST(VideoMediaSource, ForwardsFrameCallsAndAnswersItsInterfaces) {
  RecordingSDKSource host;
  auto* made = new VideoMediaSource;
  // An empty stream reference is accepted here and matters later, when the stream's properties are
  // asked for.
  made->SetSource(&host, {});
  KWB::InterfaceRef<IVideoMediaSource> source = made->GetSelfReference();

  yulcore::utility::Guid id;
  EXPECT_EQ(source->GetFrameID({1001, 30000}, {1920, 1080}, {4, 3}, &id), 0);
  std::int64_t operation = 0;
  // The host's failure code must come back as it is, neither thrown nor turned into another code.
  EXPECT_EQ(source->ReadFrame({3, 25}, {720, 576}, {59, 54}, {}, {}, &operation),
            static_cast<std::int32_t>(0xA00704B0u));
  EXPECT_EQ(source->CancelRead(42), 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"frame id 1001/30000 1920x1080 4:3", "read frame 3",
                                                  "cancel frame 42"}));

  struct Case {
    com::GUID iid;
    void* expected;
  };
  IMediaSource* primary = made;
  IVideoMediaSource* second = made;
  // KWBUnknown is answered with the IVideoMediaSource pointer, not the primary one as in the
  // property objects. The audio ids and the properties id must be refused.
  const Case cases[] = {
      {KWB::kIID_KWBUnknown, second},         {kIID_IMediaSource, primary},
      {kIID_VideoMediaSource, primary},       {kIID_IVideoMediaSource, second},
      {kIID_AudioMediaSource, nullptr},       {kIID_IAudioMediaSource, nullptr},
      {kIID_IMediaSourceProperties, nullptr},
  };
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(source->QueryInterface(c.iid, &object), c.expected != nullptr ? 0 : KWB::kResult_NoInterface);
    EXPECT_EQ(object, c.expected);
    // The query counted a reference on the same object, so releasing through source balances it.
    if (object != nullptr) source->Release();
  }

  // Without a stream there are no stream properties.
  EXPECT_EQ(primary->GetMediaType(), YW::kMediaType_Video);
  // The missing stream shows when its properties are used, not when SetSource is called.
  EXPECT_THROW(primary->GetStreamProperties(), KWB::NullInterfaceException);
}

TEST(AudioMediaSource, UnboundSourceThrowsTheNullInterfaceError) {
  // SetSource is left out on purpose: creating the object and taking a reference work without a
  // host.
  KWB::InterfaceRef<IAudioMediaSource> source = (new AudioMediaSource)->GetSelfReference();
  yulcore::utility::Guid id;
  // A plain try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    source->GetAudioID(0, 1, &id);
    ADD_FAILURE() << "no throw";
  } catch (const KWB::NullInterfaceException& error) {
    EXPECT_STREQ(error.what(), "A NULL interface pointer has been dereferenced.");
  }
}

}  // namespace
}  // namespace ingesthub
