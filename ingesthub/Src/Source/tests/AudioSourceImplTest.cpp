/*
 * Checks the base behaviour of an audio source through FakeAudioSource, whose `step` hook and
 * counters stand in for real conform work: sizing at Initialize, error reporting, running to the
 * end synchronously, and queueing. The run and queue cases share the one AudioSourceQueue
 * instance, so a pause set by a case has to be taken back before it ends. Posted errors pass
 * through the UI queue and queued steps through the manual executor, so their effects are checked
 * after a Drain or RunAll.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FakeAudioSource.h"
#include "KWBMessaging/Station.h"
#include "Source/AudioSourceImpl.h"
#include "Source/AudioSourceMessages.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "yulcore/Contract.h"

namespace {

using QV::AudioSourceImpl;
using QV::testing::FakeAudioSource;
using yulmediatypes::FrameRate;

const FrameRate k48k{48000, 1};

// Messages of one station, as the UI thread receives them.
struct StationLog : KWB::Listener {
  explicit StationLog(const KWB::ImmutableString& station) : station_(station) {
    KWB::StationUtils::AddListener(station_, this);
  }
  ~StationLog() override { KWB::StationUtils::RemoveListener(station_, this); }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    ids.push_back(message.GetMessageID());
    if (message.GetMessageID() == QV::AudioSourceError::ID()) {
      const auto& error = static_cast<const QV::AudioSourceError&>(message);
      results.push_back(error.GetResult());
      paths.push_back(error.GetPath());
    }
  }
  KWB::ImmutableString station_;
  std::vector<KWB::MessageID> ids;
  std::vector<std::int32_t> results;
  std::vector<std::u16string> paths;
};

// The block count is frames / 65536 + 1 in whole numbers: 65535 frames give 1, 65536 give 2 and
// 196609 give 4. Channel type 7 yields 0 channels, yet Initialize still succeeds.
TEST(AudioSourceImpl, InitializeSetsChannelsAndOneBlockMoreThanTheWholeBlocks) {
  struct Case {
    std::uint32_t channelType;
    std::int64_t frames;
    std::uint32_t channels;
    std::uint32_t blocks;
  } cases[] = {
      {0, 0, 1, 1},          {1, 65535, 2, 1},          {2, 65536, 6, 2},
      {3, 3 * 65536, 16, 4}, {3, 3 * 65536 + 1, 16, 4}, {7, 100, 0, 1},
  };
  for (const Case& c : cases) {
    auto source = FakeAudioSource::Make();
    EXPECT_EQ(source->Initialize(static_cast<YW::AudioChannelType>(c.channelType), k48k,
                                 c.frames * k48k.GetTicksPerFrame()),
              AudioSourceImpl::kResult_Success);
    EXPECT_EQ(source->GetNumChannels(), c.channels) << c.channelType;
    EXPECT_EQ(source->GetBlockCount(), c.blocks) << c.frames;
    EXPECT_EQ(source->GetDuration(), c.frames * k48k.GetTicksPerFrame());
    EXPECT_EQ(source->GetSampleType(), YW::kAudioSampleType_Float32);
  }
  // A length of more than 2^20 blocks is a damaged header: refused, and no
  // block vector of that size is made.
  auto huge = FakeAudioSource::Make();
  // 2^36 frames would come to 2^20 + 1 blocks, one above the limit; 65536 fewer come to exactly
  // 2^20 and pass. The refused call leaves the count at 0, and the source can be initialized
  // again.
  EXPECT_EQ(
      huge->Initialize(YW::kAudioChannelType_Stereo, k48k, (std::int64_t{1} << 36) * k48k.GetTicksPerFrame()),
      static_cast<std::int32_t>(0xA00F0006u));
  EXPECT_EQ(huge->GetBlockCount(), 0u);
  EXPECT_EQ(huge->Initialize(YW::kAudioChannelType_Stereo, k48k,
                             ((std::int64_t{1} << 36) - 65536) * k48k.GetTicksPerFrame()),
            AudioSourceImpl::kResult_Success);
  EXPECT_EQ(huge->GetBlockCount(), 1u << 20);
  EXPECT_THROW(huge->Initialize(YW::kAudioChannelType_Stereo, k48k, -1), yulcore::debug::ContractViolation);
}

TEST(AudioSourceImpl, ReportErrorStoresTheFailureAndPostsOnlyWithAStation) {
  const KWB::ImmutableString station("AudioSourceImplTest.Station");
  StationLog log(station);
  auto source = FakeAudioSource::Make();
  // With an empty station the failure is stored and the finish still counted, but nothing is
  // posted: the log further down holds the second result alone.
  source->ReportError(static_cast<std::int32_t>(0xA00700CAu), KWB::ImmutableString());
  EXPECT_EQ(source->GetLastResult(), static_cast<std::int32_t>(0xA00700CAu));
  EXPECT_EQ(source->finished.load(), 1);
  source->ReportError(static_cast<std::int32_t>(0xA00700C9u), station);
  EXPECT_EQ(source->finished.load(), 2);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(log.results, (std::vector<std::int32_t>{static_cast<std::int32_t>(0xA00700C9u)}));
  EXPECT_EQ(log.paths, (std::vector<std::u16string>{u"/media/take 1.cfa"}));
  EXPECT_THROW(source->ReportError(0, station), yulcore::debug::ContractViolation);
}

TEST(AudioSourceImpl, RunToCompletionStepsUntilDoneAndAnswersWhatEnded) {
  struct Case {
    const char* name;
    bool paused;
    std::int32_t last;  // what the third step answers
    std::int32_t answer;
  } cases[] = {
      {"finished", false, 0, 0},
      {"failed", false, -1, static_cast<std::int32_t>(0xA00700CAu)},
      {"stopped by a pause", true, -2, static_cast<std::int32_t>(0xA00F0007u)},
  };
  for (const Case& c : cases) {
    auto source = FakeAudioSource::Make();
    std::vector<bool> stops;
    // A step answers 1 for more to do; 0, -1 or -2 from the third call ends the run. After -1 the
    // answer is the result ReportError stored, while -2 under a pause becomes 0xA00F0007.
    source->step = [&](bool stop) {
      stops.push_back(stop);
      if (stops.size() < 3) return 1;
      if (c.last == -1) source->ReportError(static_cast<std::int32_t>(0xA00700CAu), KWB::ImmutableString());
      return c.last;
    };
    auto queue = QV::AudioSourceQueue::Instance();
    // SetConformationPaused answers the state it replaces, so this also proves that no pause was
    // left over, and the call at the end both checks and clears this case's pause.
    EXPECT_FALSE(queue->SetConformationPaused(c.paused));
    EXPECT_EQ(source->RunToCompletion({}, KWB::ImmutableString("S")), c.answer) << c.name;
    EXPECT_EQ(stops, std::vector<bool>(3, c.paused)) << c.name;
    EXPECT_EQ(source->lastStation, "S");
    EXPECT_EQ(queue->SetConformationPaused(false), c.paused);
  }
}

TEST(AudioSourceImpl, EnqueueAndPromoteFollowTheSourcesState) {
  base::ScopedManualExecutor executor;
  auto queue = QV::AudioSourceQueue::Instance();
  auto first = FakeAudioSource::Make();
  auto second = FakeAudioSource::Make();
  auto refused = FakeAudioSource::Make();
  std::vector<FakeAudioSource*> order;
  // The hooks capture plain pointers: a counted reference held in a source's own `step` would keep
  // that source alive for good.
  for (auto* s : {first.Get(), second.Get()})
    s->step = [&order, s](bool) {
      order.push_back(s);
      return 0;
    };

  refused->shouldQueue = false;
  refused->Dequeue();
  EXPECT_TRUE(refused->IsCancelled());
  EXPECT_FALSE(refused->Enqueue());
  EXPECT_FALSE(refused->IsCancelled()) << "cleared even when not queued";

  first->SetProcessedTime(1234);
  EXPECT_TRUE(first->Enqueue());
  EXPECT_EQ(first->GetProcessedTime(), 0);
  second->SetProcessedTime(99);
  EXPECT_TRUE(second->Enqueue());
  EXPECT_FALSE(second->Enqueue()) << "waiting already";
  // Once something is available a source keeps its place.
  second->SetAvailableDuration(1);
  // With 1 available this Promote changes nothing; after the duration is set to 0 below, the same
  // call moves `second` ahead of `first`.
  second->Promote();
  executor.RunAll();
  EXPECT_EQ(order, (std::vector<FakeAudioSource*>{first.Get(), second.Get()}));

  order.clear();
  EXPECT_TRUE(first->Enqueue());
  EXPECT_TRUE(second->Enqueue());
  second->SetAvailableDuration(0);
  second->Promote();
  // Promoting moves the waiting entry and adds none, so two sources still count as 2.
  EXPECT_EQ(queue->WaitingCount(), 2u);
  executor.RunAll();
  EXPECT_EQ(order, (std::vector<FakeAudioSource*>{second.Get(), first.Get()}));
}

}  // namespace
