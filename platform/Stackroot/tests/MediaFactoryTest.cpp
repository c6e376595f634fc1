// File media over opened media information: which streams each medium
// hands out.
#include <gtest/gtest.h>

#include <atomic>

#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/Media.h"

namespace JQ::Deprecated {
namespace {

// A counted object that only says who it is.
class Stream final : public KWB::KWBUnknown {
 public:
  // The reference count starts at 0, so the first InterfaceRef brings it to 1. The static live
  // count lets a test see a stream's destruction without touching the freed object.
  Stream(bool video, std::int32_t index) : video(video), index(index) { ++live; }
  ~Stream() { --live; }
  std::int32_t AddRef() override { return ++count; }
  std::int32_t Release() override {
    // The result is kept in a local because the member is gone once the object deletes itself.
    const std::int32_t left = --count;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  const bool video;
  const std::int32_t index;
  std::atomic<std::int32_t> count{0};
  static inline std::atomic<int> live{0};
};

// Media information of a file with two video and two audio streams.
class Info final : public IMediaInfo {
 public:
  std::int32_t AddRef() override { return ++count; }
  // Only counts and never deletes, because the tests keep Info on the stack. The count stays
  // readable after the last release, which is how they check that references were given back.
  std::int32_t Release() override { return --count; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::int32_t GetStreamCount(const yulcore::utility::Guid&) override { return 2; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& type,
                                               std::int32_t index) override {
    // Only 0 and 1 exist. The medium made with index -1 is expected to deliver stream 0, so it
    // can't pass -1 on to here, where it would get nothing.
    if (index < 0 || index > 1) return {};
    // Each call makes a new object. Getting the same pointer twice from a medium's side therefore
    // proves that it kept its stream and did not ask again.
    if (type.Value() == kMediaType_Video) return KWB::InterfaceRef<KWB::KWBUnknown>(new Stream(true, index));
    if (type.Value() == kMediaType_Audio) return KWB::InterfaceRef<KWB::KWBUnknown>(new Stream(false, index));
    return {};
  }
  std::int32_t GetStreamFileCount() override { return 1; }
  void GetStreamIndices(std::int32_t, std::int32_t*, std::int32_t*) override {}
  yulcore::utility::Guid GetImplementationID() override { return {}; }
  std::u16string GetMediaPath() override { return u"/media/take.avi"; }
  std::u16string GetFilePath(std::int32_t) override { return {}; }
  KWB::ImmutableString GetStation() override { return KWB::ImmutableString("station"); }
  YW::BinaryData GetSourceKey() override { return {}; }
  std::int32_t GetSource(const yulcore::utility::Guid&, std::int32_t, const YW::BinaryData&,
                         const yulmediatypes::FrameRate&, const std::u16string&,
                         KWB::InterfaceRef<KWB::KWBUnknown>&) override {
    return -1;
  }
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<IMediaInfo>& self) override {
    self = KWB::InterfaceRef<IMediaInfo>(this);
    return 0;
  }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool CanSetupOnDblClick() override { return false; }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override {
    return -1;
  }
  bool IsPending() override { return false; }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  YW::BinaryData GetStreamSourceKey() override { return {}; }
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 3; }
  std::int32_t count = 0;
};

// The cast holds only for streams that come straight from Info::GetStream, which creates nothing
// but Stream objects. A stream that removes pulldown is a different object and must not be passed
// here. The returned pointer is borrowed from the reference.
const Stream* StreamOf(const KWB::InterfaceRef<KWB::KWBUnknown>& stream) {
  return static_cast<const Stream*>(stream.Get());
}

TEST(MediaFactory, EachMediumHandsOutTheStreamsItStandsFor) {
  Info info;
  // This reference is the single one expected to remain when the loop is done.
  const KWB::InterfaceRef<IMediaInfo> infoRef(&info);
  const yulcore::utility::Guid video(kMediaType_Video), audio(kMediaType_Audio);
  const struct {
    bool ignoreVideo, ignoreAudio;
    std::int32_t index, group;
    int videoIndex, audioIndex;  // -1: no stream
  } cases[] = {
      {false, false, -1, 0, 0, 0},   // one medium for both
      {false, true, -1, 0, 0, -1},   // the video medium of a split file
      {true, false, 1, 1, -1, 1},    // its audio medium, second stream
      {false, false, 5, 0, -1, -1},  // no such stream
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Declared inside the loop so that each medium is released before the next case and before the
    // count is checked at the end.
    KWB::InterfaceRef<IMedia> media;
    ASSERT_EQ(
        MediaFactory::CreateFileMedia(infoRef, YW::BinaryData(), {}, yulmediatypes::kFrameRate_VideoNTSC,
                                      c.ignoreVideo, c.ignoreAudio, c.index, c.group, media),
        0);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->GetMediaInfo().Get(), &info);
    EXPECT_EQ(media->GetStreamGroup(), c.group);
    const KWB::InterfaceRef<KWB::KWBUnknown> v = media->GetStream(video);
    const KWB::InterfaceRef<KWB::KWBUnknown> a = media->GetStream(audio);
    // An absent stream is read as -1. In the third case, with video ignored and index 1, v is
    // empty and gives -1 while a gives 1.
    EXPECT_EQ(v ? StreamOf(v)->index : -1, c.videoIndex);
    EXPECT_EQ(a ? StreamOf(a)->index : -1, c.audioIndex);
    // Video and audio streams share the indices 0 and 1, so the index alone would not reveal a
    // swapped type; the flag does.
    EXPECT_TRUE(!v || StreamOf(v)->video);
    EXPECT_TRUE(!a || !StreamOf(a)->video);
    EXPECT_FALSE(media->GetStream(yulcore::utility::Guid()));
    EXPECT_EQ(media->GetStartTime(), 0) << "the stream has no video source face";
  }
  EXPECT_EQ(info.count, 1) << "the media let the information go";

  // Without media information the factory fails and leaves the output reference empty.
  KWB::InterfaceRef<IMedia> none;
  EXPECT_EQ(MediaFactory::CreateFileMedia({}, YW::BinaryData(), {}, yulmediatypes::kFrameRate_VideoNTSC,
                                          false, false, -1, 0, none),
            -1);
  EXPECT_FALSE(none);
}

// A medium that removes pulldown hands out a stream with a media side: the
// side lends the importer's stream and the media information without a
// reference, and both stay alive while the side does, however long the
// medium and everyone else have let them go.
TEST(MediaFactory, AnInterpretedStreamLendsItsSourceAndMediaForItsLife) {
  // Declared before the side, so it is destroyed after it even when a failed assertion leaves the
  // test early and the side still has to release it.
  Info info;
  const yulcore::utility::Guid video(kMediaType_Video);
  KWB::InterfaceRef<IClipStreamSide> side;
  // A bare pointer that holds nothing: it may be followed only while something else keeps the
  // stream alive.
  Stream* lentStream = nullptr;
  {
    // The inner scope ends the medium and its stream reference, leaving the side as the only
    // holder for the checks that follow.
    KWB::InterfaceRef<IMedia> media;
    VideoStreamInterpretation film;
    film.removePulldown = true;
    ASSERT_EQ(
        MediaFactory::CreateFileMedia(KWB::InterfaceRef<IMediaInfo>(&info), YW::BinaryData(), {},
                                      yulmediatypes::kFrameRate_VideoNTSC, false, true, 0, 0, film, media),
        0);
    const KWB::InterfaceRef<KWB::KWBUnknown> stream = media->GetStream(video);
    ASSERT_TRUE(stream);
    void* face = nullptr;
    // The plain Stream refuses every interface, so success here shows that the medium handed out
    // an object of its own around it.
    ASSERT_EQ(stream->QueryInterface(kIID_IClipStreamSide, &face), 0);
    // QueryInterface has already added a reference for the caller, and Adopt takes it over. Adding
    // another would leave one too many, and the reset below would not free the side.
    side = KWB::InterfaceRef<IClipStreamSide>::Adopt(static_cast<IClipStreamSide*>(face));
    lentStream = static_cast<Stream*>(side->LendSource());
    ASSERT_NE(lentStream, nullptr);
    EXPECT_EQ(side->GetSource().Get(), lentStream);
    EXPECT_EQ(side->LendMediaInfo(), &info);
    EXPECT_EQ(side->GetMediaInfo().Get(), &info);
    // Taken after the temporary from GetSource has gone. The number itself doesn't matter here,
    // only that lending leaves it unchanged.
    const std::int32_t held = lentStream->count.load();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(side->LendSource(), lentStream) << "the same source each time";
      EXPECT_EQ(side->LendMediaInfo(), &info);
    }
    EXPECT_EQ(lentStream->count.load(), held) << "lending adds no reference";
  }
  // The medium is gone; only the side holds what it lent.
  EXPECT_EQ(lentStream->count.load(), 1);
  EXPECT_EQ(side->LendSource(), lentStream);
  // At least one, not exactly one: the test doesn't fix how many references are held on the side's
  // behalf.
  EXPECT_GE(info.count, 1);
  // Read before the reset and compared as a difference, so other streams still alive would not
  // disturb the check.
  const int streams = Stream::live.load();
  // Frees the lent stream too, so lentStream must not be followed from here on; the checks use the
  // static count and the Info on the stack.
  side.Reset();
  EXPECT_EQ(Stream::live.load(), streams - 1) << "the lent source went with the side";
  // Zero rather than the one of the test above, because here the factory was given a temporary
  // reference and the test keeps none.
  EXPECT_EQ(info.count, 0) << "and so did the lent media information";
}

}  // namespace
}  // namespace JQ::Deprecated
