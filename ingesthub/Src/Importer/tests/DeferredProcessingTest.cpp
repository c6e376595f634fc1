// A plug-in's lengthy work on an opened file (indexing) run on the deferred
// queue, by hand on the manual executor: the processing copy, the messages
// to the user, the pause and shut-down gates, the refresh of the playing
// importer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterDeferredProcessing.h"
#include "Importer/ImporterStreamRecords.h"
#include "Importer/IndexingMessages.h"
#include "ImporterObjectFakes.h"
#include "KWBMessaging/Station.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"

namespace {

namespace Deferred = QV::ImporterDeferredProcessing;
using ingesthub_test::FakeModule;

constexpr std::int32_t kGetInfo = 37, kDeferred = 48;
constexpr std::int32_t kAborted = static_cast<std::int32_t>(0xA00F0007u);

// What reached a station, in order: the message's kind, path and value.
struct Heard {
  std::string kind;
  std::u16string path;
  double value = 0;
  bool operator==(const Heard&) const = default;
};

class Recorder : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    const KWB::MessageID id = message.GetMessageID();
    if (id == QV::IndexingStarted::ID())
      heard.push_back({"started", static_cast<const QV::IndexingStarted&>(message).path, 0});
    else if (id == QV::IndexingProgress::ID())
      heard.push_back({"progress", static_cast<const QV::IndexingProgress&>(message).path,
                       static_cast<const QV::IndexingProgress&>(message).progress});
    else if (id == QV::IndexingFailed::ID())
      heard.push_back({"failed", static_cast<const QV::IndexingFailed&>(message).path,
                       static_cast<double>(static_cast<const QV::IndexingFailed&>(message).result)});
    else if (id == QV::IndexingFinished::ID())
      heard.push_back({"finished", static_cast<const QV::IndexingFinished&>(message).path, 0});
    else if (id == QV::ImporterIndexingComplete::ID())
      heard.push_back({"complete", {}, 0});
  }
  std::vector<Heard> heard;
};

// One call of the plug-in's deferred selector: what it writes back.
struct Step {
  std::int32_t result = 0;
  float progress = -1.0f;
  bool more = false;
  bool refresh = false;
};

class DeferredProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    Deferred::ResetForTesting();
    Deferred::Startup();
    path = kelvra::testkit::TempPath("deferred-" + std::to_string(serial++) + ".kvr");
    std::ofstream(path) << "clip";
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    module->handler = [this](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector == kGetInfo) {
        const QV::FileInformation info = ingesthub_test::MovieInfo();
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      if (selector != kDeferred) return 0;
      auto* record = reinterpret_cast<ImporterDeferredRecord*>(p2);
      const std::size_t call = calls++;
      if (onCall) onCall(call);
      const Step step = call < steps.size() ? steps[call] : Step{};
      EXPECT_EQ(record->progress, -1.0f);
      EXPECT_EQ(record->moreToDo, 0);
      record->progress = step.progress;
      record->moreToDo = step.more ? 1 : 0;
      if (step.refresh) record->refreshMedia = 1;
      return step.result;
    };
    wide = std::u16string(path.begin(), path.end());
    ASSERT_GE(ingesthub_test::OpenFileImporter(module, wide, &object, &importer), 0);
    KWB::StationUtils::AddListener(QV::kStation_ConformedAudio, &recorder);
    KWB::StationUtils::AddListener(QV::kStation_ImporterProcessNotification, &recorder);
  }
  void TearDown() override {
    KWB::StationUtils::RemoveListener(QV::kStation_ConformedAudio, &recorder);
    KWB::StationUtils::RemoveListener(QV::kStation_ImporterProcessNotification, &recorder);
    base::UiQueue::Get().Drain();
    Deferred::ResetForTesting();
  }

  // The playing importer's first request: its processing copy.
  QV::Importer* MakeCopy() {
    importer->RequestDeferredProcessing(0, 0);
    copy = importer->GetProcessingCopy();
    void* base = nullptr;
    if (!copy || copy->QueryInterface(QV::kImporterImplementationID, &base) != 0) return nullptr;
    copy->Release();
    return static_cast<QV::Importer*>(base);
  }

  static inline int serial = 0;
  base::ScopedManualExecutor executor;
  std::string path;
  std::u16string wide;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  KWB::InterfaceRef<KWB::KWBUnknown> copy;
  std::vector<Step> steps;
  std::function<void(std::size_t)> onCall;
  std::atomic<std::size_t> calls{0};
  Recorder recorder;
};

TEST_F(DeferredProcessing, TheFirstRequestMakesACopyAndLaterOnesRunOnIt) {
  steps = {{0, 0.5f, true, false}, {0, 1.0f, false, false}, {0, 0.5f, true, false}, {0, 1.0f, false, false}};
  QV::Importer* work = MakeCopy();
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(work->IsProcessingCopy());
  EXPECT_FALSE(importer->IsProcessingCopy());
  EXPECT_EQ(executor.Pending(), 0u);
  EXPECT_EQ(calls, 0u);

  // The playing importer's second request and the copy's own both run on
  // the copy.
  importer->RequestDeferredProcessing(0, 0);
  void* face = nullptr;
  ASSERT_EQ(copy->QueryInterface(QV::kIID_IDeferredProcessing, &face), 0);
  static_cast<QV::IDeferredProcessing*>(face)->RequestDeferredProcessing(0, 0);
  static_cast<QV::IDeferredProcessing*>(face)->Release();
  executor.RunAll();
  EXPECT_EQ(calls, 4u);  // two jobs of two calls
  base::UiQueue::Get().Drain();
  const std::vector<Heard> job = {
      {"started", wide, 0}, {"progress", wide, 0.5}, {"progress", wide, 1.0}, {"finished", wide, 0}};
  std::vector<Heard> both = job;
  both.insert(both.end(), job.begin(), job.end());
  EXPECT_EQ(recorder.heard, both);
  EXPECT_EQ(importer->GetProcessingCopy().Get(), copy.Get());
}

TEST_F(DeferredProcessing, WhatThePluginAnswersDecidesTheMessagesAndTheRefresh) {
  constexpr std::int32_t kFailure = 1;  // the plug-in's own result
  const std::int32_t failed = QV::Importer::ImporterErrorToKWBResult(kFailure);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int32_t result;
    std::vector<Heard> heard;  // the path is filled in
  } cases[] = {
      {"silent progress, three calls",
       {{0, -1.0f, true, false}, {0, -1.0f, true, false}, {0, -1.0f, false, false}},
       0,
       {{"started", {}, 0}, {"finished", {}, 0}}},
      {"a refresh asked on the last call",
       {{0, 0.0f, true, false}, {0, -1.0f, false, true}},
       0,
       {{"started", {}, 0}, {"progress", {}, 0.0}, {"finished", {}, 0}, {"complete", {}, 0}}},
      {"a refresh asked before a failure",
       {{0, -1.0f, true, true}, {kFailure, -1.0f, true, false}},
       failed,
       {{"started", {}, 0}, {"failed", {}, static_cast<double>(failed)}, {"finished", {}, 0}}},
  };
  QV::Importer* work = MakeCopy();
  ASSERT_NE(work, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps = c.steps;
    calls = 0;
    recorder.heard.clear();
    EXPECT_EQ(work->ProcessDeferred(0), c.result);
    EXPECT_EQ(calls, c.steps.size());
    // The refresh reaches the playing importer, which then tells it.
    base::UiQueue::Get().Drain();
    base::UiQueue::Get().Drain();
    std::vector<Heard> expected = c.heard;
    for (Heard& heard : expected)
      if (heard.kind != "complete") heard.path = wide;
    EXPECT_EQ(recorder.heard, expected);
  }
}

TEST_F(DeferredProcessing, APauseHoldsTheNextCallAndAShutDownEndsThePausedWork) {
  std::atomic<bool> resumed{false};
  std::atomic<bool> pausedFirst{false};
  std::atomic<bool> pausedSecond{false};
  steps = {{0, -1.0f, true, true}, {0, -1.0f, true, false}, {0, -1.0f, true, false}};
  onCall = [&](std::size_t call) {
    if (call == 0) {
      Deferred::Pause(true);
      pausedFirst = true;
    }
    if (call == 1) {
      // Only once the test has let go of the pause.
      EXPECT_TRUE(resumed.load());
      Deferred::Pause(true);
      pausedSecond = true;
    }
  };
  ASSERT_NE(MakeCopy(), nullptr);
  importer->RequestDeferredProcessing(0, 0);
  std::thread worker([&] { executor.RunAll(); });
  while (!pausedFirst.load()) std::this_thread::yield();
  resumed = true;
  Deferred::Pause(false);
  // The pause is set during the second call; the work is held once it has
  // come to the gate before the third (a shut-down before that would end
  // it after the second call).
  while (!pausedSecond.load() || !Deferred::WorkAtTheGateForTesting()) std::this_thread::yield();
  // Paused again before the third call: the shut-down wakes it, the call
  // that follows is its last, and it returns once the work has ended.
  Deferred::Shutdown();
  EXPECT_EQ(calls, 3u);
  worker.join();
  EXPECT_TRUE(Deferred::IsShutdown());
  base::UiQueue::Get().Drain();
  base::UiQueue::Get().Drain();
  // Aborted: finished told, no refresh although the plug-in asked for one.
  EXPECT_EQ(recorder.heard, (std::vector<Heard>{{"started", wide, 0}, {"finished", wide, 0}}));

  // Later requests do nothing.
  importer->RequestDeferredProcessing(0, 0);
  executor.RunAll();
  EXPECT_EQ(calls, 3u);
  void* base = nullptr;
  ASSERT_EQ(copy->QueryInterface(QV::kImporterImplementationID, &base), 0);
  EXPECT_EQ(static_cast<QV::Importer*>(base)->ProcessDeferred(0), kAborted);
  copy->Release();
}

TEST_F(DeferredProcessing, WorkForAnImporterThatIsGoneIsSkipped) {
  steps = {{0, -1.0f, false, false}};
  ASSERT_NE(MakeCopy(), nullptr);
  importer->RequestDeferredProcessing(0, 0);
  copy = {};
  object = {};  // the playing importer and its copy go
  executor.RunAll();
  EXPECT_EQ(calls, 0u);
}

}  // namespace
