#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/testkit/ClipMediaTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// The project cache's worker saves a clip's metadata into its recording while
// the UI edits it: the clip's lock keeps its XMP, temporal document and file
// object whole (the ThreadSanitizer build checks the rest).
TEST(ClipConcurrency, EditsDuringAWorkerSave) {
  if (!writertest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo fresh;
  const CClipInfoPtr clip = MakeClip(&host);
  clip->InitializeXMP(nullptr, "");
  const std::string path = Record(2, "concurrent", clip->GetXMPPacketForSave());
  ASSERT_FALSE(path.empty());
  LinkRecording(*clip, path, 2);
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0}, failures{0};
  std::thread worker([&] {
    while (!stop) {
      const std::string packet = clip->GetXMPPacketForSave();
      if (packet.empty() || clip->SaveMetadata(true) != 0) ++failures;
      ++saves;
    }
  });
  for (int i = 0; i < 40; ++i) {
    clip->SetScene(u"S" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    clip->CommitChanges(false);
    clip->AddUserDefect(i * kPalFrame, u"note \u00e9");
    clip->SetVideoInPoint((i % 10) * kPalFrame);
    clip->SetShotName(u"Shot", true);
    std::string copy;
    clip->SerializeXMP(copy);
  }
  while (saves < 3) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(clip->SaveMetadata(true), 0);
  // The file holds the last state whole.
  const CClipInfoPtr loaded = MakeClip(&host);
  LinkRecording(*loaded, path, 2);
  loaded->InitializeXMP(nullptr, "");
  ASSERT_EQ(loaded->ReadPropertiesFromXMP(0, true, false), 0);
  EXPECT_EQ(loaded->GetScene(), clip->GetScene());
  EXPECT_EQ(loaded->UserDefects().Count(), 40);
}

}  // namespace
