/*
 * Tests the background writer that puts XMP packets into media files, together with the reads and
 * file times that depend on it. In the fixture tests QueueMetadataWrite posts a run to a
 * hand-driven executor, RunOne makes the attempt, and draining base::UiQueue delivers the answer
 * to the caller's callback; the result is then checked on disk. Where retries matter, a
 * ManualClock holds them as timers, and a run reaches the executor only once the clock is advanced
 * or a file use ends. The writer, the file-use counts, the open-file registry and the replaceable
 * reader are shared by the whole process, so a test has to undo what it sets. The last test ends a
 * child process in the middle of writing and inspects the files from the parent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Importer/MetadataFileUse.h"
#include "IngesthubInitialize.h"
#include "MetadataWrites.h"
#include "Tapewell/FileManager.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace {

// The top bit is set in these codes, so as 32-bit signed values they are negative. That is why
// some tests below check only that a result is less than 0.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kMissing = static_cast<std::int32_t>(0xA00F0003u);
constexpr std::int32_t kChanged = static_cast<std::int32_t>(0xA00F0009u);

// An executor that runs what was posted only when the test says so, and
// keeps the delay each call was posted with.
class ManualExecutor final : public yulcore::threads::AsyncThreadedExecutor {
 public:
  // The second argument is dropped and the delay is recorded as 0, which lets NextDelay() tell an
  // immediate run from a delayed one.
  void Post(Task task, std::int32_t) override { tasks_.push_back({std::move(task), 0}); }
  // The delay is only recorded: tasks stay in posting order and a long delay does not hold one
  // back from RunOne().
  void PostDelayed(Task task, std::int64_t delay) override { tasks_.push_back({std::move(task), delay}); }
  void Pause() override {}
  void Resume() override {}
  // Discards what was posted without running it, so a write that still gets done after a stop was
  // not done by a task from this queue.
  void Stop() override { tasks_.clear(); }
  std::size_t Pending() override { return tasks_.size(); }
  // The delay of the next call (-1 when none is queued).
  std::int64_t NextDelay() const { return tasks_.empty() ? -1 : tasks_.front().delay; }
  // Needs a queued task, since front() on an empty deque is undefined; check Pending() first.
  void RunOne() {
    // The task is moved out and its entry removed before the call, because a run may post a
    // further one or stop the executor, and both change the deque.
    Task task = std::move(tasks_.front().task);
    tasks_.pop_front();
    task();
  }

 private:
  struct Posted {
    Task task;
    std::int64_t delay;
  };
  std::deque<Posted> tasks_;
};

// Builds the serialized packet a caller would queue. Equal arguments are expected to give equal
// bytes: tests compare what a read returns with a second call of this function.
std::string Packet(const char* tape, const char* documentID = nullptr) {
  SXMPMeta meta;
  meta.SetProperty(kXMP_NS_DM, "xmpDM:tapeName", tape);
  if (documentID) meta.SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", documentID);
  std::string text;
  meta.SerializeToBuffer(&text);
  return text;
}

// Goes to the file through the XMP toolkit and not through the service, so a packet that is merely
// queued does not show up here. Each stage that can fail has its own marker text, so a failed
// comparison tells whether the open, the packet or the property was missing.
std::string Read(const std::string& path, const char* ns, const char* name) {
  SXMPFiles file;
  if (!file.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead)) return "<no open>";
  SXMPMeta meta;
  if (!file.GetXMP(&meta)) return "<no xmp>";
  std::string value;
  return meta.GetProperty(ns, name, &value, nullptr) ? value : "<none>";
}

// Sets both access and modification time, in whole seconds. Tests use it to place a file clearly
// before or after another moment without sleeping.
void SetTime(const std::string& path, std::time_t when) {
  struct utimbuf times {
    when, when
  };
  ::utime(path.c_str(), &times);
}

// A QuickTime movie made by ffmpeg, with no XMP in it.
std::string MakeMovie(const std::string& path) {
  // At 25 frames a second, 0.2 s comes to 5 small frames. A failed command is recorded as a test
  // failure, but the path is still returned and the test goes on.
  if (!kelvra::testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 "
          "-c:v mjpeg " +
          kelvra::testkit::Quote(path)))
    ADD_FAILURE() << "ffmpeg made no movie";
  return path;
}

// A file's owner as the file manager sees it: each request to close is
// counted, runs `whenAsked` and is answered with `answer`, once `released`
// is set.
struct HeldOwner final : YW::IOpenFileOwner {
  // The counts are constants because the test owns the object: no Release() ever deletes it, and
  // it must stay alive for as long as it is registered.
  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::int32_t RequestCloseFile(std::int32_t) override {
    // Called before the mutex is taken, so the hook can call into other code without holding this
    // owner's lock.
    if (whenAsked) whenAsked();
    std::unique_lock hold(lock);
    ++asked;
    changed.notify_all();
    // Waiting gives up the mutex, which lets WaitUntilAsked() see the new count and Let() set the
    // flag while the caller is blocked here. With `released` set beforehand the call returns at
    // once.
    changed.wait(hold, [this] { return released; });
    return answer;
  }
  void WaitUntilAsked(int times) {
    std::unique_lock hold(lock);
    // Gives up after 20 seconds and returns the same way as on success, so a caller that needs
    // certainty has to look at `asked` itself.
    changed.wait_for(hold, std::chrono::seconds(20), [&] { return asked >= times; });
  }
  void Let() {
    // The flag is never cleared again: one call frees the request now blocked and lets later ones
    // straight through.
    std::lock_guard hold(lock);
    released = true;
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  int asked = 0;
  bool released = false;
  std::int32_t answer = 0;
  std::function<void()> whenAsked;
};

// Gives each test a fresh writer whose runs happen on the test's own thread, when it calls
// RunOne(), and a folder for its files.
class MetadataService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers left over from an earlier test are delivered first, then the old writer is stopped,
    // so that the next queued write starts with the executor handed out here.
    base::UiQueue::Get().Drain();
    ingesthub::ShutdownMetadataWrites();
    ingesthub::SetMetadataWriteExecutorMakerForTesting([this] { return executor; });
    dir = kelvra::testkit::TempPath("xmp-service");
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The stop comes while the maker is still set, and the maker is then removed because its
    // lambda holds `this`, which is about to be destroyed. The final drain keeps answers made by
    // the stop from reaching the next test.
    ingesthub::ShutdownMetadataWrites();
    ingesthub::SetMetadataWriteExecutorMakerForTesting(nullptr);
    base::UiQueue::Get().Drain();
  }
  std::string Movie(const std::string& name) { return MakeMovie(dir + "/" + name); }
  // The callback keeps a plain pointer, so the vector must live until the queue has been drained
  // of the answer. An empty vector means "not answered yet", and two entries would reveal a write
  // answered twice.
  ingesthub::MetadataWriteCompletion Into(std::vector<std::int32_t>* results) {
    return [results](std::int32_t result) { results->push_back(result); };
  }

  // Shared with the service, so a test can still ask for Pending() after the service has let go of
  // its own reference.
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::string dir;
};

TEST_F(MetadataService, QueueMetadataWriteSupersedesAndAReadSeesTheQueuedPacketUntilTheFileMoves) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string movie = Movie("take.mov");
  const std::u16string path = yulcore::ToUTF16(movie);
  std::vector<std::int32_t> first, second;
  // Dated 100 s back so that the later change to 5 s back is plainly newer, even with times in
  // whole seconds.
  SetTime(movie, std::time(nullptr) - 100);
  std::uint64_t known = 0;
  ingesthub::GetMetadataModificationTime(path, true, &known, nullptr);
  ASSERT_NE(known, 0u);
  // The last argument is the file time the caller based its packet on. The writer compares it with
  // the file when the run comes; 0 turns that check off, as the third write below shows.
  EXPECT_EQ(ingesthub::QueueMetadataWrite(path, Packet("Reel 1"), false, Into(&first), -1, known), 0);
  EXPECT_EQ(ingesthub::QueueMetadataWrite(path, Packet("Reel 2"), false, Into(&second), -1, known), 0);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(first, std::vector<std::int32_t>{kFailed}) << "the superseded write is told at once";
  EXPECT_EQ(executor->Pending(), 1u) << "one run of the writer for both";

  // Before the write: the queued bytes, without opening the file.
  YW::BinaryData packet;
  // `stale` starts as true and `canWrite` as false, the opposite of what is expected, so the
  // checks prove that the read set both.
  bool canWrite = false, stale = true;
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  EXPECT_EQ(std::string(packet.Data(), packet.Data() + packet.Size()), Packet("Reel 2"));
  EXPECT_TRUE(canWrite);
  EXPECT_FALSE(stale);
  // Once the file changed after the queued packet, the file is read again.
  SetTime(movie, std::time(nullptr) - 5);
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  // The file has moved from 100 s back to 5 s back, past the known time, so the queued packet no
  // longer stands for it although it is still in the queue.
  EXPECT_EQ(std::string(packet.Data(), packet.Data() + packet.Size()).find("Reel 2"), std::string::npos);

  // The write, made after the file changed, is abandoned.
  executor->RunOne();
  base::UiQueue::Get().Drain();
  // The file was not touched by this attempt, and the answer is kChanged and not the kFailed given
  // to a superseded write.
  EXPECT_EQ(second, std::vector<std::int32_t>{kChanged});
  EXPECT_EQ(Read(movie, kXMP_NS_DM, "xmpDM:tapeName"), "<no xmp>");
  EXPECT_EQ(executor->Pending(), 0u);

  // Without a known time the write goes in; the read then opens the file.
  std::vector<std::int32_t> third;
  EXPECT_EQ(ingesthub::QueueMetadataWrite(path, Packet("Reel 3"), false, Into(&third), -1, 0), 0);
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(third, std::vector<std::int32_t>{0});
  EXPECT_EQ(Read(movie, kXMP_NS_DM, "xmpDM:tapeName"), "Reel 3");
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  const std::string read(packet.Data(), packet.Data() + packet.Size());
  // Packet() sets no MetadataDate, so finding one proves that these bytes came from the saved file
  // and not from the queued packet.
  EXPECT_NE(read.find("xmp:MetadataDate"), std::string::npos) << "the writer's save, read from the file";
}

TEST_F(MetadataService, AFileInUseIsRetriedEveryTenSecondsAndGoesWhenTheLastUseEnds) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  // The retries wait on the process clock; its file time is the real one,
  // against which the files' own times are judged.
  base::ManualClock clock(0, (static_cast<std::uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull);
  // From here on time stands still until Advance() is called, which makes the ten seconds exact
  // and free of real waiting.
  base::ScopedClock installed(clock);
  const std::string movie = Movie("busy.mov");
  const std::u16string path = yulcore::ToUTF16(movie);
  std::vector<std::int32_t> results;
  // Begun twice on purpose: uses are counted, and ending only one of them must not let the write
  // through.
  QV::BeginMetadataFileUse(path);
  QV::BeginMetadataFileUse(path);
  ASSERT_EQ(ingesthub::QueueMetadataWrite(path, Packet("Reel 4"), false, Into(&results), -1, 0), 0);
  executor->RunOne();
  // Each round checks that a failed attempt left exactly one timer, due 10,000,000 microseconds
  // later, and nothing on the executor. Advancing by that amount fires it, which posts the next
  // run, and that run finds the file still in use and sets the timer again. After the first
  // attempt this makes three more, so a limit of -1 has not ended the write.
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(clock.PendingTimers(), 1u) << "run " << run;
    EXPECT_EQ(*clock.NextTimerDue() - clock.Microseconds(), 10000000) << "run " << run;
    EXPECT_EQ(executor->Pending(), 0u) << "nothing runs before the ten seconds";
    clock.Advance(10000000);
    ASSERT_EQ(executor->Pending(), 1u) << "run " << run;
    executor->RunOne();
  }
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(Read(movie, kXMP_NS_DM, "xmpDM:tapeName"), "<no xmp>");
  // The timer of the fourth attempt is still pending here, so a run appearing without Advance()
  // can come only from the end of the use.
  QV::EndMetadataFileUse(path);
  EXPECT_EQ(executor->Pending(), 0u) << "one use is still open";
  QV::EndMetadataFileUse(path);
  ASSERT_EQ(executor->Pending(), 1u) << "the last end posts a run at once, not waiting for the retry";
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(results, std::vector<std::int32_t>{0});
  EXPECT_EQ(Read(movie, kXMP_NS_DM, "xmpDM:tapeName"), "Reel 4");
  EXPECT_EQ(clock.PendingTimers(), 0u) << "no retry outlives the write";
}

// The last use of a file ends while the writer is at work on another file:
// the release finds nothing queued (the run holds the writes), yet the
// write it let through goes right after that run, not at the retry.
TEST_F(MetadataService, ALastUseEndingDuringARunLetsItsWriteGoRightAfter) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  // The second argument is the present as a file time: Unix seconds plus the 11644473600 s between
  // 1601 and 1970, times 10,000,000 for units of 100 ns. Unix time 0 would give
  // 116444736000000000.
  base::ManualClock clock(0, (static_cast<std::uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull);
  base::ScopedClock installed(clock);
  // The prefixes carry the test: with the other file first in path order, its owner would release
  // the busy file before that file's turn, and a single run would write both.
  const std::string busy = Movie("a-busy.mov");
  const std::string other = Movie("b-other.mov");
  const std::u16string busyPath = yulcore::ToUTF16(busy);
  const std::u16string otherPath = yulcore::ToUTF16(other);
  QV::BeginMetadataFileUse(busyPath);
  // The writer tries the busy file first (the writes go in path order) and
  // finds it in use; the other file's owner, asked to close it next, lets
  // go of the busy file then, as a player closing its clips would.
  HeldOwner owner;
  // Set before registering, so the request to close is answered at once; RunOne() runs on this
  // thread and nobody else could call Let().
  owner.released = true;
  owner.whenAsked = [&busyPath] { QV::EndMetadataFileUse(busyPath); };
  YW::FileManager::RegisterOpenFile(&owner, otherPath, 0, 1);
  std::vector<std::int32_t> busyResults, otherResults;
  ASSERT_EQ(ingesthub::QueueMetadataWrite(busyPath, Packet("Reel A"), false, Into(&busyResults), -1, 0), 0);
  ASSERT_EQ(ingesthub::QueueMetadataWrite(otherPath, Packet("Reel B"), false, Into(&otherResults), -1, 0), 0);
  ASSERT_EQ(executor->Pending(), 1u);
  executor->RunOne();
  // The registry was given the address of a local object, so it has to be removed before the test
  // returns.
  YW::FileManager::UnregisterOpenFile(&owner);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(owner.asked, 1);
  EXPECT_EQ(QV::MetadataFileUseCount(busyPath), 0);
  EXPECT_EQ(otherResults, std::vector<std::int32_t>{0});
  EXPECT_TRUE(busyResults.empty()) << "the busy file was in use when its turn came";
  ASSERT_EQ(executor->Pending(), 1u) << "the released file's write waits for the ten-second retry";
  // Pending() alone would not separate a run posted for now from one posted with a delay, hence
  // the check of the recorded delay.
  EXPECT_EQ(executor->NextDelay(), 0);
  EXPECT_EQ(clock.PendingTimers(), 0u) << "no retry is left waiting beside the run";
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(busyResults, std::vector<std::int32_t>{0});
  EXPECT_EQ(Read(busy, kXMP_NS_DM, "xmpDM:tapeName"), "Reel A");
  EXPECT_EQ(Read(other, kXMP_NS_DM, "xmpDM:tapeName"), "Reel B");
  EXPECT_EQ(executor->Pending(), 0u);
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(MetadataService, AFileAnotherUpdaterHoldsIsTriedAgainNotDropped) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  base::ManualClock clock(0, (static_cast<std::uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull);
  base::ScopedClock installed(clock);
  const std::string movie = Movie("held.mov");
  const std::u16string path = yulcore::ToUTF16(movie);
  // Another updater's lock on the file, as a process the program started
  // at the moment of an earlier write holds it until it runs its program.
  const int holder = ::open(movie.c_str(), O_RDWR);
  // flock() belongs to the open file description, not to the process, so this separate open()
  // blocks the writer even though both are in the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::vector<std::int32_t> results;
  ASSERT_EQ(ingesthub::QueueMetadataWrite(path, Packet("Reel 8"), false, Into(&results), -1, 0), 0);
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(results.empty()) << "a busy file is no reason to give the write up";
  YW::BinaryData packet;
  bool canWrite = false, stale = false;
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  EXPECT_EQ(std::string(packet.Data(), packet.Data() + packet.Size()), Packet("Reel 8"))
      << "readers still see the queued packet";
  ASSERT_EQ(clock.PendingTimers(), 1u);
  ::close(holder);
  // With its descriptor closed the lock is gone, and the ten-second timer brings the writer back
  // to the file.
  clock.Advance(10000000);
  ASSERT_EQ(executor->Pending(), 1u);
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(results, std::vector<std::int32_t>{0});
  EXPECT_EQ(Read(movie, kXMP_NS_DM, "xmpDM:tapeName"), "Reel 8");
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(MetadataService, WritesThatCannotSucceedEndAndTheirCallersAreTold) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  // One way for a write to end on its first run. A null `packet` stands for a valid one, and
  // `retryLimit` is passed on to the queue as it is.
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> prepare;  // gives the path to write
    const char* packet;
    std::int32_t retryLimit;
    std::int32_t result;
  };
  const std::string garbage = "<not xmp";
  const Case cases[] = {
      {"a file gone",
       [](const std::string& m) {
         std::filesystem::remove(m);
         return m;
       },
       nullptr, -1, kMissing},
      {"a read-only file",
       [](const std::string& m) {
         ::chmod(m.c_str(), 0444);
         // A file that exists but may not be written is answered with the same kMissing as one
         // that is gone.
         return m;
       },
       nullptr, -1, kMissing},
      {"a packet that does not parse", [](const std::string& m) { return m; }, "<not xmp", -1, kFailed},
      {"one attempt allowed", [](const std::string& m) { return m; }, nullptr, 0, 0},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own movie, since the earlier ones delete theirs or change its mode.
    const std::string movie = c.prepare(Movie("fail" + std::to_string(serial++) + ".mov"));
    std::vector<std::int32_t> results;
    ASSERT_EQ(ingesthub::QueueMetadataWrite(yulcore::ToUTF16(movie), c.packet ? c.packet : Packet("Reel 5"),
                                            false, Into(&results), c.retryLimit, 0),
              0);
    // One run has to settle each case. With a retry limit of 0 the first attempt is still made, so
    // the limit counts the attempts after it, and the write succeeds.
    executor->RunOne();
    base::UiQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<std::int32_t>{c.result});
    EXPECT_EQ(executor->Pending(), 0u) << "not tried again";
  }
  // A format the toolkit does not know is refused at once.
  EXPECT_EQ(
      ingesthub::QueueMetadataWrite(yulcore::ToUTF16(dir + "/clip.kvr"), Packet("x"), false, nullptr, -1, 0),
      kFailed);
}

TEST_F(MetadataService, TheLastStopGivesEachQueuedWriteOneLastAttemptAndItsAnswer) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string free = Movie("free.mov");
  const std::string busy = Movie("held.mov");
  std::vector<std::int32_t> freeResults, busyResults;
  QV::BeginMetadataFileUse(yulcore::ToUTF16(busy));
  ASSERT_EQ(ingesthub::QueueMetadataWrite(yulcore::ToUTF16(free), Packet("Reel 6"), false, Into(&freeResults),
                                          -1, 0),
            0);
  ASSERT_EQ(ingesthub::QueueMetadataWrite(yulcore::ToUTF16(busy), Packet("Reel 7"), false, Into(&busyResults),
                                          -1, 0),
            0);
  // RunOne() is not called in this test, and ManualExecutor runs nothing by itself, so the
  // attempts are made by the stop and not by the posted run.
  ingesthub::ShutdownMetadataWrites();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(freeResults, std::vector<std::int32_t>{0});
  EXPECT_EQ(busyResults, std::vector<std::int32_t>{kFailed}) << "still in use: told, not dropped";
  EXPECT_EQ(Read(free, kXMP_NS_DM, "xmpDM:tapeName"), "Reel 6");
  EXPECT_EQ(ingesthub::GetMetadataWriteExecutor(), nullptr);
  // The use count is separate from the writer and outlives its stop, so the begin above still
  // needs its matching end.
  QV::EndMetadataFileUse(yulcore::ToUTF16(busy));
  // Nothing is left behind for the path.
  YW::BinaryData packet;
  bool canWrite = false, stale = false;
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(yulcore::ToUTF16(busy), false, packet, &canWrite, &stale),
            0);
  EXPECT_EQ(std::string(packet.Data(), packet.Data() + packet.Size()).find("Reel 7"), std::string::npos);
}

TEST_F(MetadataService, ReadMetadataFromPathRepairsOnlyWhenAllowed) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string movie = Movie("repair.mov");
  const std::u16string path = yulcore::ToUTF16(movie);
  YW::BinaryData packet;
  // The two flags start opposite to the expected values, so an untouched one fails the checks.
  bool canWrite = false, stale = true;
  // Not allowed: the missing id stays missing, nothing is queued.
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  EXPECT_TRUE(canWrite);
  EXPECT_FALSE(stale);
  std::string text(packet.Data(), packet.Data() + packet.Size());
  EXPECT_EQ(text.find("DocumentID"), std::string::npos);
  EXPECT_EQ(executor->Pending(), 0u);
  // Allowed: the packet comes back with ids and is queued for the file.
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, true, packet, &canWrite, &stale), 0);
  text.assign(packet.Data(), packet.Data() + packet.Size());
  SXMPMeta repaired(text.data(), static_cast<XMP_StringLen>(text.size()));
  std::string documentID;
  // Ids are made in memory by the read; the file gets them only when the queued write runs, and
  // then must hold the very id returned here.
  ASSERT_TRUE(repaired.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &documentID, nullptr));
  EXPECT_EQ(executor->Pending(), 1u);
  executor->RunOne();
  EXPECT_EQ(Read(movie, kXMP_NS_XMP_MM, "xmpMM:DocumentID"), documentID);

  // A file changed after its packet was saved: stale unless repaired, and
  // the repair records a change of the content.
  SXMPMeta old;
  // The packet claims to have been saved in 2001 while the file's own modification time is now,
  // which is what makes its content count as changed since.
  old.SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", "xmp.did:0123");
  old.SetProperty(kXMP_NS_XMP, "xmp:MetadataDate", "2001-01-01T00:00:00Z");
  {
    // The block closes and destroys the file object before the service opens the same movie.
    SXMPFiles file;
    ASSERT_TRUE(file.OpenFile(movie, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
    file.PutXMP(old);
    file.CloseFile();
  }
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, false, packet, &canWrite, &stale), 0);
  EXPECT_TRUE(stale);
  // The file is the same as in the call before; only the permission to repair differs, and the
  // returned packet is brought up to date, so it is no longer stale.
  EXPECT_EQ(ingesthub::ReadMetadataFromPathDefault(path, true, packet, &canWrite, &stale), 0);
  EXPECT_FALSE(stale);
  text.assign(packet.Data(), packet.Data() + packet.Size());
  SXMPMeta fresh(text.data(), static_cast<XMP_StringLen>(text.size()));
  SXMPDocOps doc;
  doc.OpenXMP(&fresh, "");
  std::string change;
  // A change id for the /content part is how the repair records that the media changed, while the
  // DocumentID checked below is left alone.
  EXPECT_TRUE(doc.GetPartChangeID("/content", &change));
  EXPECT_NE(change, "");
  std::string kept;
  fresh.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &kept, nullptr);
  EXPECT_EQ(kept, "xmp.did:0123") << "the document stays the same document";
}

// Only file times matter here, so the media file need not be a real movie. The sidecar is found by
// its name: clip.xmp beside clip.m2t.
TEST_F(MetadataService, ANewerSidecarGovernsTheModificationTimeAndOneInTheFutureIsIgnored) {
  const std::string media = dir + "/clip.m2t";
  const std::string sidecar = dir + "/clip.xmp";
  ASSERT_TRUE(kelvra::testkit::WriteFile(media, std::string(188, 'G')));
  ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, Packet("Reel 8")));
  // Read once so that all the times in the table are measured from the same moment.
  const std::time_t now = std::time(nullptr);
  struct Case {
    // The last row asks for the sidecar and still expects the media time: a date an hour ahead
    // outweighs the preference.
    const char* what;
    std::time_t mediaTime, sidecarTime;
    bool preferSidecar;
    bool sidecarGoverns;
  } cases[] = {
      {"a newer sidecar", now - 3600, now - 60, false, true},
      {"an older sidecar", now - 60, now - 3600, false, false},
      {"an older sidecar preferred", now - 60, now - 3600, true, true},
      {"a sidecar in the future", now - 60, now + 3600, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTime(media, c.mediaTime);
    SetTime(sidecar, c.sidecarTime);
    std::uint64_t time = 0;
    XMP_DateTime date;
    ingesthub::GetMetadataModificationTime(yulcore::ToUTF16(media), c.preferSidecar, &time, &date);
    const std::time_t governing = c.sidecarGoverns ? c.sidecarTime : c.mediaTime;
    // The same conversion to file time as for the clocks above: seconds since 1601 in units of 100
    // ns.
    EXPECT_EQ(time, (static_cast<std::uint64_t>(governing) + 11644473600ull) * 10000000ull);
    // The date is 30 s earlier.
    XMP_DateTime expected;
    // A governing time of 12:00:10 is thus expected as 11:59:40. Hour, minute and second are all
    // compared because 30 s can carry into each of them, and the comparison is in local time.
    const std::time_t earlier = governing - 30;
    std::tm local{};
    ::localtime_r(&earlier, &local);
    EXPECT_EQ(date.hour, local.tm_hour);
    EXPECT_EQ(date.minute, local.tm_min);
    EXPECT_EQ(date.second, local.tm_sec);
    (void)expected;
  }
  // A media file dated in the future has no time.
  SetTime(media, now + 7200);
  std::filesystem::remove(sidecar);
  // Starts at 1 so that the expected 0 must have been written by the call. The date is optional,
  // and null is passed for it here.
  std::uint64_t time = 1;
  ingesthub::GetMetadataModificationTime(yulcore::ToUTF16(media), false, &time, nullptr);
  EXPECT_EQ(time, 0u);
}

// Stands in for the library's reader and leaves a trace in each output: the path's own bytes as
// data, both flags set, and a result of 7 that cannot be taken for success (0) or a failure
// (negative).
std::int32_t Replacement(const std::u16string& path, bool, YW::BinaryData& data, bool& canWrite,
                         bool& contentStale) {
  data = YW::BinaryData(path.data(), static_cast<std::int32_t>(path.size() * 2));
  canWrite = true;
  contentStale = true;
  return 7;
}

TEST(ReadMetadataFromPath, AReaderSetInPlaceOfTheLibrarysOwnIsAskedInstead) {
  const std::string path = kelvra::testkit::TempPath("plain.bin");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, "no xmp here"));
  YW::BinaryData data;
  bool canWrite = true;
  bool stale = true;
  // The library's own reader fails on this path, so the later 7 for the same path can come only
  // from the replacement.
  EXPECT_LT(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, canWrite, stale), 0);

  SXMPMeta packet;
  packet.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Kelvra");
  std::string text;
  packet.SerializeToBuffer(&text, 0, 0, "\n");
  const std::string sidecar = kelvra::testkit::TempPath("take.xmp");
  ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, text));
  // Given the path of an .xmp file itself, the reader returns that file's packet.
  EXPECT_EQ(ingesthub::ReadMetadataFromPath(yulcore::ToUTF16(sidecar), false, data, canWrite, stale), 0);
  const std::string read(data.Data(), data.Data() + data.Size());
  EXPECT_NE(read.find("Kelvra"), std::string::npos) << read;
  EXPECT_FALSE(stale);

  ingesthub::SetReadMetadataFromPathFunction(Replacement);
  EXPECT_EQ(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, canWrite, stale), 7);
  EXPECT_TRUE(stale);
  // The path has 17 UTF-16 units of 2 bytes each, which makes 34.
  EXPECT_EQ(data.Size(), 34u);
  // The replacement holds for the whole process. Null brings the library's own reader back, as the
  // failure on the next line confirms.
  ingesthub::SetReadMetadataFromPathFunction(nullptr);
  EXPECT_LT(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, canWrite, stale), 0);
}

TEST(QueueMetadataWrite, AFlushBeforeAnyWriteReachesTheMainThreadAtOnce) {
  // Makes sure no writer is running, whatever tests came before. With nothing to wait for, the
  // callback is still not called from inside the flush but goes through the UI queue.
  ingesthub::ShutdownMetadataWrites();
  bool flushed = false;
  ingesthub::FlushPendingMetadataWrites([&flushed] { flushed = true; });
  EXPECT_FALSE(flushed);
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(flushed);
}

// Kept for the whole process: the writer reaches it while the process ends.
HeldOwner* sLateOwner = nullptr;

// In a process of its own: a first write is done (what it started on the
// way stays started), then one write is waiting for its retry (its file's
// owner said "not now"), another is under way (its owner is still closing
// the file), and the process ends without the library's last stop.
[[noreturn]] void EndTheProcessWhileWriting(const std::string& done, const std::string& waiting,
                                            const std::string& underWay) {
  bool written = false;
  ingesthub::QueueMetadataWrite(
      yulcore::ToUTF16(done), Packet("Reel D"), false,
      [&written](std::int32_t result) { written = result == 0; }, -1, 0);
  // The answer arrives through the UI queue, so the wait has to drain it each time or `written`
  // would never change.
  kelvra::testkit::WaitFor([&] {
    base::UiQueue::Get().Drain();
    return written;
  });
  auto* refusing = new HeldOwner;
  // Answers at once with a refusal, in contrast to the next owner, which is not released and so
  // blocks the writer inside its request.
  refusing->released = true;
  refusing->answer = -1;
  YW::FileManager::RegisterOpenFile(refusing, yulcore::ToUTF16(waiting), 0, 1);
  sLateOwner = new HeldOwner;
  YW::FileManager::RegisterOpenFile(sLateOwner, yulcore::ToUTF16(underWay), 0, 1);
  ingesthub::QueueMetadataWrite(yulcore::ToUTF16(waiting), Packet("Reel W"), false, nullptr, -1, 0);
  // The second write is queued only after this refusal. Were both queued together, a-under-way.mov
  // would come first in path order and block the run before b-waiting.mov had been tried.
  refusing->WaitUntilAsked(1);
  ingesthub::QueueMetadataWrite(yulcore::ToUTF16(underWay), Packet("Reel U"), false, nullptr, -1, 0);
  sLateOwner->WaitUntilAsked(1);
  // Runs first at the end of the process: the write under way goes on
  // while the process ends.
  std::atexit([] { sLateOwner->Let(); });
  // exit() runs the handlers and destroys static objects but not this function's locals, so both
  // owners, made with new, stay valid to the end.
  std::exit(0);
}

TEST(QueueMetadataWrite, AProcessEndingWithoutTheLastStopFinishesTheWriteUnderWayAndWritesWhatWaits) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  // In this style the child starts the program afresh and runs the test from its top, so
  // everything before EXPECT_EXIT is executed in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process that ends is this program started again for this test
  // alone; it finds the movies this one made through the environment.
  constexpr const char* kFolder = "KELVRA_TEST_XMP_AT_EXIT";
  std::string folder;
  // Set only in the child, which must use the parent's movies; otherwise it would make a folder of
  // its own and the checks at the end would look at untouched files.
  if (const char* given = std::getenv(kFolder)) {
    folder = given;
  } else {
    folder = kelvra::testkit::TempPath("xmp-at-exit");
    std::filesystem::create_directories(folder);
    for (const char* name : {"a-under-way.mov", "b-waiting.mov", "c-done.mov"})
      MakeMovie(folder + "/" + name);
    ::setenv(kFolder, folder.c_str(), 1);
  }
  const std::string underWay = folder + "/a-under-way.mov";
  const std::string waiting = folder + "/b-waiting.mov";
  const std::string done = folder + "/c-done.mov";
  // The child never gets past this statement. The parent waits for its exit with code 0 and alone
  // makes the checks that follow.
  EXPECT_EXIT(EndTheProcessWhileWriting(done, waiting, underWay), ::testing::ExitedWithCode(0), "");
  ::unsetenv(kFolder);
  // With the variable removed, a repeat of the test in this process makes new movies. The files
  // are read only now, after the child has ended, so they show what was written during its exit.
  EXPECT_EQ(Read(done, kXMP_NS_DM, "xmpDM:tapeName"), "Reel D");
  EXPECT_EQ(Read(underWay, kXMP_NS_DM, "xmpDM:tapeName"), "Reel U") << "the write under way was finished";
  EXPECT_EQ(Read(waiting, kXMP_NS_DM, "xmpDM:tapeName"), "Reel W") << "the waiting write was made at the end";
}

}  // namespace
