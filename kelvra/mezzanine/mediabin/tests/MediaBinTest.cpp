// The media bin on fake clip files: which files it takes, how importer
// requests merge and wait, the cache's eviction, background analysis (and
// the player's clip that waits for it), pausing, and Terminate letting every
// waiter go.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/Clock.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/FileProducerCB.h"
#include "com/Result.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/testkit/FakeFileProducer.h"
#include "testing/TempFiles.h"
#include "testing/Wait.h"

namespace kelvra::mezzanine {
namespace {

using crossbartest::FakeClip;
using crossbartest::FakeFileProducer;

constexpr FakeClip kTiny{10, 25, 16, 16};

using kelvra::testkit::WaitFor;

class MediaBinTest : public ::testing::Test {
 protected:
  MediaBinTest() : folder_(testkit::TempPath("bin")) {
    std::filesystem::create_directories(folder_);
    FakeFileProducer::Install();
    Log().Clear();
    controller_ = new qd::ctrl::Controller(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
    bin = MediaBin::Instance();
    bin->Initialize(controller_, nullptr, nullptr, nullptr, nullptr);
    bin->SetAnalysisNotice([this](void* clip, std::int32_t status) {
      KWB::CriticalSection::Lock hold(noticesLock_);
      notices_.emplace_back(clip, status);
    });
  }
  ~MediaBinTest() override {
    Log().SetCreateGate(true);
    Log().SetAnalysisGate(true);
    bin->SetAnalysisNotice({});
    bin->Terminate();
    bin = KWB::InterfaceRef<MediaBin>();
    controller_->DiscardPending();
    controller_->Release();
    FakeFileProducer::Uninstall();
  }

  static FakeFileProducer::Log& Log() { return FakeFileProducer::TheLog(); }

  // A fake clip file (or, with `text`, a file holding that text).
  std::u16string File(const std::string& name, const FakeClip& clip = kTiny) {
    const std::string path = folder_ + "/" + name;
    crossbartest::WriteFakeClip(path, clip);
    return std::u16string(path.begin(), path.end());
  }
  std::u16string Junk(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    testkit::WriteFile(path, "not a clip\n");
    return std::u16string(path.begin(), path.end());
  }
  std::u16string Missing(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    return std::u16string(path.begin(), path.end());
  }

  std::vector<std::pair<void*, std::int32_t>> Notices() {
    KWB::CriticalSection::Lock hold(noticesLock_);
    return notices_;
  }

  // Holds the create worker in the factory on a file of its own, until the
  // gate opens.
  std::u16string HoldCreateWorker() {
    const std::u16string slow = File("slow.mov");
    Log().SetCreateGate(false);
    const int before = Log().created;
    bin->RequestImporter(slow, false, nullptr, false);
    EXPECT_TRUE(WaitFor([&] { return Log().created > before; }));
    return slow;
  }

  std::size_t Queued() {
    KWB::CriticalSection::Lock hold(bin->createWorker.lock);
    return bin->createWorker.queue.size();
  }

  KWB::InterfaceRef<MediaBin> bin;
  std::string folder_;
  qd::ctrl::Controller* controller_ = nullptr;
  KWB::CriticalSection noticesLock_;
  std::vector<std::pair<void*, std::int32_t>> notices_;
};

TEST_F(MediaBinTest, SupportedExtensionsIgnoreCaseAndNeedADot) {
  const struct {
    const char16_t* path;
    bool supported;
  } cases[] = {
      {u"/clips/a.mov", true},
      {u"/clips/A.MXF", true},
      {u"/clips/a.Mp4", true},
      {u"/clips/a.m2t", true},
      {u"/clips/a", false},
      {u"/clips/a.txt", false},
      {u"", false},
      {u"/clips.mov/a", false},
      {u"/clips/.", false},
      {u"/clips/a.mov.", false},
      {u"a.mpeg", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bin->IsSupportedExtension(c.path), c.supported) << yulcore::ToUTF8(c.path);
  EXPECT_EQ(
      bin->GetSupportedExtensions(),
      (std::vector<std::u16string>{u".avi", u".m2t", u".mov", u".mp4", u".mpeg", u".mpg", u".mts", u".mxf"}));
}

// What the media bin answers for files that open, do not open or are not
// there; a failed file is refused without asking again until it is released.
TEST_F(MediaBinTest, FilesThatOpenFailOrAreMissingGetTheirAnswers) {
  const std::u16string good = File("good.mov");
  const std::u16string junk = Junk("junk.mov");
  const std::u16string missing = Missing("missing.mov");
  const std::u16string other = File("good.txt");

  EXPECT_EQ(bin->GetImporterStatus(good), -1) << "no importer yet";
  EXPECT_FALSE(bin->HasImporter(good)) << "asking for the status makes none";

  const struct {
    const char* what;
    std::u16string path;
    bool importer, playable, failed;
    std::int32_t info, infoAsync;
  } cases[] = {
      {"a clip", good, true, true, false, 0, 0},
      {"not supported but opens", other, true, false, false, 0, 0},
      {"does not open", junk, false, false, true, com::E_FAIL, com::E_FAIL},
      {"not there", missing, false, false, false, com::E_FAIL, com::E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qd::ctrl::ControllerItem* importer = bin->GetImporter(c.path, true, false);
    EXPECT_EQ(importer != nullptr, c.importer);
    if (importer != nullptr) importer->Release();
    EXPECT_EQ(bin->IsPlayableFile(c.path), c.playable);
    EXPECT_EQ(bin->IsFailed(c.path), c.failed);
    qd::ctrl::MediaInfo info;
    info.width = 99;
    EXPECT_EQ(bin->GetMediaInfo(c.path, &info), c.info);
    EXPECT_EQ(info.width, c.info == 0 ? kTiny.width : 0u) << "a failure leaves a zeroed record";
    EXPECT_EQ(bin->GetMediaInfoAsync(c.path), c.infoAsync);
  }
  EXPECT_EQ(bin->GetImporterStatus(good), 1);

  // The failed file is not tried again, even once it became a clip...
  const int made = Log().created;
  File("junk.mov");
  EXPECT_EQ(bin->GetImporter(junk, true, false), nullptr);
  EXPECT_EQ(bin->WriteMetaDataAsync(junk, {1, 2}), com::E_FAIL);
  EXPECT_EQ(Log().created, made) << "a failed file went to the factory again";
  // ...until it is released.
  bin->ReleaseFile(junk);
  qd::ctrl::ControllerItem* again = bin->GetImporter(junk, true, false);
  EXPECT_NE(again, nullptr);
  if (again != nullptr) again->Release();
}

// Until the importer host installs the file factory, no clip opens: the file
// is marked failed like one that cannot be read.
TEST_F(MediaBinTest, WithoutAFileFactoryNoClipOpens) {
  FakeFileProducer::Uninstall();
  const std::u16string clip = File("clip.mov");
  EXPECT_EQ(bin->GetImporter(clip, true, false), nullptr);
  EXPECT_TRUE(bin->IsFailed(clip));
  EXPECT_FALSE(bin->IsPlayableFile(clip));
  FakeFileProducer::Install();
  bin->ReleaseFile(clip);
  qd::ctrl::ControllerItem* importer = bin->GetImporter(clip, true, false);
  EXPECT_NE(importer, nullptr) << "with the factory back, the released file opens";
  if (importer != nullptr) importer->Release();
}

// Requests while the create worker is busy: background requests for one
// file merge, a front request takes over the queued one's waiters and goes
// first, a request for the file being made queues nothing, and a caller
// that needs that file waits for it.
TEST_F(MediaBinTest, RequestsMergeAndAFrontRequestOvertakes) {
  const std::u16string slow = HoldCreateWorker();
  const std::u16string a = File("a.mov");
  const std::u16string b = File("b.mov");
  kelvra::Event a1(false), a2(false), b1(false), b2(false), s1(false);

  bin->RequestImporter(a, false, &a1, false);
  bin->RequestImporter(a, false, &a2, false);
  EXPECT_EQ(Queued(), 1u) << "two background requests, one creation";
  bin->RequestImporter(b, false, &b1, false);
  bin->RequestImporter(b, true, &b2, false);
  {
    KWB::CriticalSection::Lock hold(bin->createWorker.lock);
    ASSERT_EQ(bin->createWorker.queue.size(), 2u);
    EXPECT_EQ(bin->createWorker.queue.front().path, b) << "the front request goes first";
    EXPECT_EQ(bin->createWorker.queue.front().waiters.size(), 2u) << "with the queued request's waiter";
    EXPECT_EQ(bin->createWorker.queue.back().waiters.size(), 2u);
  }
  bin->RequestImporter(slow, false, &s1, false);
  EXPECT_TRUE(s1.Wait(0)) << "the file being made: released at once";
  EXPECT_EQ(Queued(), 2u);

  qd::ctrl::ControllerItem* found = nullptr;
  std::thread caller([&] { found = bin->GetImporter(slow, false, false); });
  EXPECT_TRUE(WaitFor([&] { return bin->createWorker.doneEvent.Waiters() == 1; })) << "the caller waits";
  EXPECT_FALSE(a1.Wait(0) || b1.Wait(0));

  Log().SetCreateGate(true);
  caller.join();
  EXPECT_NE(found, nullptr) << "the waiting caller finds the importer made meanwhile";
  if (found != nullptr) found->Release();
  for (kelvra::Event* e : {&a1, &a2, &b1, &b2}) EXPECT_TRUE(e->Wait(5000));
  EXPECT_TRUE(bin->HasImporter(a));
  EXPECT_TRUE(bin->HasImporter(b));
  EXPECT_EQ(Log().created, 3) << "slow, b and a: one creation each";
}

// With the cache full, a new importer drops the one used least recently;
// when no time stamp is older than now, the first path in order. The clip
// in the player and the file under analysis are never dropped.
TEST_F(MediaBinTest, AFullCacheDropsTheOldestButNeverThePlayersClipOrTheAnalysedFile) {
  // Creation times come from this clock.
  static base::ManualClock* clock = new base::ManualClock(5000000);
  base::ScopedClock use(*clock);
  const struct {
    const char* what;
    bool stamped;  // each importer made one millisecond after the one before
    int touched;   // this one is used again last (-1: none)
    bool protect;  // 0 is the player's clip, 1 is being analysed
    int dropped;
  } cases[] = {
      {"equal stamps: the first path", false, -1, false, 0},
      {"the oldest stamp", true, -1, false, 0},
      {"one used again is kept", true, 0, false, 1},
      {"the player's clip and the analysed file stay", false, -1, true, 2},
      {"even when they are the oldest", true, -1, true, 2},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = "r" + std::to_string(round++) + "-";
    std::vector<std::u16string> paths;
    for (int i = 0; i <= static_cast<int>(MediaBin::kImporterCacheLimit); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%03d.mov", prefix.c_str(), i);
      paths.push_back(File(name));
    }
    for (std::size_t i = 0; i < MediaBin::kImporterCacheLimit; ++i) {
      if (c.stamped) clock->Advance(1000);
      qd::ctrl::ControllerItem* importer = bin->GetImporter(paths[i], false, false);
      ASSERT_NE(importer, nullptr);
      importer->Release();
    }
    ASSERT_EQ(bin->CachedCount(), MediaBin::kImporterCacheLimit);
    if (c.touched >= 0) {
      clock->Advance(1000);
      dynamic_cast<qd::ctrl::FileProducerCB*>(bin->FindImporter(paths[c.touched])->GetProducer())->Touch();
    }
    if (c.protect) {
      bin->SetPlayerClipPath(paths[0]);
      Log().SetAnalysisGate(false);
      bin->AnalyzeFile(paths[1], 0, nullptr);
      ASSERT_TRUE(WaitFor([&] { return !Log().Analyses().empty(); }));
    }
    qd::ctrl::ControllerItem* last = bin->GetImporter(paths.back(), false, false);
    ASSERT_NE(last, nullptr);
    last->Release();
    EXPECT_EQ(bin->CachedCount(), MediaBin::kImporterCacheLimit);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bin->HasImporter(paths[i]), i != c.dropped) << i;

    Log().SetAnalysisGate(true);
    bin->SetPlayerClipPath(u"");
    ASSERT_TRUE(WaitFor([&] {
      KWB::CriticalSection::Lock hold(bin->analyzeWorker.lock);
      return bin->analyzeWorker.currentPath.empty();
    }));
    Log().Clear();
    for (const std::u16string& path : paths) bin->ReleaseFile(path);
    ASSERT_EQ(bin->CachedCount(), 0u);
  }
}

// CPU time of the whole process, in milliseconds.
double ProcessCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The player's clip is analysed once the player lets it go; meanwhile the
// other analyses run and the worker sleeps.
TEST_F(MediaBinTest, TheAnalysisOfThePlayersClipWaitsAsleepUntilThePlayerLetsItGo) {
  const std::u16string playing = File("playing.mov");
  const std::u16string other = File("other.mov");
  int clipA = 0, clipB = 0;
  bin->SetPlayerClipPath(playing);
  EXPECT_EQ(bin->AnalyzeFile(playing, 5, &clipA), 0);
  EXPECT_EQ(bin->AnalyzeFile(other, 7, &clipB), 0);
  ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; })) << "the other clip's analysis did not run";
  EXPECT_EQ(Notices(), (std::vector<std::pair<void*, std::int32_t>>{{&clipB, 0}, {&clipB, 3}}));

  // Parked: the worker waits on its wake event and burns no time.
  ASSERT_TRUE(WaitFor([&] { return bin->analyzeWorker.wakeEvent.Waiters() == 1; }));
  const double cpu = ProcessCpuMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(ProcessCpuMilliseconds() - cpu, 20.0) << "something spins while the analysis waits";
  EXPECT_EQ(bin->analyzeWorker.wakeEvent.Waiters(), 1u);
  EXPECT_EQ(Log().Analyses().size(), 1u);

  bin->SetPlayerClipPath(u"");
  ASSERT_TRUE(WaitFor([&] { return Notices().size() == 4; })) << "letting the clip go did not wake it";
  EXPECT_EQ(Notices()[2], (std::pair<void*, std::int32_t>{&clipA, 0}));
  EXPECT_EQ(Notices()[3], (std::pair<void*, std::int32_t>{&clipA, 3}));
  EXPECT_EQ(Log().Analyses().back(), (std::pair<std::u16string, std::int64_t>{playing, 5}));
}

// Pausing stops the running analysis (status 2) and holds the queue, while
// importers are still made; resuming runs the interrupted file again from
// the start it was given.
TEST_F(MediaBinTest, APausedAnalysisResumesFromItsStartAndImportersAreStillMade) {
  const std::u16string first = File("first.mov");
  const std::u16string next = File("next.mov");
  int clip = 0, clip2 = 0;
  Log().SetAnalysisGate(false);
  bin->AnalyzeFile(first, 42, &clip);
  ASSERT_TRUE(WaitFor([&] { return Notices().size() == 1; }));
  bin->PauseAnalysis();
  ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
  EXPECT_EQ(Notices()[1], (std::pair<void*, std::int32_t>{&clip, 2})) << "interrupted";

  bin->AnalyzeFile(next, 0, &clip2);
  qd::ctrl::ControllerItem* importer = bin->GetImporter(File("made.mov"), true, false);
  EXPECT_NE(importer, nullptr) << "the create worker goes on";
  if (importer != nullptr) importer->Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Log().Analyses().size(), 1u) << "the paused worker took a task";

  Log().SetAnalysisGate(true);
  bin->ResumeAnalysis();
  ASSERT_TRUE(WaitFor([&] { return Log().Analyses().size() == 3 && Notices().size() == 6; }));
  EXPECT_EQ(Log().Analyses(),
            (std::vector<std::pair<std::u16string, std::int64_t>>{{first, 42}, {next, 0}, {first, 42}}));
}

// Terminate lets go of everybody waiting for a queued creation at once, and
// of the one being made when it is done; later requests end at once.
TEST_F(MediaBinTest, TerminateReleasesEveryWaiter) {
  HoldCreateWorker();
  std::vector<std::u16string> queued;
  for (int i = 0; i < 4; ++i) queued.push_back(File("q" + std::to_string(i) + ".mov"));
  std::vector<std::unique_ptr<kelvra::Event>> events;
  for (const std::u16string& path : queued) {
    events.push_back(std::make_unique<kelvra::Event>(false));
    bin->RequestImporter(path, false, events.back().get(), false);
  }
  std::atomic<int> returned{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      qd::ctrl::ControllerItem* importer = bin->GetImporter(queued[i], false, false);
      EXPECT_EQ(importer, nullptr);
      ++returned;
    });
  ASSERT_TRUE(WaitFor([&] {
    KWB::CriticalSection::Lock hold(bin->createWorker.lock);
    std::size_t waiting = 0;
    for (const CreateImporterTask& task : bin->createWorker.queue) waiting += task.waiters.size();
    return waiting == 7;
  }));

  std::thread terminate([&] { bin->Terminate(); });
  for (auto& e : events) EXPECT_TRUE(e->Wait(5000));
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(returned, 3);
  Log().SetCreateGate(true);  // the creation under way ends, and with it Terminate
  terminate.join();
  EXPECT_EQ(bin->CachedCount(), 0u);
  kelvra::Event late(false);
  bin->RequestImporter(File("late.mov"), false, &late, false);
  EXPECT_TRUE(late.Wait(0));
  EXPECT_EQ(bin->GetImporter(queued[3], true, false), nullptr);
}

// A task pushed just as the worker finds its queue empty still wakes it:
// one task at a time, each pushed the moment the one before has run.
struct CountTask : BaseTask {
  std::atomic<int>* runs = nullptr;
  void Run() { runs->fetch_add(1); }
};

TEST(WorkThreadTest, NoTaskQueuedWhileTheWorkerGoesToSleepIsLost) {
  WorkThread<CountTask> worker;
  std::atomic<int> runs{0};
  worker.Start();
  constexpr int kTasks = 500;
  for (int i = 0; i < kTasks; ++i) {
    {
      KWB::CriticalSection::Lock hold(worker.lock);
      CountTask task;
      task.path = u"t";
      task.runs = &runs;
      worker.queue.push_back(task);
    }
    worker.wakeEvent.Set();
    // A lost task never runs; the bound only ends the wait for one, and is
    // as long as the other waits here, since each task starts a thread of
    // its own and a busy machine may take a while to run it.
    ASSERT_TRUE(WaitFor([&] { return runs.load() == i + 1; })) << "task " << i << " was lost";
  }
  // Several pushers at once.
  std::vector<std::thread> pushers;
  for (int p = 0; p < 4; ++p)
    pushers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        {
          KWB::CriticalSection::Lock hold(worker.lock);
          CountTask task;
          task.runs = &runs;
          worker.queue.push_back(task);
        }
        worker.wakeEvent.Set();
      }
    });
  for (std::thread& t : pushers) t.join();
  EXPECT_TRUE(WaitFor([&] { return runs.load() == kTasks + 400; }));
  worker.Stop();
  worker.Join();
}

}  // namespace
}  // namespace kelvra::mezzanine
