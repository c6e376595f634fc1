/*
 * Sends content and thumbnail requests through the asynchronous wrapper around a fake provider and
 * checks the messages that come back. Work is done on a worker and the answers collect in an
 * inbox, so a test waits for a number of messages before it reads them. Two helpers pin down the
 * timing: a paused queue holds requests back before pickup, and a gate stops the provider in the
 * middle of its work. The remaining checks concern lifetime, namely who frees a picture and how
 * long a provider outlives its wrapper.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "browsefeed/AsyncProviderWrapper.h"

using namespace qbftest;

namespace {

QBF::ProviderContent OneRow() { return {{"clip", {{"Name", "clip"}}}}; }

TEST(ProviderRequest, ContentAnswerCarriesWhatWasAsked) {
  auto* provider = new FakeProvider;
  provider->content = OneRow();
  // The wrapper owns the provider from here on, so the raw pointer is never deleted by the test.
  QBF::AsyncProviderWrapper wrapper(provider);
  Inbox inbox;
  const std::set<std::string> fields{"Name", "Path", "unknown"};
  auto request = wrapper.RequestContent("/media/card", fields, inbox.Station());
  ASSERT_TRUE(inbox.WaitFor(1));
  const auto* answer = inbox.As<QBF::GetContentMessage>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->result, QBF::kResultOK);
  EXPECT_EQ(answer->container, "/media/card");
  // The set is returned exactly as asked, including "unknown", for which the row has no value.
  EXPECT_EQ(answer->fields, fields);
  EXPECT_EQ(answer->content, OneRow());
}

// Aborted before the worker takes it: the provider is never asked. Several
// aborts act as one.
TEST(ProviderRequest, AbortBeforePickupNeverCallsTheProvider) {
  // Atomic because the worker may count while the test reads, and declared before the wrapper so
  // that it outlives the provider pointing to it.
  std::atomic<int> calls{0};
  auto* provider = new FakeProvider;
  provider->calls = &calls;
  provider->content = OneRow();
  QBF::AsyncProviderWrapper wrapper(provider);
  Inbox inbox;
  {
    PausedQueue paused;
    auto content = wrapper.RequestContent("/x", {"Name"}, inbox.Station());
    auto thumbnail = wrapper.RequestThumbnail("/x", "clip", 16, 16, inbox.Station());
    // The handles have the type of the general queue interface, which is why each is cast before
    // Abort can be called.
    for (auto* request : {content.Get(), thumbnail.Get()}) {
      static_cast<QBF::ProviderRequest*>(request)->Abort();
      static_cast<QBF::ProviderRequest*>(request)->Abort();
    }
  }
  // Aborted requests are answered too, in the order they were sent: content at 0, thumbnail at 1.
  ASSERT_TRUE(inbox.WaitFor(2));
  EXPECT_EQ(calls.load(), 0);
  ASSERT_NE(inbox.As<QBF::GetContentMessage>(0), nullptr);
  EXPECT_EQ(inbox.As<QBF::GetContentMessage>(0)->result, QBF::kResultAborted);
  EXPECT_TRUE(inbox.As<QBF::GetContentMessage>(0)->content.empty());
  ASSERT_NE(inbox.As<QBF::GetThumbnailMessage>(1), nullptr);
  EXPECT_EQ(inbox.As<QBF::GetThumbnailMessage>(1)->result, QBF::kResultAborted);
}

// Aborted while the provider works: its finished work is dropped, and a
// thumbnail it made is freed, never delivered.
TEST(ProviderRequest, AbortDuringTheRunDropsTheAnswer) {
  for (bool thumbnail : {false, true}) {
    SCOPED_TRACE(thumbnail ? "thumbnail" : "content");
    // A fresh gate for each round, since the previous one has been opened and would no longer hold
    // the provider.
    Gate gate;
    auto* provider = new FakeProvider;
    provider->gate = &gate;
    provider->content = OneRow();
    QBF::AsyncProviderWrapper wrapper(provider);
    Inbox inbox;
    auto request = thumbnail ? wrapper.RequestThumbnail("/x", "clip", 64, 64, inbox.Station())
                             : wrapper.RequestContent("/x", {"Name"}, inbox.Station());
    // Returns once the worker is inside the provider. Aborting sooner could hit the request before
    // pickup, and the gate must open only after the abort, or the work might finish as a normal
    // answer.
    gate.WaitForArrival();
    static_cast<QBF::ProviderRequest*>(request.Get())->Abort();
    gate.Open();
    ASSERT_TRUE(inbox.WaitFor(1));
    if (thumbnail) {
      const auto* answer = inbox.As<QBF::GetThumbnailMessage>(0);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->result, QBF::kResultAborted);
      EXPECT_EQ(answer->PeekThumbnail(), nullptr);
    } else {
      const auto* answer = inbox.As<QBF::GetContentMessage>(0);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->result, QBF::kResultAborted);
      EXPECT_TRUE(answer->content.empty());
    }
    // The provider had finished its thumbnail when the gate opened, so a count of 0 shows that the
    // dropped picture was freed.
    EXPECT_EQ(QBF::LivePictureCount(), 0);
  }
}

TEST(ProviderRequest, ThumbnailAnswers) {
  auto* provider = new FakeProvider;
  QBF::AsyncProviderWrapper wrapper(provider);
  Inbox inbox;
  auto made = wrapper.RequestThumbnail("/x", "clip", 32, 24, inbox.Station());
  ASSERT_TRUE(inbox.WaitFor(1));
  // Changed only after the first answer has arrived, so the first request still makes its picture
  // and the second gets none.
  provider->makeThumbnail = false;
  auto none = wrapper.RequestThumbnail("/x", "other", 32, 24, inbox.Station());
  ASSERT_TRUE(inbox.WaitFor(2));

  const auto* first = inbox.As<QBF::GetThumbnailMessage>(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->result, QBF::kResultOK);
  EXPECT_EQ(first->itemKey, "clip");
  // Taking the picture moves ownership out of the message, so the test has to dispose of it and a
  // second take gives null.
  QBF::Picture* picture = first->TakeThumbnail();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 32);
  EXPECT_EQ(picture->height, 24);
  EXPECT_EQ(first->TakeThumbnail(), nullptr) << "a picture is taken once";
  QBF::DisposePicture(picture);

  const auto* second = inbox.As<QBF::GetThumbnailMessage>(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->result, QBF::kResultNothing);
  EXPECT_EQ(second->PeekThumbnail(), nullptr);
  EXPECT_EQ(QBF::LivePictureCount(), 0);
}

// The panel closed before the answer came: nobody takes the picture, and the
// last copy of the message frees it.
TEST(ProviderRequest, ThumbnailNobodyTakesIsFreed) {
  QBF::AsyncProviderWrapper wrapper(new FakeProvider);
  {
    Inbox inbox;
    auto request = wrapper.RequestThumbnail("/x", "clip", 16, 16, inbox.Station());
    ASSERT_TRUE(inbox.WaitFor(1));
    // The message in the inbox still holds the picture. Leaving the block destroys the inbox and
    // the request, after which nothing should keep it alive.
    EXPECT_EQ(QBF::LivePictureCount(), 1);
  }
  const KWB::ImmutableString nobody = KWB::StationRegistry::RegisterUniqueStation();
  auto request = wrapper.RequestThumbnail("/x", "clip", 16, 16, nobody);
  // No inbox can report this answer, so the test drains the UI queue itself. It stops as soon as
  // no picture is alive, or after 200 waits of 50 ms, about ten seconds.
  for (int i = 0; i < 200 && QBF::LivePictureCount() != 0; ++i)
    base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(50));
  EXPECT_EQ(QBF::LivePictureCount(), 0);
}

TEST(ProviderRequest, DroppedWrapperKeepsItsProviderUntilTheRequestEnds) {
  Gate gate;
  std::atomic<bool> destroyed{false};
  auto* provider = new FakeProvider;
  provider->gate = &gate;
  provider->destroyed = &destroyed;
  Inbox inbox;
  auto wrapper = std::make_unique<QBF::AsyncProviderWrapper>(provider);
  auto request = wrapper->RequestContent("/x", {"Name"}, inbox.Station());
  gate.WaitForArrival();
  // The provider is still working at this point. The running request has to share ownership of it,
  // or the worker would go on in a destroyed object.
  wrapper.reset();
  EXPECT_FALSE(destroyed.load());
  gate.Open();
  ASSERT_TRUE(inbox.WaitFor(1));
  // The test's own handle has to go as well, because a request that is still held may keep the
  // provider alive.
  request.Reset();
  // Destruction may follow the answer with a slight delay, so it is polled for up to 200 waits of
  // 5 ms, about one second.
  for (int i = 0; i < 200 && !destroyed.load(); ++i)
    base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(5));
  EXPECT_TRUE(destroyed.load());
}

TEST(ProviderRequest, AnswersTheRequestInterfaces) {
  QBF::AsyncProviderWrapper wrapper(new FakeProvider);
  Inbox inbox;
  // Keeps the request waiting in the queue while its interfaces are checked.
  PausedQueue paused;
  auto request = wrapper.RequestContent("/x", {}, inbox.Station());
  void* object = nullptr;
  EXPECT_EQ(request->QueryInterface(KWB::kIID_IThreadedQueueRequest, &object), 0);
  EXPECT_EQ(object, request.Get());
  // By the COM rules a successful QueryInterface adds a reference, which is given back here. The
  // failed query further down sets the pointer to null and adds none, so no Release follows it.
  request->Release();
  EXPECT_EQ(request->QueryInterface(KWB::kIID_KWBUnknown, &object), 0);
  request->Release();
  EXPECT_EQ(request->QueryInterface(com::GUID{}, &object), KWB::kResult_NoInterface);
  EXPECT_EQ(object, nullptr);
  // Started once: a second start is refused.
  EXPECT_FALSE(static_cast<QBF::ProviderRequest*>(request.Get())->Start());
}

}  // namespace
