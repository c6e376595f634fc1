// The peak strip draws a played clip's sound when the clip has no peak
// history of its own: the points of the clip's audio source waveform become
// an overview history, a take with sound fills the strip and a silent one
// draws flat.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Soundmill/AudioWaveformMessages.h"
#include "Source/UI/FieldMonitor/AudioPeakWindow.h"
#include "Source/UI/FieldMonitor/ClipWaveformFeed.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "Tapewell/CountedObject.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "capture/streams/PlayedClipAudio.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::mezzanine::AudioPeakWindow;
using kelvra::mezzanine::ClipWaveformFeed;
using kelvra::mezzanine::PeakStripPainter;
using kelvra::ui::ClipAudioHistory;
using Source = kelvra::ui::TransportServices::Source;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// Packs the maximum into the low 16 bits and the minimum into the high 16. Going through uint16_t
// keeps a negative value's sign bits from spilling over the other half: Point(0x4000, -0x4001)
// gives 0xBFFF4000.
std::uint32_t Point(std::int16_t maximum, std::int16_t minimum) {
  return static_cast<std::uint16_t>(maximum) | std::uint32_t{static_cast<std::uint16_t>(minimum)} << 16;
}

// A waveform that fills every asked-for point with `point(i, channel)` on
// the spot, as the audio library posts it, and remembers the span asked for.
class FakeWaveform final : public KZ::IAudioWaveform, public KZ::IAudioWaveformGenerator {
 public:
  // Must be set before a request comes in, as calling an empty std::function throws.
  std::function<std::uint32_t(std::uint32_t, std::uint32_t)> point;
  std::uint32_t channels = 2;
  std::int64_t askedEnd = 0;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Each cast picks the base that the caller asked for, as the two interfaces are separate bases
  // with their own addresses. The unknown interface goes through IAudioWaveform, the same path as
  // in GetWaveformObject, so both give one identity pointer.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == KZ::kIID_IAudioWaveform || iid == KWB::kIID_KWBUnknown)
      *object = static_cast<KZ::IAudioWaveform*>(this);
    else if (iid == KZ::kIID_IAudioWaveformGenerator)
      *object = static_cast<KZ::IAudioWaveformGenerator*>(this);
    else
      return *object = nullptr, KWB::kResult_NoInterface;
    // Reached just for a known interface: the caller receives a reference that it has to release.
    AddRef();
    return 0;
  }
  void SetSpeed(double) override {}
  void SetSingleChannel(std::int32_t) override {}
  KWB::InterfaceRef<KWB::KWBUnknown> GetWaveformObject() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KZ::IAudioWaveform*>(this));
  }
  // The points start at zero, and the caller's identification is stored in the buffer so that the
  // update message can name the request it answers.
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> CreateWaveformBuffer(std::uint32_t points,
                                                                   std::uint32_t identification) override {
    auto buffer = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
    buffer->SetIdentification(identification);
    buffer->GetChannels().assign(channels, std::vector<std::uint32_t>(points, 0));
    return buffer;
  }
  void RequestWaveform(std::int64_t, std::int64_t end,
                       const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer) override {
    askedEnd = end;
    auto& lists = buffer->GetChannels();
    for (std::uint32_t c = 0; c < lists.size(); ++c)
      for (std::uint32_t i = 0; i < lists[c].size(); ++i) lists[c][i] = point(i, c);
    // The valid count has to be set before the update is posted, because a reader takes no more
    // points than the buffer declares valid.
    buffer->SetValidPointCount(buffer->GetPointCount());
    KWB::StationUtils::PostMessageToUIThread(buffer->GetStation(),
                                             KZ::AudioWaveformUpdate(buffer->GetIdentification()), false);
  }
  void RequestWaveformWithGate(std::int64_t start, std::int64_t end,
                               const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer,
                               const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>&) override {
    // The gate is ignored, as the points are filled before the call returns.
    RequestWaveform(start, end, buffer);
  }
  std::int32_t GenerateWaveform(std::int64_t, std::int64_t, std::uint32_t,
                                const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>&, bool,
                                const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>&,
                                std::int64_t*) override {
    return 0;
  }
  void DetachSource() override {}

 private:
  // Starts at zero: the object belongs to nobody until the first reference is taken, and the
  // release that brings the count back to zero deletes it.
  std::atomic<std::int32_t> references_{0};
};

// A played clip's audio source: only its waveform is used.
class FakeSound final : public YW::CountedObject<KZ::IAudioSource, KZ::kIID_IAudioSource> {
 public:
  explicit FakeSound(FakeWaveform* waveform) : waveform_(waveform) {}
  yulmediatypes::FrameRate GetSampleRate() override { return yulmediatypes::FrameRate(48000, 1); }
  YW::AudioChannelType GetChannelType() override { return YW::kAudioChannelType_Stereo; }
  YW::AudioSampleType GetSampleType() override { return YW::kAudioSampleType_Float32; }
  std::int32_t GetAudio(const YW::BinaryData&, KZ::AudioBuffer&, std::int64_t, bool) override { return 0; }
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override {
    return KWB::InterfaceRef<KZ::IAudioWaveform>(waveform_.Get());
  }

 private:
  // Holds the waveform alive for the sound's lifetime; the tests keep just a raw pointer to it.
  KWB::InterfaceRef<FakeWaveform> waveform_;
};

TEST(ClipWaveformFeed, PointsBecomeOverviewEntriesOfBothChannels) {
  // Channel 1 at +-1/2 with its minimum a little lower, channel 2 at +1/4
  // and -3/4: the history's bytes are the high bytes of the 16-bit peaks.
  const std::uint32_t first = Point(0x4000, -0x4001), second = Point(0x2000, -0x6000);
  // An entry is maximum and minimum of channel 1, then of channel 2. The high byte of 0x4000 is
  // 64; -0x4001 is 0xBFFF, whose high byte 0xBF reads as -65; 0x2000 gives 32 and -0x6000, or
  // 0xA000, gives -96.
  struct Case {
    const char* name;
    std::uint32_t channels, points;
    std::array<int, 4> entry;
  } cases[] = {{"stereo", 2, 1024, {64, -65, 32, -96}},
               {"mono draws its channel on both sides", 1, 1024, {64, -65, 64, -65}},
               {"fewer points", 2, 300, {64, -65, 32, -96}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
    buffer->GetChannels().assign(1, std::vector<std::uint32_t>(c.points, first));
    if (c.channels == 2) buffer->GetChannels().emplace_back(c.points, second);
    buffer->SetValidPointCount(c.points);
    const ClipAudioHistory history = ClipWaveformFeed::HistoryFromPoints(*buffer);
    EXPECT_EQ(history.EntriesInUse(), c.points);
    EXPECT_EQ(history.SamplesPerEntry(), 1u);
    // The first and the last entry are enough to catch an offset or a count that is one off, since
    // all points of a channel are equal.
    for (std::uint32_t i : {0u, c.points - 1}) {
      const ClipAudioHistory::Sample s = history.Overview(i);
      EXPECT_EQ((std::array<int, 4>{s[0], s[1], s[2], s[3]}), c.entry);
    }
    // A full history has no entry after the last point, so this check is left to the case with 300
    // points: entry 300 must still be zero.
    if (c.points < ClipAudioHistory::kEntries) {
      EXPECT_EQ(history.Overview(c.points)[0], 0) << "nothing past the points";
    }
  }
  // Points not filled yet are not taken.
  auto partial = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  partial->GetChannels().assign(2, std::vector<std::uint32_t>(1024, first));
  // The buffer has room for 1,024 points and holds data in all of them, so the valid count is the
  // one thing that can limit the result to 100.
  partial->SetValidPointCount(100);
  EXPECT_EQ(ClipWaveformFeed::HistoryFromPoints(*partial).EntriesInUse(), 100u);
}

// The rows of the painted strip that are fully drawn.
int BodyRows(const ClipAudioHistory& history) {
  std::vector<std::uint8_t> pixels(PeakStripPainter::kTextureWidth * PeakStripPainter::kTextureHeight, 0);
  PeakStripPainter::PaintPeaks(history, false, pixels.data(), PeakStripPainter::kTextureWidth);
  int rows = 0;
  for (int y = 0; y < PeakStripPainter::kTextureHeight; ++y)
    rows += pixels[y * PeakStripPainter::kTextureWidth + 500] == 255;
  return rows;
}

// Runs the UI queue until it is empty (a task's posts included).
void DrainAll() {
  // One drain may leave tasks that were posted while it ran, such as the waveform's update after a
  // request, so it repeats until a drain reports nothing done.
  while (base::UiQueue::Get().Drain() != 0) {
  }
}

struct Played : testing::Test {
  Played() {
    yului::harness::EnsureTestApplication();
    qd::imageio::RegisterImageIOClasses();
  }
  ~Played() override {
    // Published sounds are kept per path outside the fixture, so each path is cleared here or the
    // next test would find its sound. A test that publishes a new path has to add it to this list.
    for (const char16_t* path : {u"/takes/Walk 01.m2t", u"/takes/Walk 02.m2t", u"/takes/Walk 03.avi"})
      qd::ctrl::PlayedClipAudio::Publish(path, {});
    base::UiQueue::Get().Drain();
  }
  base::ManualClock clock;
  // Declared after the clock it refers to, so it is destroyed first and never outlives it.
  base::ScopedClock useClock{clock};
  cliptest::TestHost host;
  FakeTransportServices services;
};

TEST_F(Played, AClipWithoutHistoryShowsItsPlayedSoundAndASilentOneDrawsFlat) {
  const std::u16string path = u"/takes/Walk 01.m2t";
  kelvra::ui::CClipInfoPtr clip = cliptest::MakeClip(&host);
  clip->SetDuration(11 * kSecond);
  services.clips[path] = clip;
  services.source = Source::kPlayer;
  // The raw pointer is kept to read askedEnd later; it stays valid as long as the sound below
  // holds its reference.
  auto* waveform = new FakeWaveform;
  // A tone at a quarter of full scale on both channels.
  waveform->point = [](std::uint32_t, std::uint32_t) { return Point(8192, -8192); };
  KWB::InterfaceRef<KZ::IAudioSource> sound(new FakeSound(waveform));

  AudioPeakWindow window;
  window.OnPlayingClipChanged(nullptr, path);
  EXPECT_FALSE(window.GetWaveformFeed().HasHistory()) << "the player has not opened the clip yet";
  qd::ctrl::PlayedClipAudio::Publish(path, sound);
  // The sound came after the clip was played, so the feed finds it at its next look. The clock is
  // moved by hand to make that look due, and the drain then runs it together with the waveform's
  // posted answer.
  clock.Advance(ClipWaveformFeed::kLookEvery);
  DrainAll();
  ASSERT_TRUE(window.GetWaveformFeed().HasHistory());
  EXPECT_EQ(waveform->askedEnd, 11 * kSecond) << "over the clip's length";
  EXPECT_EQ(window.GetColumnCount(), 1024.0f) << "one column a point";
  const int loud = BodyRows(window.GetWaveformFeed().History());
  EXPECT_GE(loud, 8) << "a quarter of full scale fills rows above and below the middle";

  // A silent take: flat.
  const std::u16string silentPath = u"/takes/Walk 02.m2t";
  kelvra::ui::CClipInfoPtr silent = cliptest::MakeClip(&host);
  silent->SetDuration(5 * kSecond);
  services.clips[silentPath] = silent;
  auto* quiet = new FakeWaveform;
  quiet->point = [](std::uint32_t, std::uint32_t) { return Point(0, 0); };
  // Here the sound is published before the clip is played, so it is found without moving the
  // clock.
  qd::ctrl::PlayedClipAudio::Publish(silentPath, KWB::InterfaceRef<KZ::IAudioSource>(new FakeSound(quiet)));
  window.OnPlayingClipChanged(nullptr, silentPath);
  DrainAll();
  ASSERT_TRUE(window.GetWaveformFeed().HasHistory());
  EXPECT_EQ(BodyRows(window.GetWaveformFeed().History()), 0);

  // A recorded clip shows its own history until the sound of its file is
  // there; the history it keeps is left as it was.
  kelvra::ui::CClipInfoPtr recorded = cliptest::MakeClip(&host);
  recorded->SetDuration(5 * kSecond);
  ClipAudioHistory own;
  // The low byte of the entry count: ten entries in use, all of them zero, which is enough to tell
  // this history from the 1,024 points of a waveform by its column count.
  own.MutableBytes()[8204] = 10;
  recorded->SetAudioHistory(own);
  services.clips[u"/takes/Walk 03.avi"] = recorded;
  window.OnPlayingClipChanged(nullptr, u"/takes/Walk 03.avi");
  EXPECT_FALSE(window.GetWaveformFeed().HasHistory());
  EXPECT_EQ(window.GetColumnCount(), 10.0f);
  // The first clip's sound serves again under another path, as its fake waveform answers any
  // request with the same tone.
  qd::ctrl::PlayedClipAudio::Publish(u"/takes/Walk 03.avi", sound);
  clock.Advance(ClipWaveformFeed::kLookEvery);
  DrainAll();
  EXPECT_EQ(window.GetColumnCount(), 1024.0f);
  // The waveform's history replaces the clip's own in the strip alone; writing it back to the clip
  // would show here as 1,024 entries.
  EXPECT_EQ(recorded->GetAudioHistory().EntriesInUse(), 10u);
}

}  // namespace
