/*
 * Follows an importer instance through the life of its file: open, in use, idle, quieted, reopened
 * and closed, over a scripted plug-in that counts the selectors it gets. QuietCount carries the
 * state: kQuiet when the file is closed, 0 when it is open and idle, and the number of running
 * periods of use otherwise. Quiets arrive from several sides, namely direct calls, the list of
 * files kept open, the memory budget and the file manager, and must hold back while a period runs.
 * Further cases cover record times, information texts, new files, asynchronous calls and UTCTime.
 * The file manager, the memory cache and the clock are shared by the process, so tests compare
 * with earlier counts or put settings back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "Heapwell/Heapwell.h"
#include "Importer/Importer.h"
#include "Importer/ImporterInstance.h"
#include "Importer/MetadataFileUse.h"
#include "ScriptedImporterModule.h"
#include "Sprigwell/MemoryResourceCache.h"
#include "Tapewell/FileManager.h"
#include "UTCTime.h"
#include "base/Clock.h"
#include "base/FaultGuard.h"

namespace {

using ingesthub_testing::ScriptedImporterModule;
using QV::ImporterInstance;

// Selector numbers as the scripted module counts them.
constexpr std::int32_t kQuietFile = 8;
constexpr std::int32_t kOpenFile = 39;
// The result when a step was carried out. A plain 0 from QuietIfPossible means that there was
// nothing left to quiet.
constexpr std::int32_t kDone = 0x20070000;
constexpr std::int32_t kInUse = static_cast<std::int32_t>(0xA00F0009u);
constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0xA00F000Bu);
constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);

// An instance already opened over a module of its own, idle and ready for a test. The member
// initialisers make both objects before the constructor body runs.
struct Opened {
  explicit Opened(bool keepsFileOpen = false, const std::u16string& path = u"/clips/a.mov") {
    // Has to be in the module's record before GetInfo below, since the instance learns from that
    // record whether its file stays open.
    if (keepsFileOpen) module->infoBytes[ImporterInstance::kKeepsFileOpenOffset] = 1;
    instance->Initialize(KWB::InterfaceRef<QV::ImporterModule>(module.Get()), 7, false, 3);
    instance->SetPath(path);
    // As the file importer does: open, then read the information record,
    // which says whether the file stays open.
    EXPECT_EQ(instance->Open(), 0);
    std::vector<std::uint8_t> info(800, 0);
    instance->GetInfo(info.data());
  }
  // Declared before the instance and so destroyed after it. The record is sized here, which lets
  // the constructor write a single byte into it.
  KWB::InterfaceRef<ScriptedImporterModule> module = [] {
    auto made = ScriptedImporterModule::Make();
    made->infoBytes.assign(800, 0);
    return made;
  }();
  KWB::InterfaceRef<ImporterInstance> instance = ImporterInstance::Create();
};

// Walks one instance through the full round. Beginning a period on an open file sends nothing to
// the plug-in; beginning one on a quiet file opens it again.
TEST(ImporterInstance, OpensQuietsWhenIdleAndReopensForTheNextUse) {
  auto fresh = ImporterInstance::Create();
  EXPECT_EQ(fresh->QuietCount(), ImporterInstance::kQuiet);

  // Other tests may have left files open in this process, so the checks look at the difference.
  const std::int32_t filesBefore = YW::FileManager::GetOpenFileCount();
  Opened opened;
  ImporterInstance& instance = *opened.instance;
  EXPECT_EQ(instance.QuietCount(), 0);
  EXPECT_TRUE(instance.RegisteredOpenFile());
  EXPECT_EQ(YW::FileManager::GetOpenFileCount(), filesBefore + 1);
  EXPECT_EQ(QV::MetadataFileUseCount(u"/clips/a.mov"), 0);

  ASSERT_EQ(instance.UnquietPeriodBegin(0), kDone);
  EXPECT_EQ(QV::MetadataFileUseCount(u"/clips/a.mov"), 1) << "the XMP writer keeps off the file";
  // A quiet that meets a running period is refused before the plug-in hears of it.
  EXPECT_EQ(instance.QuietIfPossible(nullptr), kInUse);
  EXPECT_EQ(opened.module->Count(kQuietFile), 0);
  instance.UnquietPeriodEnd();
  EXPECT_EQ(QV::MetadataFileUseCount(u"/clips/a.mov"), 0);

  EXPECT_EQ(instance.QuietIfPossible(nullptr), kDone);
  EXPECT_EQ(opened.module->Count(kQuietFile), 1);
  EXPECT_EQ(instance.QuietCount(), ImporterInstance::kQuiet);
  EXPECT_FALSE(instance.RegisteredOpenFile());
  EXPECT_EQ(instance.QuietIfPossible(nullptr), 0) << "quiet already";

  ASSERT_EQ(instance.UnquietPeriodBegin(1), kDone);
  // Two opens so far: the first from Open with flag 0, the second from the period begun with 1,
  // whose argument reaches the plug-in.
  EXPECT_EQ(opened.module->reopenFlags, (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(instance.RegisteredOpenFile());
  instance.UnquietPeriodEnd();

  // A reopen the plug-in refuses opens no period and leaves the file quiet.
  EXPECT_EQ(instance.QuietIfPossible(nullptr), kDone);
  opened.module->SetAnswer(kOpenFile, 6);
  EXPECT_EQ(instance.UnquietPeriodBegin(0), QV::Importer::ImporterErrorToKWBResult(6));
  // After a refused reopen the count stands two below kQuiet, not at kQuiet, so code that compares
  // for equality with kQuiet doesn't recognise this state as quiet.
  EXPECT_EQ(instance.QuietCount(), ImporterInstance::kQuiet - 2);
  EXPECT_EQ(QV::MetadataFileUseCount(u"/clips/a.mov"), 0);
}

TEST(ImporterInstance, AnUnquietPeriodScopeEndsOnlyWhatItBegan) {
  Opened opened;
  {
    const QV::ImporterInstanceUnquietPeriod period(opened.instance);
    EXPECT_EQ(period.Result(), kDone);
    // A copy begins a period of its own, hence the count of 2; the two destructors then bring it
    // back to 0.
    const QV::ImporterInstanceUnquietPeriod copy(period);
    EXPECT_EQ(opened.instance->QuietCount(), 2);
  }
  EXPECT_EQ(opened.instance->QuietCount(), 0);
  ASSERT_EQ(opened.instance->QuietIfPossible(nullptr), kDone);
  opened.module->SetAnswer(kOpenFile, 6);
  {
    // The destructor of a scope whose begin failed must leave the count alone; ending a period
    // here would move it off the value checked below.
    const QV::ImporterInstanceUnquietPeriod failed(opened.instance);
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_EQ(failed.Result(), QV::Importer::ImporterErrorToKWBResult(6));
  }
  EXPECT_EQ(opened.instance->QuietCount(), ImporterInstance::kQuiet - 2)
      << "nothing ended that had not begun";
  // With no instance there is nothing to begin, and the scope reports success.
  EXPECT_EQ(QV::ImporterInstanceUnquietPeriod({}).Result(), kDone);
}

// When the plug-in refuses, the instance must go back to open and idle. If it took itself for
// quiet, the next use would open a file that is already open.
TEST(ImporterInstance, APluginRefusingToQuietKeepsTheInstanceOpenAndRegisteredOnce) {
  Opened opened;
  ImporterInstance& instance = *opened.instance;
  opened.module->SetAnswer(kQuietFile, 6);
  EXPECT_EQ(instance.QuietIfPossible(nullptr), QV::Importer::ImporterErrorToKWBResult(6));
  EXPECT_EQ(instance.QuietCount(), 0);
  EXPECT_TRUE(instance.RegisteredOpenFile());

  ASSERT_EQ(instance.UnquietPeriodBegin(0), kDone);
  instance.UnquietPeriodEnd();
  EXPECT_EQ(opened.module->Count(kOpenFile), 1) << "the open file was not opened again";
}

// Runs the wait on a clock moved by hand, so the thousand milliseconds are exact and cost no real
// time. In one round the use outlasts the wait, in the other it ends one millisecond before the
// time-out.
TEST(ImporterInstance, AQuietWaitsAThousandMillisecondsForTheUseToEnd) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  struct Case {
    bool useEnds;
    std::int32_t result;
  };
  for (const Case c : {Case{false, kTimedOut}, Case{true, kDone}}) {
    Opened opened;
    ImporterInstance& instance = *opened.instance;
    ASSERT_EQ(instance.UnquietPeriodBegin(0), kDone);
    // The manual clock stands still until the test advances it, so the time-out must fall exactly
    // 1,000,000 microseconds after this reading.
    const std::int64_t start = clock.Microseconds();
    // On a thread of its own, because the call blocks until the use ends or the clock reaches the
    // time-out.
    auto quiet = std::async(std::launch::async, [&] { return instance.QuietSynchronous(nullptr, 1000); });
    // A quiet that waits on longer than it should fails the test instead of
    // hanging it: the clock moves on until its time-out, however late that
    // began, has fired.
    const auto letGo = [&](const char* what) {
      ADD_FAILURE() << what << "; the clock is at " << clock.Microseconds() << " us, its next timer due at "
                    << clock.NextTimerDue().value_or(-1) << " us";
      // Each round moves the clock on by an hour. The future from std::async waits in its
      // destructor, so leaving the test before the quiet has returned would hang.
      while (quiet.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        clock.Advance(3'600'000'000);
    };
    // Waits in real time until the quiet has set its timer. Advancing earlier would move the clock
    // first and put the time-out later than the test expects.
    if (!clock.WaitForPendingTimers(1)) {
      letGo("the quiet set no time-out within 5 s");
      instance.UnquietPeriodEnd();
      return;
    }
    // The one timer is the quiet's own: a timer someone else left on the
    // test's clock would have the clock moved on before the quiet's began,
    // and the quiet would then wait for a moment the test never reaches.
    EXPECT_EQ(clock.PendingTimers(), 1u);
    EXPECT_EQ(clock.NextTimerDue(), std::optional<std::int64_t>(start + 1'000'000));
    // Stops at 999 of the 1,000 milliseconds, where the quiet must still be waiting.
    clock.Advance(999'000);
    EXPECT_EQ(quiet.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    if (c.useEnds)
      instance.UnquietPeriodEnd();
    else
      clock.Advance(1'000);
    if (quiet.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      letGo("the quiet still waits 30 s after its time-out or the use's end");
    EXPECT_EQ(quiet.get(), c.result);
    // A quiet that timed out never reached the plug-in.
    EXPECT_EQ(opened.module->Count(kQuietFile), c.useEnds ? 1 : 0);
    // Where the use was left running to force the time-out, its period still has to be ended once.
    if (!c.useEnds) instance.UnquietPeriodEnd();
  }
}

// Five files may be kept open at a time. The sixth pushes out the one used longest ago, and a file
// in use is passed over in favour of the next.
TEST(ImporterInstance, TheSixthFileKeptOpenClosesTheOldestButNotOneInUse) {
  std::vector<std::unique_ptr<Opened>> instances;
  for (int i = 0; i < 5; ++i) instances.push_back(std::make_unique<Opened>(true));
  for (auto& opened : instances) EXPECT_EQ(opened->module->Count(kQuietFile), 0);

  instances.push_back(std::make_unique<Opened>(true));
  EXPECT_EQ(instances[0]->module->Count(kQuietFile), 1) << "the first, used longest ago";
  for (int i = 1; i < 6; ++i) EXPECT_EQ(instances[i]->module->Count(kQuietFile), 0) << i;

  // The second is in use when it comes to be evicted: it stays open and on
  // the list, ahead of the others.
  ASSERT_EQ(instances[1]->instance->UnquietPeriodBegin(0), kDone);
  // The seventh file makes instance 1 the oldest on the list, but its running period refuses the
  // quiet.
  instances.push_back(std::make_unique<Opened>(true));
  EXPECT_EQ(instances[1]->module->Count(kQuietFile), 0);
  instances.push_back(std::make_unique<Opened>(true));
  EXPECT_EQ(instances[1]->module->Count(kQuietFile), 0) << "put back in front";
  // After eight files, instances 0, 2 and 3 have been quieted; 1, 4, 5, 6 and 7 remain open, which
  // is five again.
  EXPECT_EQ(instances[2]->module->Count(kQuietFile), 1);
  EXPECT_EQ(instances[3]->module->Count(kQuietFile), 1);
  instances[1]->instance->UnquietPeriodEnd();

  // Instances that do not keep their file open are not listed.
  Opened plain(false);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(instances[i]->module->Count(kQuietFile), 0) << i;
}

TEST(ImporterInstance, TheFileManagersCloseRequestNeverWaitsForTheInstance) {
  Opened opened;
  ImporterInstance& instance = *opened.instance;
  // Called through the interface by which the file manager knows the owner of an open file.
  YW::IOpenFileOwner& owner = instance;
  // Refused because of the argument alone: the instance is idle, and the same request with 0
  // succeeds further down.
  EXPECT_EQ(owner.RequestCloseFile(1), -1);
  {
    // Held by another thread: answered at once.
    std::promise<void> held, done;
    // The first promise makes sure the lock is taken before the request is made; the second keeps
    // it taken until the answer is in.
    std::thread holder([&] {
      KWB::CriticalSection::Lock hold(instance.GetLock());
      held.set_value();
      done.get_future().wait();
    });
    held.get_future().wait();
    // The holder lets go only after this line, so a request that waited for the lock would hang
    // the test.
    EXPECT_EQ(owner.RequestCloseFile(0), -1);
    done.set_value();
    holder.join();
  }
  EXPECT_EQ(opened.module->Count(kQuietFile), 0);
  // With the lock free and no use running, the request closes the file by way of the ordinary
  // quiet selector.
  EXPECT_EQ(owner.RequestCloseFile(0), kDone);
  EXPECT_EQ(opened.module->Count(kQuietFile), 1);
}

TEST(ImporterInstance, ACloseRequestDuringTheCloseNeverQuietsTheClipThePluginCloses) {
  Opened opened(false, u"/clips/closing.mov");
  ImporterInstance& instance = *opened.instance;
  // The plug-in keeps its file open when asked to quiet, so the instance is
  // still registered with the file manager while it closes.
  opened.module->SetAnswer(kQuietFile, 6);
  constexpr auto kCloseFile = static_cast<std::int32_t>(ImportSelector::CloseFile);
  // Plain variables are enough although a second thread may read them: the writer thread starts
  // after closing is set and is joined before it is cleared.
  bool closing = false;
  int quietsWhileClosing = 0;
  // Runs inside the plug-in call, so it can place a close request in the middle of the close and
  // count the quiets that arrive in that stretch.
  opened.module->instanceCall = [&](std::int32_t selector) {
    if (selector == kQuietFile && closing) ++quietsWhileClosing;
    if (selector != kCloseFile) return;
    closing = true;
    // The metadata writer asks the file's owners to let it go, from a
    // thread of its own, while the plug-in closes the clip.
    std::thread writer([] { YW::FileManager::TryToCloseFileWithoutBlocking(u"/clips/closing.mov"); });
    // The close can't go on until the request is answered, so a request that waited for the close
    // to finish would hang here.
    writer.join();
    closing = false;
  };
  EXPECT_EQ(instance.Close(), kDone);
  EXPECT_EQ(opened.module->Count(kCloseFile), 1);
  EXPECT_EQ(quietsWhileClosing, 0) << "the clip being closed was quieted too";
  // A second close succeeds without sending the plug-in anything.
  EXPECT_EQ(instance.Close(), kDone);
  EXPECT_EQ(opened.module->Count(kCloseFile), 1) << "closed once";
  // The hook refers to locals that are destroyed before the opened instance, so it is removed
  // while they still exist.
  opened.module->instanceCall = nullptr;
}

TEST(ImporterInstance, MemoryBeyondTheBudgetQuietsTheInstanceUsedLongestAgo) {
  QV::MemoryResourceCache& cache = QV::MemoryResourceCache::Instance();
  // Two open files need 200 bytes, so a budget of 150 has room for one.
  cache.SetBudget(150);
  // Each plug-in reports 100 bytes per open file.
  auto first = ScriptedImporterModule::Make();
  // Separate modules, so that the quiets of the two instances can be counted apart.
  auto second = ScriptedImporterModule::Make();
  for (auto* module : {first.Get(), second.Get()}) {
    module->infoBytes.assign(800, 0);
    module->extraMemory = 100;
  }
  auto a = ImporterInstance::Create();
  auto b = ImporterInstance::Create();
  a->Initialize(KWB::InterfaceRef<QV::ImporterModule>(first.Get()), 7, false, 0);
  b->Initialize(KWB::InterfaceRef<QV::ImporterModule>(second.Get()), 7, false, 0);
  ASSERT_EQ(a->Open(), 0);
  EXPECT_EQ(cache.TotalSize(), 100u);
  // Opening the second file brings the total to 200, over the budget; the first is quieted and the
  // total falls back to 100.
  ASSERT_EQ(b->Open(), 0);
  EXPECT_EQ(first->Count(kQuietFile), 1) << "the first gave its memory back";
  EXPECT_EQ(a->QuietCount(), ImporterInstance::kQuiet);
  EXPECT_EQ(second->Count(kQuietFile), 0);
  EXPECT_EQ(cache.TotalSize(), 100u);

  // The cache is shared by the process, so later tests need the usual budget back.
  cache.SetBudget(QV::MemoryResourceCache::kDefaultBudget);
}

// Counts from 0 to 1000 are taken. A refused count leaves both the instance and the file manager
// as they were.
TEST(ImporterInstance, FileCountsAreOnlyThoseTheFileManagerCanHold) {
  Opened opened;
  const std::int32_t before = YW::FileManager::GetOpenFileCount();
  struct Case {
    std::int32_t count;
    std::int32_t result;
    std::int32_t files;
  };
  // The rows run on one instance in this order: the two refused counts come first and must leave
  // the 1 it was opened with.
  for (const Case c :
       {Case{1001, -1, 1}, Case{-1, -1, 1}, Case{3, 0, 3}, Case{1000, 0, 1000}, Case{0, 0, 0}}) {
    EXPECT_EQ(opened.instance->SetFileCount(c.count), c.result) << c.count;
    EXPECT_EQ(opened.instance->GetFileCount(), c.files) << c.count;
    // The earlier total already includes this instance's one file, which is taken out before its
    // new count is added: 3 files give the earlier total plus 2.
    EXPECT_EQ(YW::FileManager::GetOpenFileCount(), before - 1 + c.files) << c.count << ": registered again";
  }
}

// The date comes out as the midnight that begins the day, in seconds since 1970, and the time of
// day separately in ticks. For 19 December 2026, 15:34:12.5, the date is 1797638400 and the time
// is 54,000 + 2,040 + 12.5 = 56,052.5 seconds' worth of ticks.
TEST(ImporterInstance, RecordTimeIsARealCalendarMomentOrNone) {
  struct Case {
    std::int32_t day, month, year, hours, minutes;
    double seconds;
    std::int32_t answer;
    std::int32_t result;
    std::int64_t date;
  };
  const double nan = std::nan("");
  // The refused rows each break one rule: a day the month doesn't have, a month 13, a year before
  // 1970, an hour 24, a minute 60, seconds that are NaN or negative. The last has a good date, but
  // the plug-in answers with an error.
  const Case cases[] = {
      {19, 12, 2026, 15, 34, 12.5, 0, 0, 1797638400},   {1, 1, 1970, 0, 0, 0, 0, 0, 0},
      {29, 2, 2024, 23, 59, 59.9, 0, 0, 1709164800},    {29, 2, 2023, 1, 0, 0, 0, kUnsupported, 0},
      {31, 4, 2026, 1, 0, 0, 0, kUnsupported, 0},       {1, 13, 2026, 1, 0, 0, 0, kUnsupported, 0},
      {0, 1, 2026, 1, 0, 0, 0, kUnsupported, 0},        {1, 1, 1969, 1, 0, 0, 0, kUnsupported, 0},
      {1, 1, 2026, 24, 0, 0, 0, kUnsupported, 0},       {1, 1, 2026, 1, 60, 0, 0, kUnsupported, 0},
      {1, 1, 2026, 1, 0, nan, 0, kUnsupported, 0},      {1, 1, 2026, 1, 0, -1, 0, kUnsupported, 0},
      {19, 12, 2026, 15, 34, 12.5, 6, kUnsupported, 0},
  };
  for (const Case& c : cases) {
    Opened opened;
    ImporterRecordDateRecord& record = opened.module->recordDate;
    record.day = c.day;
    record.month = c.month;
    record.year = c.year;
    record.hours = c.hours;
    record.minutes = c.minutes;
    // The record keeps the seconds as raw storage, so the bytes of the double are copied in.
    std::memcpy(record.seconds, &c.seconds, sizeof c.seconds);
    opened.module->SetAnswer(55, c.answer);
    // Not 0, because 0 is a valid date, the first day of 1970; -1 shows that a failed call wrote
    // nothing.
    std::int64_t date = -1;
    yulmediatypes::TickTime time = -1;
    const std::string label =
        std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    EXPECT_EQ(opened.instance->GetRecordTime(&date, &time), c.result) << label;
    if (c.result == 0) {
      EXPECT_EQ(date, c.date) << label;
      EXPECT_EQ(time,
                std::llround((c.hours * 3600 + c.minutes * 60 + c.seconds) * yulmediatypes::kTicksPerSecond))
          << label;
    } else {
      EXPECT_EQ(date, -1) << label << ": untouched";
    }
  }
}

// A text may fill its field without a terminator, so the field's length has to end it. An empty
// text leaves the file name set earlier in place.
TEST(ImporterInstance, InformationTextIsReadWithinItsField) {
  struct Case {
    std::u16string text;
    bool fillsField;
    std::u16string fileName;
  };
  const std::u16string full(ImporterInstance::kInfoTextUnits, u'n');
  for (const Case& c :
       {Case{u"Reel 7", false, u"Reel 7"}, Case{full, true, full}, Case{u"", false, u"kept"}}) {
    Opened opened;
    opened.module->SetTakesInfoText(true);
    opened.instance->SetFileName(u"kept");
    std::vector<std::uint8_t>& info = opened.module->infoBytes;
    // Units that follow the field are not part of the text.
    std::fill(info.begin() + ImporterInstance::kInfoTextOffset, info.begin() + 728, 'x');
    // Zeros after a short text end it; the full text leaves no room for one.
    std::vector<char16_t> units(ImporterInstance::kInfoTextUnits, 0);
    std::copy(c.text.begin(), c.text.end(), units.begin());
    std::memcpy(info.data() + ImporterInstance::kInfoTextOffset, units.data(), units.size() * 2);
    // These two bytes form one little-endian unit, y. If reading ran on into it, the full text
    // would no longer match.
    info[ImporterInstance::kInfoTextOffset + 512] = 'y';
    info[ImporterInstance::kInfoTextOffset + 513] = 0;
    std::vector<std::uint8_t> record(800, 0);
    opened.instance->GetInfo(record.data());
    EXPECT_EQ(opened.instance->GetFileName(), c.fileName);
  }
}

// Opening and trimming belong to the instance itself, so selectors 39, 43 and 44 are answered as
// done without being passed on. Sending 39 from here would open the file behind the quiet count's
// back.
TEST(ImporterInstance, SelectorCallsKeepOffTheOpenAndTrimSelectorsAndSurviveAThrow) {
  Opened opened;
  for (std::int32_t selector : {39, 43, 44}) {
    EXPECT_EQ(opened.instance->CallSelector(nullptr, selector, 0, {}), kDone) << selector;
    EXPECT_EQ(opened.module->Count(selector), selector == 39 ? 1 : 0) << selector << ": only Open sent it";
  }
  // Other selectors do reach the plug-in, and its answer is translated into a result.
  opened.module->SetAnswer(25, 6);
  EXPECT_EQ(opened.instance->CallSelector(nullptr, 25, 0, {}), QV::Importer::ImporterErrorToKWBResult(6));
  // An exception from the plug-in is caught and reported as importer error 2.
  opened.module->throwOn = 26;
  EXPECT_EQ(opened.instance->CallSelector(nullptr, 26, 0, {}), QV::Importer::ImporterErrorToKWBResult(2));
}

// Kind 0 faults, kind 1 answers 3 and other kinds answer 0, so one entry point serves every call
// in the test below.
std::int32_t FaultingAsyncEntry(std::int32_t kind, void*, void*) {
  if (kind == 0) {
    // Volatile, so that the compiler can't drop the write that has to fault.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return kind == 1 ? 3 : 0;
}

// The call fills in the importer, the private data and the buffer itself before it runs the entry
// point. An answer of 3 from the entry comes back as importer error 28.
TEST(ImporterInstance, TheAsynchronousImporterRunsGuardedAndIsEndedByTheQuiet) {
  Opened opened;
  opened.module->asyncEntry = FaultingAsyncEntry;
  ImporterAsyncRequestRecord record{};
  const std::vector<std::uint8_t> buffer(16);
  EXPECT_EQ(opened.instance->CallAsyncModule(1, &record, &buffer, {}),
            QV::Importer::ImporterErrorToKWBResult(28));
  EXPECT_EQ(record.asyncImporter, &opened.module->privateData);
  EXPECT_EQ(record.request.privatedata, opened.instance->GetPrivateData());
  EXPECT_EQ(record.request.binaryData, buffer.data());
  EXPECT_EQ(record.request.binaryDataSize, 16);
  // Selector 46 makes the asynchronous importer on the first call, and the later calls share it.
  EXPECT_EQ(opened.module->Count(46), 1);
  // A fetch from the cache names the importer where the request names the
  // private data.
  ImporterSourceVideoRecord fetch{};
  const std::vector<std::uint8_t> none;
  EXPECT_EQ(opened.instance->CallAsyncModule(3, &fetch, &none, {}),
            QV::Importer::ImporterErrorToKWBResult(0));
  EXPECT_EQ(fetch.privatedata, &opened.module->privateData);
  EXPECT_EQ(fetch.binaryData, nullptr) << "an empty buffer is none";
  EXPECT_EQ(fetch.binaryDataSize, 0);
  EXPECT_EQ(opened.instance->CallAsyncModule(2, &record, nullptr, {}),
            QV::Importer::ImporterErrorToKWBResult(0));
  EXPECT_EQ(opened.module->Count(46), 1) << "made once";
  // Without the guard the write through null would end the test process, so this part depends on
  // it.
  if (base::FaultGuard::Enabled()) {
    EXPECT_EQ(opened.instance->CallAsyncModule(0, &record, nullptr, {}),
              QV::Importer::ImporterErrorToKWBResult(5));
    // The fault cuts the entry point short, yet the period begun around the call must still be
    // ended, or the file could no longer be quieted.
    EXPECT_EQ(opened.instance->QuietCount(), 0) << "the period of use ended";
  }
}

// The plug-in's answer of 17 is returned as an error result, and the path it handed back is taken
// over all the same.
TEST(ImporterInstance, ANewFileDescribesItsFormatAndTakesThePathThePluginHandsBack) {
  Opened opened;
  const std::u16string made = u"/clips/new.mov";
  std::vector<std::uint8_t> seen;
  opened.module->staticCall = [&](std::int32_t selector, std::intptr_t param1, std::intptr_t param2) {
    ASSERT_EQ(selector, 38);
    const auto* settings = reinterpret_cast<const std::uint8_t*>(param2);
    // Copied during the call, so the checks below see the record exactly as the plug-in got it.
    seen.assign(settings, settings + ImporterInstance::kMinNewFileSettingsBytes);
    // The plug-in's part: the new file's path in plug-in memory.
    char* block = CvNewPtrClear(static_cast<std::int32_t>((made.size() + 1) * 2));
    // Copies the 28 bytes of the 14 characters without a terminator; the block has 30 bytes and
    // was cleared, so its last unit is already zero.
    std::memcpy(block, made.data(), made.size() * 2);
    reinterpret_cast<ImporterFileAccessRecord*>(param1)->newfilename = block;
  };
  opened.module->SetAnswer(38, 17);
  // Taken before the call, so that the block the plug-in allocates shows up as a difference unless
  // the instance frees it.
  const std::int64_t live = CvLivePtrCount();
  std::vector<std::uint8_t> settings(ImporterInstance::kMinNewFileSettingsBytes, 0);
  EXPECT_EQ(opened.instance->NewFile(settings.data(), yulmediatypes::FrameRate(30000, 1001), 0.5f,
                                     YW::Rect{0, 0, 720, 480}, yulmediatypes::PixelAspectRatio{10, 11}),
            QV::Importer::ImporterErrorToKWBResult(17));
  EXPECT_EQ(opened.instance->GetPath(), made);
  EXPECT_EQ(CvLivePtrCount(), live) << "the plug-in's block was freed";

  // The fields begin at odd offsets such as 33 and 37, so they are copied out instead of read
  // through a pointer that would be misaligned.
  auto word = [&](std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, seen.data() + at, 4);
    return value;
  };
  EXPECT_EQ(word(33), 720);
  EXPECT_EQ(word(37), 480);
  EXPECT_EQ(word(41), 10);
  EXPECT_EQ(word(45), 11);
  EXPECT_EQ(word(49), 30000);
  EXPECT_EQ(word(53), 1001);
  float value = 0;
  std::memcpy(&value, seen.data() + 57, 4);
  EXPECT_EQ(value, 0.5f);
}

// Four threads make 1,200 short uses while a fifth keeps quieting. Whatever the interleaving,
// opens and quiets must alternate, starting with the open done by Opened.
TEST(ImporterInstance, QuietsRacingUsesNeverOpenTheFileTwice) {
  Opened opened;
  ImporterInstance& instance = *opened.instance;
  std::atomic<bool> stop{false};
  std::atomic<int> failedBegins{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t)
    users.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        // A begin may meet a quiet under way or a file just closed; it has to get the file open
        // again and not fail, which the zero count at the end confirms.
        if (instance.UnquietPeriodBegin(0) != kDone) {
          ++failedBegins;
          continue;
        }
        instance.CallSelector(nullptr, 25, 0, {});
        instance.UnquietPeriodEnd();
      }
    });
  std::thread quieter([&] {
    while (!stop) {
      const std::int32_t result = instance.QuietIfPossible(nullptr);
      // The quieter may find the file quiet already, close it, find it in use or run out of time;
      // a plug-in error would mean that the calls got out of step.
      EXPECT_TRUE(result == 0 || result == kDone || result == kInUse || result == kTimedOut) << result;
    }
  });
  for (auto& user : users) user.join();
  stop = true;
  quieter.join();

  EXPECT_EQ(failedBegins, 0);
  const int opens = opened.module->Count(kOpenFile);
  const int quiets = opened.module->Count(kQuietFile);
  // With strict alternation, 5 opens and 5 quiets leave the file closed, and 5 opens and 4 quiets
  // leave it open. A difference of 2 would mean it was opened twice.
  EXPECT_EQ(opens - quiets, instance.QuietCount() == ImporterInstance::kQuiet ? 0 : 1)
      << opens << " opens, " << quiets << " quiets";
  EXPECT_EQ(instance.RegisteredOpenFile(), instance.QuietCount() == 0);
}

// An invalid moment counts 0 seconds, the same as the start of 1970, so IsValid has to be asked to
// tell them apart.
TEST(UTCTime, CountsSecondsSince1970ForRealMomentsOnly) {
  struct Case {
    std::int32_t day, month, year, hour, minute, second;
    bool valid;
    std::int64_t seconds;
  };
  // The century rule shows in the leap days: 29 February 2000 is real, while 1900 + 200 gives
  // 2100, which has none. The range ends with the year 3000, and a second of 60 is refused.
  const Case cases[] = {
      {1, 1, 1970, 0, 0, 0, true, 0},
      {31, 12, 1999, 23, 59, 59, true, 946684799},
      {29, 2, 2000, 12, 0, 0, true, 951825600},
      {29, 2, 1900 + 200, 0, 0, 0, false, 0},
      {31, 12, 3000, 0, 0, 0, true, 32535129600},
      {1, 1, 3001, 0, 0, 0, false, 0},
      {31, 6, 2026, 0, 0, 0, false, 0},
      {1, 1, 2026, 0, 0, 60, false, 0},
  };
  for (const Case& c : cases) {
    const QV::UTCTime time(c.day, c.month, c.year, c.hour, c.minute, c.second);
    EXPECT_EQ(time.IsValid(), c.valid) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(time.Seconds(), c.seconds) << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
