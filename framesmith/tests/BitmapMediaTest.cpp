/*
 * These tests drive a bitmap medium through its public interfaces, checking what it serves, how
 * its identity moves and which calls it refuses. The helpers build solid frames, obtain a video
 * source or the bitmap interface from a medium, and turn the identity bytes into text. A medium
 * serves either one fixed frame or whatever a provider callback makes. Sources are created from
 * the medium and follow its current frame or provider, so a test can swap either one and ask the
 * same source again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KWBMessaging/Station.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/BitmapMedia.h"
#include "framesmith/tests/TestFrames.h"
#include "yulcore/Contract.h"

namespace {

using framesmith_test::MakeFrame;
using JQ::Deprecated::IMediaInfo;
using JQ::Deprecated::IVideoSource;

// All four bytes of every pixel get the same value, so a test may check any byte of a row without
// knowing the channel order.
YW::VideoFrameRef Filled(std::uint8_t value, std::int32_t width = 8, std::int32_t height = 4) {
  YW::VideoFrameRef frame = MakeFrame(YW::kPixelFormat_BGRA_4444_8u, width, height);
  const std::uint8_t pixel[4] = {value, value, value, value};
  framesmith_test::Fill(frame, pixel);
  return frame;
}

// The interface pointer arrives through a void out-parameter, and Adopt wraps it as the returned
// reference. EXPECT is used because gtest's ASSERT macros need a function that returns void.
KWB::InterfaceRef<IVideoSource> VideoOf(IMediaInfo& media) {
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  EXPECT_EQ(media.CreateSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, 0, 0, 0, source), 0);
  void* face = nullptr;
  EXPECT_EQ(source->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
  return KWB::InterfaceRef<IVideoSource>::Adopt(static_cast<IVideoSource*>(face));
}

KWB::InterfaceRef<QV::IBitmapMedia> BitmapOf(IMediaInfo& media) {
  void* face = nullptr;
  EXPECT_EQ(media.QueryInterface(QV::kIID_IBitmapMedia, &face), 0);
  return KWB::InterfaceRef<QV::IBitmapMedia>::Adopt(static_cast<QV::IBitmapMedia*>(face));
}

// The identity is raw bytes with a length, so the string is built from both and needs no
// terminator.
std::string IdentityText(IMediaInfo& media) {
  YW::BinaryData identity;
  media.GetIdentity(identity);
  return std::string(reinterpret_cast<const char*>(identity.Data()), identity.Size());
}

struct ChangeLog : KWB::Listener {
  int changes = 0;
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == JQ::Deprecated::MediaInfoChangedMessage::ID()) ++changes;
  }
};

// The number registered with the provider is both the fill value and the result, so one call shows
// that the value reached the callback and that its answer came back.
std::int32_t ProvideBlock(std::int32_t value, const yulmediatypes::TickTime&, YW::VideoFrameRef& frame) {
  frame = Filled(static_cast<std::uint8_t>(value));
  return value;
}

// Leaves the frame reference untouched, so a caller has only the negative result to go by.
std::int32_t FailingProvider(std::int32_t, const yulmediatypes::TickTime&, YW::VideoFrameRef&) { return -7; }

TEST(BitmapMedia, FixedFrameIdentityCountsOnlyReplacementsWhichAreAnnounced) {
  auto media = QV::CreateBitmapMedia(Filled(1), nullptr, 0, u"still");
  ChangeLog log;
  KWB::StationUtils::AddListener(media->GetStation(), &log);
  const std::string station = media->GetStation().str();
  EXPECT_TRUE(media->HasFixedFrame());
  EXPECT_EQ(IdentityText(*media), station + "0");
  // Reading twice shows that with a fixed frame the read itself does not advance the number.
  EXPECT_EQ(IdentityText(*media), station + "0");

  auto bitmap = BitmapOf(*media);
  YW::VideoFrameRef second = Filled(2);
  bitmap->SetFrame(second);
  EXPECT_EQ(IdentityText(*media), station + "1");
  YW::VideoFrameRef direct;
  // The arbitrary time shows that a fixed frame is served at any moment. The pointer comparison
  // below proves it is the same frame object and not a copy.
  ASSERT_EQ(VideoOf(*media)->GetCachedFrame(123456, {}, {}, direct), 0);
  EXPECT_EQ(direct.Get(), second.Get());

  bitmap->SetProvider(nullptr, 0);  // silent
  // Change messages are posted, so the listener counts nothing until this flush. Of the two calls
  // so far only SetFrame announces itself, hence one change.
  KWB::StationUtils::FlushPostedMessagesOnUIThread();
  EXPECT_EQ(log.changes, 1);
  bitmap->SetProvider(ProvideBlock, 9);
  KWB::StationUtils::FlushPostedMessagesOnUIThread();
  EXPECT_EQ(log.changes, 2);
  EXPECT_FALSE(media->HasFixedFrame());
  // Every identity under a provider is new, so nothing it made is matched in a cache.
  EXPECT_EQ(IdentityText(*media), station + "2");
  // The suffix has now gone from 1 to 2 to 3 with only one SetProvider in between, so reads move
  // it while a provider is set.
  EXPECT_EQ(IdentityText(*media), station + "3");
  // The station was given the address of a local, which must be unregistered before the log goes
  // out of scope.
  KWB::StationUtils::RemoveListener(media->GetStation(), &log);
}

TEST(BitmapMedia, AnEmptyFrameIsRefusedAndTheMediumKeepsServing) {
  EXPECT_THROW(QV::CreateBitmapMedia({}, nullptr, 0, u"none"), yulcore::debug::ContractViolation);
  YW::VideoFrameRef first = Filled(1);
  auto media = QV::CreateBitmapMedia(first, nullptr, 0, u"still");
  // The refusal must come before any state changes: the checks below still find the first frame,
  // its width of 8 and identity number 0.
  EXPECT_THROW(BitmapOf(*media)->SetFrame({}), yulcore::debug::ContractViolation);
  auto video = VideoOf(*media);
  EXPECT_EQ(video->GetFrameBounds().right, 8);
  JQ::FrameFormat format;
  EXPECT_EQ(video->NegotiateFrameFormat(format), 0);
  EXPECT_EQ(format.pixelFormat, YW::kPixelFormat_BGRA_4444_8u);
  YW::VideoFrameRef direct;
  EXPECT_EQ(video->GetCachedFrame(0, {}, {}, direct), 0);
  EXPECT_EQ(direct.Get(), first.Get());
  EXPECT_EQ(IdentityText(*media), media->GetStation().str() + "0");
}

TEST(BitmapMedia, GetFrameCopiesAndReportsWhatTheCopyOrProviderAnswered) {
  auto media = QV::CreateBitmapMedia(Filled(0x40), nullptr, 0, u"still");
  auto video = VideoOf(*media);
  // Starting from zero means a later 0x40 can only come from the copy.
  YW::VideoFrameRef destination = Filled(0);
  ASSERT_EQ(video->GetFrame(0, {}, 0, 0, destination, yulmediatypes::kRenderQuality_High, 2, false, false,
                            false, false, 1.0),
            0);
  EXPECT_EQ(framesmith_test::Row(destination, 0)[5], 0x40);
  // The 2 passed after the render quality ends up as the field type of the destination frame.
  EXPECT_EQ(destination->GetFieldType(), 2u);

  // A copy the destination cannot take is a failure, not a success.
  YW::VideoFrameRef readOnly = Filled(0);
  readOnly->SetReadOnly(true);
  EXPECT_LT(video->GetFrame(0, {}, 0, 0, readOnly, yulmediatypes::kRenderQuality_High, 0, false, false, false,
                            false, 1.0),
            0);
  EXPECT_EQ(framesmith_test::Row(readOnly, 0)[5], 0);

  // A provider's result comes back as it is; a failure leaves the destination alone.
  BitmapOf(*media)->SetProvider(ProvideBlock, 3);
  // The source was created before the provider was set, yet it uses it. The positive 3 also shows
  // that success is not limited to zero; failures here are negative.
  EXPECT_EQ(video->GetFrame(0, {}, 0, 0, destination, yulmediatypes::kRenderQuality_High, 0, false, false,
                            false, false, 1.0),
            3);
  EXPECT_EQ(framesmith_test::Row(destination, 0)[5], 3);
  BitmapOf(*media)->SetProvider(FailingProvider, 0);
  EXPECT_EQ(video->GetFrame(0, {}, 0, 0, destination, yulmediatypes::kRenderQuality_High, 0, false, false,
                            false, false, 1.0),
            -7);
  // The 3 is left over from the previous successful call.
  EXPECT_EQ(framesmith_test::Row(destination, 0)[5], 3);
}

TEST(BitmapMedia, ConstantAnswersContractsAndSources) {
  // Given both a frame and a provider, the medium uses the provider: the clone below yields 5s and
  // not the 1s of the frame.
  auto media = QV::CreateBitmapMedia(Filled(1), ProvideBlock, 5, u"name");
  const yulcore::utility::Guid video(YW::kMediaType_Video);
  const yulcore::utility::Guid audio(YW::kMediaType_Audio);
  EXPECT_TRUE(media->HasMediaType(video));
  EXPECT_FALSE(media->HasMediaType(audio));
  EXPECT_EQ(media->GetStreamGroupCount(), 1);
  // Both start at 7 so that the zeros below prove they were written.
  std::int32_t a = 7, b = 7;
  media->GetStreamGroupInfo(0, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  // With one stream group only index 0 is valid, so 1 is the first index out of range.
  EXPECT_THROW(media->GetStreamGroupInfo(1, &a, &b), yulcore::debug::ContractViolation);
  EXPECT_THROW(media->GetStreamGroupName(1), yulcore::debug::ContractViolation);
  EXPECT_EQ(media->GetStreamGroupName(0), u"name");
  EXPECT_EQ(media->GetName(), u"name");
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  EXPECT_THROW(media->CreateSource(audio, 0, 0, 0, 0, source), yulcore::debug::ContractViolation);
  EXPECT_THROW(media->CreateSource(video, 1, 0, 0, 0, source), yulcore::debug::ContractViolation);
  EXPECT_FALSE(media->GetStream(video, 0).Get() == nullptr);
  // Starts non-null to show that a failed query clears the pointer. The medium is not itself a
  // video source; one has to be created from it.
  void* none = &a;
  EXPECT_EQ(media->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &none), KWB::kResult_NoInterface);
  EXPECT_EQ(none, nullptr);

  auto first = VideoOf(*media);
  auto second = VideoOf(*media);
  // An identifier is stable within one source but differs between two sources of the same medium.
  EXPECT_EQ(first->GetFrameIdentifier(0, {}, {}), first->GetFrameIdentifier(0, {}, {}));
  EXPECT_NE(first->GetFrameIdentifier(0, {}, {}), second->GetFrameIdentifier(0, {}, {}));
  EXPECT_EQ(first->GetFrameRate(), yulmediatypes::kFrameRate_Zero);
  EXPECT_EQ(first->GetStartTime(), 0);
  // The list starts with one entry, so a size of 2 shows that formats are appended and the
  // existing content is kept.
  std::vector<yulmediatypes::PixelFormat> formats{yulmediatypes::PixelFormat{}};
  first->GetStandardPixelFormats(formats);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[1], YW::kPixelFormat_BGRA_4444_8u);

  KWB::InterfaceRef<IMediaInfo> clone;
  ASSERT_EQ(media->Clone(clone, 0), 0);
  EXPECT_NE(clone->GetStation().str(), media->GetStation().str());
  EXPECT_FALSE(clone->HasFixedFrame());
  // The clone has its own station and number. Its first read gives 1, where a medium with a fixed
  // frame starts at 0.
  EXPECT_EQ(IdentityText(*clone), clone->GetStation().str() + "1");
  YW::VideoFrameRef provided;
  EXPECT_EQ(VideoOf(*clone)->GetCachedFrame(0, {}, {}, provided), 5);
  EXPECT_EQ(framesmith_test::Row(provided, 0)[0], 5);
}

}  // namespace
