/*
 * Drives a render queue by hand and checks who hears the outcome of a request: its client, or
 * listeners on the station named in its setup. Requests are added with a live client, an expired
 * one or none, then one is cancelled and the executors are run. Answers for the station are posted
 * as messages, so they reach the log only after the UI thread flush.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KWBMessaging/Station.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameMessages.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/tests/RenderQueueFixture.h"

namespace {

using framesmith_test::HandExecutors;
using framesmith_test::MakeRequest;
using framesmith_test::RecordingClient;
using framesmith_test::SmallFrame;
using QV::RenderFrameRequest;

// Notes what reaches the station, as "C<id>:<frame?>", "X<id>", "F<id>:<code>".
class StationLog : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (auto* done = dynamic_cast<const QV::RenderFrameCompletionMessage*>(&message)) {
      seen.push_back("C" + std::to_string(done->requestId) + ":" + (done->frame ? "frame" : "none"));
    } else if (auto* cancelled = dynamic_cast<const QV::RenderFrameCancelledMessage*>(&message)) {
      seen.push_back("X" + std::to_string(cancelled->requestId));
    } else if (auto* failed = dynamic_cast<const QV::RenderFrameErrorMessage*>(&message)) {
      seen.push_back("F" + std::to_string(failed->requestId) + ":" + std::to_string(failed->errorCode));
    }
  }
  std::vector<std::string> seen;
};

TEST(RenderFrameMessages, TheStationHearsWhatNoLiveClientDoes) {
  base::ManualClock clock;
  base::ScopedClock scoped{clock};
  HandExecutors exec;
  auto queue = QV::RenderFrameQueue::Create(exec.Get(), [](RenderFrameRequest& request) {
    if (request.requestId() == 4) throw QV::RenderRequestException(-77);
    return SmallFrame();
  });
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  StationLog log;
  KWB::StationUtils::AddListener(station, &log);

  auto live = std::make_shared<RecordingClient>();
  auto add = [&](std::int32_t id, const std::shared_ptr<RecordingClient>& client) {
    RenderFrameRequest request = MakeRequest(id, 910, client);
    request.setup().stationId = station;
    queue->AddRenderRequest(request);
  };
  {
    // The queue sees only an expired client here, because this scope drops the last strong
    // reference before any executor runs.
    auto gone = std::make_shared<RecordingClient>();
    add(2, gone);
  }
  add(3, live);
  add(4, nullptr);
  add(5, nullptr);
  // Request 5 is still incoming, so it is answered at once; that is why X5 precedes the answers
  // produced by RunAll.
  queue->CancelOne(5);
  exec.RunAll();
  KWB::StationUtils::FlushPostedMessagesOnUIThread();
  // Request 3 is absent because its client took the answer. The code thrown for request 4 arrives
  // unchanged.
  EXPECT_EQ(log.seen, (std::vector<std::string>{"X5", "C2:frame", "F4:-77"}));
  ASSERT_EQ(live->Events().size(), 1u) << "a live client alone hears of its request";
  EXPECT_EQ(live->Events()[0].kind, 'C');

  KWB::StationUtils::RemoveListener(station, &log);
  KWB::StationRegistry::DisposeStation(station);
  queue->Shutdown();
}

}  // namespace
