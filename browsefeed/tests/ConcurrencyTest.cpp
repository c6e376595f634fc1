// Providers are called from several workers at once while the UI thread
// aborts requests at random; run under ThreadSanitizer this shows that they
// keep no shared state and that the abort word is the only thing shared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <thread>

#include "TestSupport.h"
#include "browsefeed/AsyncProviderWrapper.h"
#include "browsefeed/ProviderHost.h"
#include "browsefeed/ProviderRegistration.h"
#include "testing/TempFiles.h"

using namespace qbftest;

namespace {

TEST(Concurrency, WorkersListWhileTheUiThreadAborts) {
  const std::string root = kelvra::testkit::TempPath("busy");
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < 40; ++i) {
    ::mkdir((root + "/folder" + std::to_string(i)).c_str(), 0755);
    ASSERT_TRUE(kelvra::testkit::WriteFile(root + "/file" + std::to_string(i), "x"));
  }
  QBF::ProviderHost::Initialize();
  const auto& providers = QBF::ProviderHost::GetAllProviders();
  const std::vector<std::string> paths{root, root + "/folder3", "volumes:", "/"};

  constexpr int kWorkers = 8;
  constexpr int kRounds = 60;
  std::vector<std::vector<KWB::InterfaceRef<PolledRequest>>> requests(kWorkers);
  for (auto& mine : requests)
    for (int r = 0; r < kRounds; ++r) mine.emplace_back(new PolledRequest);

  std::atomic<int> answered{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string& path = paths[static_cast<std::size_t>(r + w) % paths.size()];
        for (QBF::ProviderWrapper* provider : providers) {
          if (provider->CanProvideFor(path) == 0) continue;
          const auto fields = provider->GetFieldList();
          const QBF::ProviderContent content = provider->GetContent(path, fields, requests[w][r].Get());
          (void)content;
          QBF::DisposePicture(provider->GetThumbnail(path, "file1", 16, 16, requests[w][r].Get()));
          ++answered;
        }
      }
    });
  }
  // The UI thread: asynchronous requests through the wrappers, and aborts
  // of the workers' requests, at random.
  std::mt19937 random(73);
  Inbox inbox;
  std::vector<KWB::InterfaceRef<KWB::IThreadedQueueRequest>> async;
  for (int i = 0; i < 200; ++i) {
    requests[random() % kWorkers][random() % kRounds]->Abort();
    QBF::ProviderWrapper* provider = providers[random() % providers.size()];
    async.push_back(
        provider->RequestContent(paths[random() % paths.size()], {"Name", "Path"}, inbox.Station()));
    if (random() % 2) static_cast<QBF::ProviderRequest*>(async.back().Get())->Abort();
    base::UiQueue::Get().Drain();
  }
  for (std::thread& t : workers) t.join();
  EXPECT_TRUE(inbox.WaitFor(async.size()));
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(QBF::LivePictureCount(), 0);
}

}  // namespace
