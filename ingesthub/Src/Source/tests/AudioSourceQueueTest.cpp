#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Chimeworks/Chimeworks.h"
#include "FakeAudioSource.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBMessaging/Station.h"
#include "RawAudioStream.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Source/AudioSourceMessages.h"
#include "Source/AudioSourcePool.h"
#include "Source/AudioSourceQueue.h"
#include "Source/AudioSourcesStartup.h"
#include "Source/ImportedAudioSource.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"

namespace {

using QV::AudioSourceQueue;
using QV::testing::FakeAudioSource;

// A source that records its steps into `order`, stepping `steps` times.
KWB::InterfaceRef<FakeAudioSource> Stepping(std::vector<int>* order, int id, int steps = 1) {
  auto source = FakeAudioSource::Make();
  auto* raw = source.Get();
  source->step = [order, id, steps, raw](bool) {
    order->push_back(id);
    return raw->steps.load() < steps ? 1 : 0;
  };
  return source;
}

TEST(AudioSourceQueue, RunsSourcesInOrderAndNeverQueuesOneTwice) {
  base::ScopedManualExecutor executor;
  auto queue = AudioSourceQueue::Instance();
  std::vector<int> order;
  auto a = Stepping(&order, 1, 2), b = Stepping(&order, 2), c = Stepping(&order, 3);
  EXPECT_TRUE(queue->AddSource(a.Get(), false));
  EXPECT_TRUE(queue->AddSource(b.Get(), false));
  EXPECT_FALSE(queue->AddSource(b.Get(), true)) << "waiting: keeps its place";
  EXPECT_TRUE(queue->AddSource(c.Get(), true));
  // The running source cannot be queued again; after it ends it can.
  bool refusedWhileRunning = false;
  c->step = [&](bool) {
    order.push_back(3);
    refusedWhileRunning = !queue->AddSource(c.Get(), false);
    return 0;
  };
  executor.RunAll();
  EXPECT_TRUE(refusedWhileRunning);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 1, 2}));
  c->step = [&](bool) {
    order.push_back(3);
    return 0;
  };
  EXPECT_TRUE(queue->AddSource(c.Get(), false));
  executor.RunAll();
  EXPECT_EQ(order.back(), 3);

  // A removed source leaves its job, which finds the next request or none.
  order.clear();
  EXPECT_TRUE(queue->AddSource(a.Get(), false));
  EXPECT_TRUE(queue->AddSource(b.Get(), false));
  queue->RemoveSource(a.Get());
  queue->RemoveSource(a.Get());
  EXPECT_EQ(queue->WaitingCount(), 1u);
  EXPECT_EQ(executor.RunAll(), 2u);
  EXPECT_EQ(order, (std::vector<int>{2}));
  EXPECT_EQ(queue->WaitingCount(), 0u);
}

TEST(AudioSourceQueue, APausedGateHoldsEveryStep) {
  base::ScopedManualExecutor executor;
  auto queue = AudioSourceQueue::Instance();
  std::vector<int> order;
  auto a = Stepping(&order, 1, 3);
  queue->Pause(true);
  ASSERT_TRUE(queue->AddSource(a.Get(), false));
  std::thread job([&] { executor.RunAll(); });
  while (!queue->IsRunning(a.Get())) std::this_thread::yield();
  EXPECT_EQ(a->steps.load(), 0) << "taken by its job, but no step";
  queue->Pause(false);
  job.join();
  EXPECT_EQ(order, (std::vector<int>{1, 1, 1}));
}

TEST(AudioSourceQueue, ShutdownCancelsWaitingSourcesAndEndsTheRunningOne) {
  base::ScopedManualExecutor executor;
  auto queue = AudioSourceQueue::Instance();
  std::vector<int> order;
  auto running = Stepping(&order, 0, 1000000);
  std::vector<KWB::InterfaceRef<FakeAudioSource>> waiting{Stepping(&order, 1), Stepping(&order, 2),
                                                          Stepping(&order, 3)};
  // The running source is held at the closed gate: shutting down must open
  // it, or the wait for the running step never ends.
  ASSERT_TRUE(queue->AddSource(running.Get(), false));
  for (auto& source : waiting) ASSERT_TRUE(queue->AddSource(source.Get(), false));
  queue->Pause(true);
  std::thread job([&] { executor.RunOne(); });
  while (!queue->IsRunning(running.Get())) std::this_thread::yield();
  queue->Shutdown(true);
  job.join();
  for (auto& source : waiting) {
    EXPECT_EQ(source->cancelled.load(), 1);
    EXPECT_EQ(source->steps.load(), 0);
  }
  EXPECT_EQ(running->cancelled.load(), 1);
  EXPECT_EQ(queue->WaitingCount(), 0u);
  // The swept requests' jobs find nothing.
  executor.RunAll();
  EXPECT_TRUE(order.empty());

  // A queue shut down runs again once it is resumed.
  queue->Pause(false);
  ASSERT_TRUE(queue->AddSource(waiting[0].Get(), false));
  executor.RunAll();
  EXPECT_EQ(order, (std::vector<int>{1}));
  // The final shutdown ended the waveform queue too; the cases after this
  // one in the same process draw waveforms.
  KZ::AudioWaveformQueue::Start();
}

TEST(AudioSourceQueue, ADequeuedSourceIsCancelledOnceBetweenSteps) {
  base::ScopedManualExecutor executor;
  auto queue = AudioSourceQueue::Instance();
  auto source = FakeAudioSource::Make();
  source->step = [&](bool) {
    if (source->steps.load() == 2) source->Dequeue();
    return 1;
  };
  // The cancel hook runs once even when cancelling asks for it again.
  source->onCancelled = [&] { source->NotifyCancelled(); };
  ASSERT_TRUE(source->Enqueue());
  executor.RunAll();
  EXPECT_EQ(source->steps.load(), 2);
  EXPECT_EQ(source->cancelled.load(), 1);
}

TEST(AudioSourceQueue, AnswersItsInterfacesAndPostsItsMessages) {
  auto queue = AudioSourceQueue::Instance();
  void* face = nullptr;
  for (const com::GUID& iid :
       {QV::kIID_IAudioSourceQueue, QV::kAudioSourceQueueClassGuid, KWB::kIID_KWBUnknown}) {
    ASSERT_EQ(queue->QueryInterface(iid, &face), 0);
    EXPECT_EQ(face, static_cast<QV::IAudioSourceQueue*>(queue.Get()));
    queue->Release();
  }
  EXPECT_EQ(queue->QueryInterface(KZ::kIID_IAudioSource, &face), KWB::kResult_NoInterface);
  EXPECT_EQ(face, nullptr);

  struct Log : KWB::Listener {
    void HandleMessage(const KWB::ImmutableString&, const KWB::Message& m) override {
      ids.push_back(m.GetMessageID());
    }
    std::vector<KWB::MessageID> ids;
  } log;
  KWB::StationUtils::AddListener(QV::ConformedAudioStation(), &log);
  queue->PostConformationInitStarted();
  queue->PostConformationInitEnded();
  base::UiQueue::Get().Drain();
  KWB::StationUtils::RemoveListener(QV::ConformedAudioStation(), &log);
  EXPECT_EQ(log.ids, (std::vector<KWB::MessageID>{QV::AudioConformationInitStarted::ID(),
                                                  QV::AudioConformationInitEnded::ID()}));
  EXPECT_EQ(QV::ConformedAudioStation().str(), "QV.Station.ConformedAudio");
}

TEST(AudioSourceQueue, TheLibrarysLastStopCancelsWhatWaits) {
  base::ScopedManualExecutor executor;
  QV::StartAudioSources();
  EXPECT_EQ(QV::Chimeworks::StartCount(), 1);
  EXPECT_TRUE(KWB::ClassFactory::IsRegistered(QV::kAudioSourceQueueClassGuid));
  EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(QV::ConformedAudioStation()));
  std::vector<int> order;
  auto waiting = Stepping(&order, 1);
  ASSERT_TRUE(AudioSourceQueue::Instance()->AddSource(waiting.Get(), false));
  // A source its user still holds across the stop is not the pool's after it.
  const yulmediatypes::FrameRate rate{48000, 1};
  auto stream = QV::testing::RawAudioStream::Make({std::vector<float>(1000, 0.25f)}, rate);
  KWB::InterfaceRef<KZ::IAudioSource> held;
  ASSERT_GE(
      QV::ImportedAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), {}, rate, &held), 0);
  QV::AudioSourcePool::Key key;
  key.documentID = yulcore::utility::Guid::CreateUnique();
  key.rate = rate;
  QV::AudioSourcePool::Instance().Add(held, key);
  ASSERT_TRUE(QV::AudioSourcePool::Instance().Find(key));
  QV::StopAudioSources();
  EXPECT_FALSE(QV::AudioSourcePool::Instance().Find(key));
  EXPECT_EQ(waiting->cancelled.load(), 1);
  EXPECT_FALSE(KWB::ClassFactory::IsRegistered(QV::kAudioSourceQueueClassGuid));
  EXPECT_EQ(QV::Chimeworks::StartCount(), 0);
  executor.RunAll();
  EXPECT_TRUE(order.empty());
  AudioSourceQueue::Instance()->Pause(false);
  // The last stop ended the waveform queue; the cases after this one in the
  // same process draw waveforms.
  KZ::AudioWaveformQueue::Start();
}

}  // namespace
