/*
 * Checks the two importer messages and what they rest on: ids derived from type names, cloning
 * with memory given back, and delivery from a worker thread to a listener on the draining thread.
 * SampleInfo supplies the record that goes into a message and is compared with what comes out. The
 * allocator's byte count and the UI queue outlive a single test, so a test takes a starting count
 * or drains the queue before it begins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "KWBMessaging/Station.h"
#include "base/UiQueue.h"
#include "capture/ctrl/ImporterMediaInfoReadyMessage.h"
#include "capture/ctrl/ImporterStatusMessage.h"

namespace {

// Every call builds an equal record, so a test can compare a received copy with a fresh one. The
// duration is 10 units of 254016000000 and a frame a 25th of a unit, which makes 250 frames.
qd::ctrl::MediaInfo SampleInfo() {
  qd::ctrl::MediaInfo info;
  info.duration = 254016000000ll * 10;
  info.frameDuration = 254016000000ll / 25;
  info.pixelAspectNumerator = 16;
  info.pixelAspectDenominator = 15;
  info.creationTime = 1700000000;
  info.importerTime = 12345;
  info.mediaStart = 77;
  info.width = 720;
  info.height = 576;
  info.fieldType = 2;
  return info;
}

// A class of its own, so that no other test has asked for its id yet.
class ProbeMessage : public KWB::MessageImpl<ProbeMessage>, public KWB::Allocated<ProbeMessage> {};

TEST(ImporterMessagesTest, EachClassHasOneIdComputedOnceFromItsTypeName) {
  // Has to run before the first ProbeMessage is built: 0 means that no id has been computed yet.
  EXPECT_EQ(ProbeMessage::CachedID(), 0u);
  // Many threads build the first messages at once; all see one id.
  std::vector<KWB::MessageID> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is not resized, so no lock is needed;
  // the joins come before the reads.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = ProbeMessage().GetMessageID(); });
  for (auto& thread : threads) thread.join();
  for (KWB::MessageID id : seen) EXPECT_EQ(id, seen.front());
  EXPECT_EQ(ProbeMessage::CachedID(), seen.front());
  EXPECT_EQ(seen.front(), KWB::HashMessageTypeNameToMessageID(typeid(ProbeMessage).name()));

  // a and b differ in path, status and record but share a class; c has a's path and record but
  // another class. Only the class may decide the id.
  const trovan::ImporterStatusMessage a(u"/clips/a.avi", 1, SampleInfo());
  const trovan::ImporterStatusMessage b(u"/clips/b.avi", 2, qd::ctrl::MediaInfo());
  const trovan::ImporterMediaInfoReadyMessage c(u"/clips/a.avi", SampleInfo());
  EXPECT_EQ(a.GetMessageID(), b.GetMessageID());
  EXPECT_EQ(a.GetMessageID(), trovan::ImporterStatusMessage::ID());
  EXPECT_EQ(a.GetMessageID(),
            KWB::HashMessageTypeNameToMessageID(typeid(trovan::ImporterStatusMessage).name()));
  EXPECT_EQ(c.GetMessageID(), trovan::ImporterMediaInfoReadyMessage::ID());
  EXPECT_NE(a.GetMessageID(), c.GetMessageID());
  EXPECT_NE(a.GetMessageID(), 0u);
}

TEST(ImporterMessagesTest, FnvOfKnownTexts) {
  // 32-bit FNV-1a reference values.
  EXPECT_EQ(KWB::HashMessageTypeNameToMessageID(""), 0x811C9DC5u);
  EXPECT_EQ(KWB::HashMessageTypeNameToMessageID("a"), 0xE40C292Cu);
  EXPECT_EQ(KWB::HashMessageTypeNameToMessageID("foobar"), 0xBF9CF968u);
}

TEST(ImporterMessagesTest, AClonedMessageOwnsItsPathAndCarriesAnEqualRecord) {
  const std::int64_t before = KWB::Allocator::OutstandingBytes();
  auto original = std::make_unique<trovan::ImporterStatusMessage>(u"/clips/Day1/A001.avi", 1, SampleInfo());
  std::unique_ptr<KWB::Message> clone(original->Clone());
  auto* status = dynamic_cast<trovan::ImporterStatusMessage*>(clone.get());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetMessageID(), original->GetMessageID());
  EXPECT_EQ(status->GetPath(), original->GetPath());
  // Different addresses show that the clone has its own characters, so its path can still be read
  // after the original is destroyed below.
  EXPECT_NE(status->GetPath().data(), original->GetPath().data());
  EXPECT_EQ(status->GetStatus(), 1);
  EXPECT_TRUE(status->GetMediaInfo() == SampleInfo());
  original.reset();
  EXPECT_EQ(status->GetPath(), u"/clips/Day1/A001.avi");

  trovan::ImporterMediaInfoReadyMessage ready(u"/clips/b.mov", SampleInfo());
  std::unique_ptr<KWB::Message> readyClone(ready.Clone());
  auto* copied = dynamic_cast<trovan::ImporterMediaInfoReadyMessage*>(readyClone.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetPath(), u"/clips/b.mov");
  EXPECT_TRUE(copied->GetMediaInfo() == SampleInfo());
  // The clones must be gone before the count below. ready is still alive then, so a message on the
  // stack must leave nothing outstanding either.
  clone.reset();
  readyClone.reset();
  // Every object went back to the allocator with the size it was taken with.
  EXPECT_EQ(KWB::Allocator::OutstandingBytes(), before);
}

TEST(ImporterMessagesTest, APostedStatusReachesTheUiThreadListenerWithItsFields) {
  // Runs whatever earlier tests left queued, so that it can't reach this test's listener.
  base::UiQueue::Get().Drain();
  struct Handler : KWB::Listener {
    void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
      // The id check is what makes the static_cast below valid; messages of other classes are
      // ignored.
      if (message.GetMessageID() != trovan::ImporterStatusMessage::ID()) return;
      const auto& status = static_cast<const trovan::ImporterStatusMessage&>(message);
      path = status.GetPath();
      code = status.GetStatus();
      info = status.GetMediaInfo();
      thread = std::this_thread::get_id();
    }
    std::u16string path;
    std::int32_t code = -1;
    qd::ctrl::MediaInfo info;
    std::thread::id thread;
  } handler;
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  KWB::StationUtils::AddListener(station, &handler);
  // The message dies with the worker's function, before the queue is drained, so posting must keep
  // a copy of its own for the listener.
  std::thread worker([&] {
    trovan::ImporterStatusMessage message(u"/clips/c.avi", 2, SampleInfo());
    KWB::StationUtils::PostMessageToUIThread(station, message, false);
  });
  worker.join();
  // Still the initial -1: posting alone doesn't call the listener.
  EXPECT_EQ(handler.code, -1);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(handler.path, u"/clips/c.avi");
  EXPECT_EQ(handler.code, 2);
  EXPECT_TRUE(handler.info == SampleInfo());
  EXPECT_EQ(handler.thread, std::this_thread::get_id());
  // handler is a local, so it must be taken off the station before it goes out of scope.
  KWB::StationUtils::RemoveListener(station, &handler);
  KWB::StationRegistry::DisposeStation(station);
}

}  // namespace
