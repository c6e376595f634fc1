/*
 * Puts the receiving side under load from four sending threads and checks that each message is
 * handled exactly once. Senders write signed texts to the main object's address through streams of
 * their own, while the test thread waits on the socket and pumps. The handler counts message
 * bodies in a map that is compared with the expected total at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/InterAppStream.h"
#include "messaging/transport/PrivateData.h"

using messaging_test::Unique;
using ZqObjects::InterAppStream;
using ZqObjects::SoString;
using ZqObjects::Tellwyn;

namespace {

// The map is borrowed and has no lock. The test reads it between pumps, so handle must run on the
// pumping thread.
class Counter : public Tellwyn::MsgHandler {
 public:
  explicit Counter(std::map<std::string, int>& seen) : seen_(seen) {}
  std::int32_t handle(int, Tellwyn::Message& m, SoString&) override {
    ++seen_[m.body.str()];
    return 0;
  }

 private:
  std::map<std::string, int>& seen_;
};

}  // namespace

// Four senders, the messaging thread draining the socket and the pump
// dispatching at once: every one of 10,000 signed messages arrives once.
TEST(MessagingConcurrency, NothingLostOrDoubled) {
  constexpr int kSenders = 4;
  constexpr int kEach = 2500;
  const std::string own = Unique("busy-5.0");
  ASSERT_TRUE(Tellwyn::init(own, false));
  std::map<std::string, int> seen;
  auto* main = new Tellwyn(own, new Counter(seen), true, nullptr);
  const std::string target = main->getSpecifier().str();

  std::atomic<int> refusedSends{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      InterAppStream out(Unique("sender" + std::to_string(s)));
      for (int i = 0; i < kEach; ++i) {
        Tellwyn::Message m;
        m.target = SoString(target);
        m.sender = out.name();
        // Each sender has its own range, starting at 1: sender 1 uses 2501 to 5000.
        m.serialNumber = static_cast<std::uint32_t>(s * kEach + i + 1);
        m.body = SoString(std::to_string(s) + ":" + std::to_string(i));
        SoString text;
        ASSERT_TRUE(m.writeTo(text));
        // A full queue refuses at once; the sender tries again.
        while (!out.Send(target, text.view())) {
          ++refusedSends;
          std::this_thread::yield();
        }
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (seen.size() < static_cast<std::size_t>(kSenders * kEach) &&
         std::chrono::steady_clock::now() < deadline) {
    main->data().stream()->WaitForMessage(5);
    Tellwyn::pump(3, nullptr);
  }
  for (auto& t : senders) t.join();
  // The loop above stops once every body is seen, so a second copy could still be queued; these
  // pumps let it reach the count.
  for (int i = 0; i < 20; ++i) Tellwyn::pump(3, nullptr);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kEach));
  int doubled = 0;
  for (const auto& [body, count] : seen) doubled += count != 1;
  EXPECT_EQ(doubled, 0);
  std::printf("refused sends retried: %d\n", refusedSends.load());
  delete main;
  Tellwyn::shutdown();
}
