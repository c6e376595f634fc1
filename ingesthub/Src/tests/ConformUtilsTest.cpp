/*
 * Tests when media counts as needing conform, how the walk over sequences, projects and selections
 * reports progress, and how the wait for pending media ends. Fakes for the project model supply
 * clips and files whose state the tests set; the fake progress logs its ranges and steps as text,
 * and the fake audio queue logs pause and resume. Comparing whole logs checks order as well as
 * balance: an open must have its close, even when the walk stops early or throws. The wait runs on
 * a second thread against a manual clock, so a minute passes without real sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConformUtils.h"
#include "FakeAudioSourceQueue.h"
#include "KWBFoundation/ClassFactory.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "WorkerPause.h"
#include "base/Clock.h"
#include "yulcore/Contract.h"

namespace {

using namespace stackroot_testing;
using Log = std::vector<std::string>;

const KWB::ImmutableString kLabel{"QV.Station.ConformedAudio"};

// The queue logs the pause and resume of the conform run.
using PauseLog = ingesthub_testing::FakeAudioSourceQueue;

Ref<AudioFile> Unfinished() { return Make<AudioFile>(false); }
Ref<KWB::KWBUnknown> Base(const Ref<AudioFile>& file) { return As<KWB::KWBUnknown>(file); }
Ref<JQ::IProgress> P(const Ref<Progress>& progress) { return As<JQ::IProgress>(progress); }
Ref<JQ::IProject> ProjectOf(const Ref<ProjectItem>& root) {
  return As<JQ::IProject>(Make<Project>(As<JQ::IProjectItem>(root)));
}
Ref<JQ::IProjectItem> Item(const Ref<ProjectItem>& item) { return As<JQ::IProjectItem>(item); }
Ref<JQ::ISequence> Seq(const Ref<Sequence>& sequence) { return As<JQ::ISequence>(sequence); }

TEST(ConformUtils, AClipNeedsConformWhileItsFileBackedSourceIsUnfinished) {
  PauseLog pauses;
  auto unfinished = Unfinished();
  auto stopped = Unfinished();
  stopped->finishWhenRun = false;  // a run the abort object stopped
  struct Case {
    const char* name;
    Ref<JQ::IClip> clip;
    bool conformNow;
    bool needs;
    Log pauses;
  };
  // The order matters: the first and the sixth case share one file, and the sixth runs it to its
  // end. Swapped, the first would find a finished file.
  const Case cases[] = {
      {"not yet conformed", MediaClip(Base(unfinished)), false, true, {}},
      {"finished", MediaClip(Base(Make<AudioFile>(true))), false, false, {}},
      {"no audio stream", MediaClip({}), false, false, {}},
      {"not file-backed", MediaClip(As<KWB::KWBUnknown>(Make<Progress>())), false, false, {}},
      {"a sequence's clip", SequenceClip(Make<Sequence>(Tracks({}), Tracks({}))), false, false, {}},
      {"conformed now", MediaClip(Base(unfinished)), true, false, {"paused", "resumed"}},
      {"stopped during the run", MediaClip(Base(stopped)), true, true, {"paused", "resumed"}},
  };
  for (const Case& c : cases) {
    pauses.log.clear();
    auto progress = Make<Progress>();
    EXPECT_EQ(QV::ConformUtils::NeedsConform(c.clip, c.conformNow, kLabel, nullptr, P(progress)), c.needs)
        << c.name;
    EXPECT_EQ(pauses.log, c.pauses) << c.name;
    EXPECT_EQ(progress->calls, c.conformNow ? Log{"step"} : Log{}) << c.name;
  }
  // One run in total: asking about the file in the first case did not start it.
  EXPECT_EQ(unfinished->runs, 1);
  EXPECT_THROW(QV::ConformUtils::NeedsConform(Ref<JQ::IClip>(), false, kLabel, nullptr, {}),
               KWB::NullInterfaceException);
}

TEST(ConformUtils, TheWorkersAreResumedWhenTheRunThrows) {
  PauseLog pauses;
  auto file = Unfinished();
  file->onRun = [] { throw std::runtime_error("disk gone"); };
  EXPECT_THROW(QV::ConformUtils::NeedsConform(MediaClip(Base(file)), true, kLabel, nullptr, {}),
               std::runtime_error);
  // The exception passes through to the caller, yet the resume is logged, so the workers do not
  // stay paused after a failed run.
  EXPECT_EQ(pauses.log, (Log{"paused", "resumed"}));
}

TEST(ConformUtils, ASequenceOpensARangePerListAndClosesEachOne) {
  auto finished = [] { return MediaClip(Base(Make<AudioFile>(true))); };
  auto sequence = Make<Sequence>(Tracks({{}, {finished(), finished(), finished()}}), Tracks({}));
  auto progress = Make<Progress>();
  EXPECT_FALSE(QV::ConformUtils::NeedsConform(Seq(sequence), false, kLabel, nullptr, P(progress)));
  // Two tracks open a range of 2; inside it the empty track opens 0 and the other opens 3 for its
  // clips. The first inner range closes before the second one opens.
  EXPECT_EQ(progress->calls, (Log{"open 2", "open 0", "close", "open 3", "close", "close"}));

  // The first clip that needs conforming ends the walk; a nested sequence
  // is followed.
  auto nested = Make<Sequence>(Tracks({{MediaClip(Base(Unfinished()))}}), Tracks({}));
  auto outer = Make<Sequence>(Tracks({{finished(), SequenceClip(nested), finished()}}), Tracks({}));
  progress = Make<Progress>();
  EXPECT_TRUE(QV::ConformUtils::NeedsConform(Seq(outer), false, kLabel, nullptr, P(progress)));
  // One outer track, its three clips, then the nested track and its single clip give 1, 3, 1, 1.
  // The four closes follow as the walk unwinds from the unfinished clip.
  EXPECT_EQ(progress->calls,
            (Log{"open 1", "open 3", "open 1", "open 1", "close", "close", "close", "close"}));

  // Without audio tracks: an error, with nothing left open.
  progress = Make<Progress>();
  // This call and the broken one below share a progress object. The log checked at the end holds
  // entries of the broken walk alone, which shows that the missing track group failed before a
  // range was opened.
  auto silent = Make<Sequence>(Ref<JQ::ITrackGroup>(), Tracks({}));
  EXPECT_THROW(QV::ConformUtils::NeedsConform(Seq(silent), false, kLabel, nullptr, P(progress)),
               KWB::NullInterfaceException);
  // A broken item deep in the walk: every range opened is closed.
  auto broken = Make<Sequence>(Tracks({{finished(), Ref<JQ::IClip>()}}), Tracks({}));
  EXPECT_THROW(QV::ConformUtils::NeedsConform(Seq(broken), false, kLabel, nullptr, P(progress)),
               KWB::NullInterfaceException);
  EXPECT_EQ(progress->calls, (Log{"open 1", "open 2", "close", "close"}));
}

TEST(ConformUtils, ProjectsAndSelectionsAnswerForTheirClips) {
  auto finishedMaster = [] {
    return Make<ProjectItem>(As<JQ::IMasterClip>(Make<MasterClip>(MediaClip(Base(Make<AudioFile>(true))))));
  };
  auto bin =
      Make<ProjectItem>(std::vector<Ref<JQ::IProjectItem>>{Item(finishedMaster()), Item(finishedMaster())});
  // The root holds a bin of two clips and one clip beside it, hence two nested ranges of 2 in the
  // log.
  auto root = Make<ProjectItem>(
      std::vector<Ref<JQ::IProjectItem>>{Ref<JQ::IProjectItem>(bin.Get()), Item(finishedMaster())});
  auto progress = Make<Progress>();
  EXPECT_FALSE(QV::ConformUtils::NeedsConform(ProjectOf(root), false, kLabel, nullptr, P(progress)));
  EXPECT_EQ(progress->calls, (Log{"open 2", "open 2", "close", "close"}));

  // An empty root opens nothing; an empty selection one range of 0 steps.
  progress = Make<Progress>();
  auto empty = Make<ProjectItem>(std::vector<Ref<JQ::IProjectItem>>{});
  EXPECT_FALSE(QV::ConformUtils::NeedsConform(ProjectOf(empty), false, kLabel, nullptr, P(progress)));
  EXPECT_TRUE(progress->calls.empty());
  EXPECT_FALSE(QV::ConformUtils::NeedsConform(Ref<JQ::IProjectItemSelection>(empty.Get()), false, kLabel,
                                              nullptr, P(progress)));
  EXPECT_EQ(progress->calls, (Log{"open 0", "close"}));

  // A master clip standing for a sequence is answered by that sequence.
  auto sequence = Make<Sequence>(Tracks({{MediaClip(Base(Unfinished()))}}), Tracks({}));
  auto sequenceItem =
      Make<ProjectItem>(As<JQ::IMasterClip>(Make<MasterClip>(Ref<JQ::IClip>(), Seq(sequence))));
  auto withSequence =
      Make<ProjectItem>(std::vector<Ref<JQ::IProjectItem>>{Ref<JQ::IProjectItem>(sequenceItem.Get())});
  EXPECT_TRUE(QV::ConformUtils::NeedsConform(ProjectOf(withSequence), false, kLabel, nullptr, {}));
  // A selection skips bins.
  auto selection =
      Make<ProjectItem>(std::vector<Ref<JQ::IProjectItem>>{Ref<JQ::IProjectItem>(withSequence.Get())});
  // The selected bin contains the unfinished sequence of the case above, so a walk into it would
  // answer true.
  EXPECT_FALSE(QV::ConformUtils::NeedsConform(Ref<JQ::IProjectItemSelection>(selection.Get()), false, kLabel,
                                              nullptr, {}));

  // Empty top-level arguments break the contract.
  const auto expression = [](auto call) {
    try {
      call();
    } catch (const yulcore::debug::ContractViolation& violation) {
      return violation.Expression();
    }
    return std::string("none");
  };
  EXPECT_EQ(
      expression([] { QV::ConformUtils::NeedsConform(Ref<JQ::IProject>(), false, kLabel, nullptr, {}); }),
      "inProject != NULL");
  EXPECT_EQ(expression([] {
              QV::ConformUtils::NeedsConform(Ref<JQ::IProjectItemSelection>(), false, kLabel, nullptr, {});
            }),
            "inSelection != NULL");
  EXPECT_EQ(expression([] {
              QV::ConformUtils::NeedsConform(Ref<JQ::ITrackItemSelection>(), false, kLabel, nullptr, {});
            }),
            "inSelection != NULL");
  // A root that is a clip has no list of children, which breaks a different condition from the one
  // on the argument itself.
  auto clipless = ProjectOf(finishedMaster());
  EXPECT_EQ(expression([&] { QV::ConformUtils::NeedsConform(clipless, false, kLabel, nullptr, {}); }),
            "inItems != NULL");
}

TEST(ConformUtils, WaitingForPendingMediaStopsAtACancelAndAfterAMinuteOnOneItem) {
  auto progress = Make<Progress>();
  progress->cancelAtStep = 1;
  std::atomic<int> asked{0};
  Ref<MediaInfo> pendingInfo;
  auto pending = MediaClip({}, &pendingInfo);
  // Asks 1 and 2 answer pending and ask 3 answers ready: two polls in all.
  pendingInfo->pending = [&asked] { return ++asked < 3; };
  auto sequence = Make<Sequence>(Tracks({{pending, pending, pending}}), Tracks({}));

  base::ManualClock clock;
  base::ScopedClock installed(clock);
  bool answer = true;
  std::thread waiter([&] { answer = QV::ConformUtils::WaitForPendingMedia(Seq(sequence), P(progress)); });
  // Two polls of 50 ms, then the item is ready and the cancel ends the wait.
  for (int poll = 0; poll < 2; ++poll) {
    // Time may move only once the waiter has set its timer; an earlier advance would not count for
    // a timer set after it.
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(50'000);
  }
  // The join comes before the answer and the log are read, as the other thread writes both.
  waiter.join();
  EXPECT_FALSE(answer);
  // All three positions hold the same clip, but the log shows a single step: the cancel at step 1
  // ends the wait before the second item.
  EXPECT_EQ(progress->calls, (Log{"open 2", "open 1", "open 3", "step", "close", "close", "close"}));

  // One item that stays pending gives up after 60 s of the process clock.
  pendingInfo->pending = [] { return true; };
  progress = Make<Progress>();
  std::thread stuck([&] { answer = QV::ConformUtils::WaitForPendingMedia(Seq(sequence), P(progress)); });
  // 1200 polls of 50 ms make 60 s.
  for (int poll = 0; poll < 1200; ++poll) {
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(50'000);
  }
  stuck.join();
  EXPECT_FALSE(answer);
  EXPECT_EQ(progress->calls.back(), "close");
}

}  // namespace
