/*
 * Checks the static provider registry: which providers it offers for a path and in what order, how
 * it answers list and default-content requests, and which built-in providers it sets up. Fake
 * providers with fixed scores are registered, each holding one row keyed by its own id, so the
 * content of an answer reveals who produced it. Requests are answered by messages to an inbox,
 * which the tests read by position after waiting for the expected number. The exact counts depend
 * on a registry that no other test has filled.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "browsefeed/AsyncProviderWrapper.h"
#include "browsefeed/ProviderHost.h"

using namespace qbftest;

namespace {

// Each case runs in a process of its own, so each starts with an empty
// registry.
std::vector<FakeProvider*> Register(const std::vector<std::pair<std::string, int>>& providers) {
  // The wrapper takes over the provider, so the returned pointers are only for access and must not
  // be deleted.
  std::vector<FakeProvider*> made;
  for (const auto& [id, score] : providers) {
    auto* provider = new FakeProvider;
    provider->id = id;
    provider->score = score;
    provider->content = {{id, {{"Name", id}}}};
    made.push_back(provider);
    QBF::ProviderHost::RegisterProvider(std::make_unique<QBF::AsyncProviderWrapper>(provider));
  }
  return made;
}

std::vector<std::string> Ids(const std::vector<QBF::ProviderWrapper*>& providers) {
  std::vector<std::string> ids;
  for (auto* p : providers) ids.push_back(p->GetIdentification());
  return ids;
}

TEST(ProviderHost, OrdersByScoreThenRegistration) {
  // cardA and cardB tie at 100 and keep their order of registration, followed by 40 and 30. The
  // provider with score 0 is left out of the list for the path but still counts among the five
  // registered.
  Register({{"folder", 30}, {"never", 0}, {"cardA", 100}, {"mixed", 40}, {"cardB", 100}});
  EXPECT_EQ(Ids(QBF::ProviderHost::GetProviderList("/card")),
            (std::vector<std::string>{"cardA", "cardB", "mixed", "folder"}));
  EXPECT_TRUE(QBF::ProviderHost::GetProviderList("").empty());
  EXPECT_TRUE(QBF::ProviderHost::HasProvider("/card"));
  EXPECT_FALSE(QBF::ProviderHost::HasProvider(""));
  EXPECT_EQ(QBF::ProviderHost::GetAllProviders().size(), 5u);
  // A null provider is ignored rather than stored, so the count stays at five.
  QBF::ProviderHost::RegisterProvider(nullptr);
  EXPECT_EQ(QBF::ProviderHost::GetAllProviders().size(), 5u);
}

TEST(ProviderHost, ProviderListRequest) {
  Register({{"folder", 30}, {"card", 100}});
  Inbox inbox;
  auto found = QBF::ProviderHost::RequestProviderList("/card", inbox.Station());
  // Waiting before the next request is sent fixes the inbox positions: 0 is the found list, 1 the
  // empty one, 2 the aborted one.
  ASSERT_TRUE(inbox.WaitFor(1));
  auto none = QBF::ProviderHost::RequestProviderList("", inbox.Station());
  ASSERT_TRUE(inbox.WaitFor(2));
  {
    // While the queue is paused no worker can take the request, so the abort is certain to come
    // first. The end of the block lets the queue run again, and only then can the third answer
    // arrive.
    PausedQueue paused;
    auto aborted = QBF::ProviderHost::RequestProviderList("/card", inbox.Station());
    static_cast<QBF::ProviderRequest*>(aborted.Get())->Abort();
  }
  ASSERT_TRUE(inbox.WaitFor(3));
  const auto* first = inbox.As<QBF::GetProviderListMessage>(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->result, QBF::kResultOK);
  EXPECT_EQ(first->path, "/card");
  EXPECT_EQ(Ids(first->providers), (std::vector<std::string>{"card", "folder"}));
  ASSERT_NE(inbox.As<QBF::GetProviderListMessage>(1), nullptr);
  EXPECT_EQ(inbox.As<QBF::GetProviderListMessage>(1)->result, QBF::kResultNothing);
  ASSERT_NE(inbox.As<QBF::GetProviderListMessage>(2), nullptr);
  // An aborted request still sends its message, so whoever waits for it is not left hanging; only
  // the list in it is empty.
  EXPECT_EQ(inbox.As<QBF::GetProviderListMessage>(2)->result, QBF::kResultAborted);
  EXPECT_TRUE(inbox.As<QBF::GetProviderListMessage>(2)->providers.empty());
}

// Which provider fills the default content, for the wanted identification.
TEST(ProviderHost, DefaultContentChoosesTheProvider) {
  // "other" is registered but scores 0, which separates a known provider that cannot show the path
  // from an id that nobody has. Both cases fall back to the best one, "card".
  Register({{"folder", 30}, {"card", 100}, {"other", 0}});
  struct Case {
    std::string path;
    std::string wanted;
    std::string chosen;  // "" when no provider answers
    std::int32_t result;
  } cases[] = {
      {"/card", QBF::ProviderHost::sBestProvider, "card", QBF::kResultOK},
      {"/card", "folder", "folder", QBF::kResultOK},
      {"/card", "other", "card", QBF::kResultOK},  // cannot show the path: the best instead
      {"/card", "unknown", "card", QBF::kResultOK},
      {"", QBF::ProviderHost::sBestProvider, "", QBF::kResultNothing},
  };
  Inbox inbox;
  std::vector<KWB::InterfaceRef<KWB::IThreadedQueueRequest>> requests;
  for (const Case& c : cases) {
    requests.push_back(QBF::ProviderHost::RequestDefaultProviderContent(
        std::make_shared<QBF::DefaultContentRequestData>(c.path, c.wanted), inbox.Station()));
    // The number of requests so far equals the number of answers due, so each round waits for its
    // own answer and answer i belongs to case i.
    ASSERT_TRUE(inbox.WaitFor(requests.size()));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].wanted);
    const auto* answer = inbox.As<QBF::GetDefaultContentMessage>(i);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result, cases[i].result);
    ASSERT_NE(answer->data, nullptr);
    // The data keeps the id that was asked for, even after a fallback. With "other" wanted it
    // still says "other", and only the row key "card" tells who answered.
    EXPECT_EQ(answer->data->GetProviderID(), cases[i].wanted);
    if (cases[i].chosen.empty()) {
      EXPECT_TRUE(answer->content.empty());
      EXPECT_TRUE(answer->fields.empty());
    } else {
      EXPECT_EQ(answer->content.count(cases[i].chosen), 1u);
      EXPECT_EQ(answer->fields, (std::set<std::string>{"Name", "Path"}));
    }
  }
}

TEST(ProviderHost, InitializeRegistersTheProvidersOnce) {
  // Nothing is registered before Initialize, so this check has to come first.
  EXPECT_FALSE(QBF::ProviderHost::HasProvider("volumes:"));
  QBF::ProviderHost::Initialize();
  // Taken after the first Initialize, as the mark against which the later calls are measured.
  const std::size_t registered = QBF::ProviderHost::GetAllProviders().size();
  // Registration order breaks ties of equal scores.
  const std::string prefix = "com.vostrel.Corvane.";
  EXPECT_EQ(
      Ids(QBF::ProviderHost::GetAllProviders()),
      (std::vector<std::string>{prefix + "WinProviderDirectory", prefix + "WinProviderVolume",
                                prefix + "ProviderP2", prefix + "ProviderXDCAMEX", prefix + "ProviderSonyHDV",
                                prefix + "ProviderAVCHD", prefix + "ProviderKVProject"}));
  EXPECT_TRUE(QBF::ProviderHost::HasProvider("volumes:"));
  QBF::ProviderHost::Initialize();
  QBF::ProviderHost::Shutdown();
  // The second Initialize adds no duplicates, and Shutdown leaves the registered providers in
  // place.
  EXPECT_EQ(QBF::ProviderHost::GetAllProviders().size(), registered);
  // "volumes:" is the volume list's alone.
  EXPECT_EQ(Ids(QBF::ProviderHost::GetProviderList("volumes:")),
            (std::vector<std::string>{"com.vostrel.Corvane.WinProviderVolume"}));
}

}  // namespace
