/*
 * Tests stations, interned strings and main-thread calls by posting and then draining the UI queue
 * by hand. The recording listener notes what reaches it and can run a callback in the middle of a
 * delivery, which lets a test remove listeners or post again at that moment. Each test that posts
 * drains the queue first, so that leftovers of earlier tests do not count. Listeners live on the
 * stack, so a test disposes of its stations or removes its listeners before it ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KWBMessaging/AsyncCall.h"
#include "KWBMessaging/SetStatusTextMessage.h"
#include "KWBMessaging/Station.h"
#include "base/UiQueue.h"

namespace {

struct Received {
  KWB::ImmutableString station;
  KWB::MessageID id;
  std::u16string text;
};

class RecordingListener : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override {
    std::u16string text;
    // The id is compared before the cast, since the base class does not tell which message it is.
    // Other messages are recorded with an empty text.
    if (message.GetMessageID() == KWB::SetStatusTextMessage::ID())
      text = static_cast<const KWB::SetStatusTextMessage&>(message).GetStatusText();
    received.push_back({station, message.GetMessageID(), text});
    // Runs after the message is recorded, so the callback can go by the number received so far.
    if (onMessage) onMessage();
  }
  std::vector<Received> received;
  std::function<void()> onMessage;
};

TEST(StationTest, PostedCopiesReachTheStationsListenersWhenTheUiQueueDrains) {
  base::UiQueue::Get().Drain();
  const KWB::ImmutableString a = KWB::StationRegistry::RegisterUniqueStation();
  const KWB::ImmutableString b = KWB::StationRegistry::RegisterUniqueStation();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(a));
  EXPECT_FALSE(KWB::StationRegistry::RegisterStation(a));

  RecordingListener onA, onB, removed;
  KWB::StationUtils::AddListener(a, &onA);
  KWB::StationUtils::AddListener(a, &onA);  // once only
  KWB::StationUtils::AddListener(b, &onB);
  KWB::StationUtils::AddListener(a, &removed);

  // The message below is on the stack and does not count here; its clone is made with the class's
  // own operator new and does.
  const std::int64_t before = KWB::Allocator::OutstandingBytes();
  {
    KWB::SetStatusTextMessage message(u"Loading plug-ins");
    KWB::StationUtils::PostMessageToUIThread(a, message, false);
  }
  // The library keeps its own copy until delivery.
  EXPECT_GT(KWB::Allocator::OutstandingBytes(), before);
  // Removed after the post but before the drain: listeners are looked up at delivery, so this one
  // must receive nothing.
  KWB::StationUtils::RemoveListener(a, &removed);
  EXPECT_TRUE(onA.received.empty());

  base::UiQueue::Get().Drain();
  ASSERT_EQ(onA.received.size(), 1u);
  EXPECT_TRUE(onA.received[0].station == a);
  EXPECT_EQ(onA.received[0].id, KWB::SetStatusTextMessage::ID());
  EXPECT_EQ(onA.received[0].text, u"Loading plug-ins");
  EXPECT_TRUE(onB.received.empty());
  EXPECT_TRUE(removed.received.empty());
  // The queued closure held the last reference to the clone, so the byte count is back where it
  // was.
  EXPECT_EQ(KWB::Allocator::OutstandingBytes(), before);

  KWB::StationRegistry::DisposeStation(a);
  KWB::StationRegistry::DisposeStation(b);
  EXPECT_FALSE(KWB::StationRegistry::IsStationRegistered(a));
  // Posting to a disposed station is allowed; the message finds no listeners, so the count stays
  // at 1.
  KWB::StationUtils::PostMessageToUIThread(a, KWB::SetStatusTextMessage(u"late"), false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(onA.received.size(), 1u);
}

TEST(StationTest, AListenerRemovedByAnEarlierOneDuringDeliveryIsNotCalled) {
  base::UiQueue::Get().Drain();
  const KWB::ImmutableString station("Station.Test.Removal");
  RecordingListener first, second;
  // Both listeners are in the copied list when delivery starts, so the second is skipped by the
  // check made just before each call.
  first.onMessage = [&] { KWB::StationUtils::RemoveListener(station, &second); };
  KWB::StationUtils::AddListener(station, &first);
  KWB::StationUtils::AddListener(station, &second);
  KWB::StationUtils::PostMessageToUIThread(station, KWB::SetStatusTextMessage(u"x"), false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(first.received.size(), 1u);
  EXPECT_TRUE(second.received.empty());
  KWB::StationUtils::RemoveListener(station, &first);
}

TEST(StationTest, InternedStringsCompareByText) {
  // The two texts are built in separate buffers, so equality shows that both were interned to one
  // stored string.
  EXPECT_TRUE(KWB::ImmutableString("QV.Station") == KWB::ImmutableString(std::string("QV.") + "Station"));
  EXPECT_FALSE(KWB::ImmutableString("a") == KWB::ImmutableString("b"));
  EXPECT_TRUE(KWB::ImmutableString().empty());
  EXPECT_EQ(KWB::ImmutableString("abc").size(), 3u);
}

}  // namespace

namespace {

TEST(StationTest, APostWithTheDropFlagIsDroppedWhileItsTwinIsStillQueued) {
  base::UiQueue::Get().Drain();
  const KWB::ImmutableString a = KWB::StationRegistry::RegisterUniqueStation();
  const KWB::ImmutableString b = KWB::StationRegistry::RegisterUniqueStation();
  RecordingListener onA, onB;
  KWB::StationUtils::AddListener(a, &onA);
  KWB::StationUtils::AddListener(b, &onB);
  const KWB::SetStatusTextMessage first(u"first");
  const KWB::SetStatusTextMessage second(u"second");

  KWB::StationUtils::PostMessageToUIThread(a, first, true);
  KWB::StationUtils::PostMessageToUIThread(a, second, true);   // same station and id: dropped
  KWB::StationUtils::PostMessageToUIThread(b, second, true);   // another station: kept
  KWB::StationUtils::PostMessageToUIThread(a, second, false);  // without the flag: kept
  base::UiQueue::Get().Drain();
  // Three posts went to this station and one was dropped, which leaves "first" from the flagged
  // post and "second" from the unflagged one.
  ASSERT_EQ(onA.received.size(), 2u);
  EXPECT_EQ(onA.received[0].text, u"first");
  EXPECT_EQ(onA.received[1].text, u"second");
  ASSERT_EQ(onB.received.size(), 1u);

  // Once delivered, the next post goes through again; one a listener makes
  // while the message is delivered is queued for the next drain.
  onA.received.clear();
  // Posts again on the first message alone; without the size check each delivery would queue
  // another.
  onA.onMessage = [&] {
    if (onA.received.size() == 1) KWB::StationUtils::PostMessageToUIThread(a, second, true);
  };
  KWB::StationUtils::PostMessageToUIThread(a, first, true);
  base::UiQueue::Get().Drain();
  // The second drain delivers what the handler posted during the first.
  base::UiQueue::Get().Drain();
  ASSERT_EQ(onA.received.size(), 2u);
  EXPECT_EQ(onA.received[1].text, u"second");
  KWB::StationRegistry::DisposeStation(a);
  KWB::StationRegistry::DisposeStation(b);
}

TEST(StationTest, AsyncCallsRunOnTheUiThreadInOrderAndAFailingOneStaysThere) {
  base::UiQueue::Get().Drain();
  std::vector<int> ran;
  // The thread is joined before anything is checked, so all three calls are queued, in order, and
  // `ran` is not touched by two threads at once.
  std::thread([&] {
    KWB::AsyncCallFromMainThread([&] { ran.push_back(1); });
    KWB::AsyncCallFromMainThread([] { throw std::runtime_error("gone"); });
    KWB::AsyncCallFromMainThread([&] { ran.push_back(2); });
  }).join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the UI thread drains";
  EXPECT_NO_THROW(base::UiQueue::Get().Drain());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
