/*
 * Finds out whether audio media still has an unfinished file run, and on request completes those
 * runs on the spot. The public overloads unpack a clip, selection, sequence or project and pass it
 * down, through nested sequences and bins, until ClipNeedsConform looks at a single audio source.
 * A Walk carries the caller's options along the way. The search ends with true at the first source
 * that is still unfinished, so without conformNow it is a plain question, and with it true means
 * that a run did not complete. A separate walk waits until the media of a sequence is no longer
 * pending.
 */
#include "ConformUtils.h"

#include "KWBMessaging/Station.h"
#include "ManualResetEvent.h"
#include "Soundmill/AudioSourceFileRun.h"
#include "Stackroot/MediaTypes.h"
#include "WorkerPause.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

template <class T>
using Ref = KWB::InterfaceRef<T>;
using Label = ConformUtils::Label;

const yulcore::utility::Guid kAudio{JQ::kMediaType_Audio};
const yulcore::utility::Guid kVideo{JQ::kMediaType_Video};

// How long one pending item may keep the wait for the media going.
constexpr std::int64_t kPendingLimitMicroseconds = 60'000'000;
// Delay between two looks at a pending item, so one item is polled about 1200 times at most before
// its 60 seconds are over.
constexpr std::int64_t kPollMilliseconds = 50;

// Turns a null reference into an exception and hands a valid one through, which lets the walks
// below chain calls without a test at each step.
template <class T>
Ref<T> Need(Ref<T> object) {
  if (!object) throw KWB::NullInterfaceException();
  return object;
}

// For interfaces an object must have. Where lacking the interface is a normal answer, the code
// calls QueryRef directly and tests the result.
template <class T>
Ref<T> NeedQuery(KWB::KWBUnknown* object, const com::GUID& iid) {
  return Need(JQ::QueryRef<T>(object, iid));
}

// One open range on the caller's progress object, closed when the scope ends.
class ProgressScope {
 public:
  ProgressScope(const Ref<JQ::IProgress>& progress, std::size_t steps) : progress_(progress) {
    // Without a progress object the whole scope does nothing, so callers need no test of their
    // own.
    if (progress_) progress_->OpenRange(1, 0, static_cast<std::int32_t>(steps), 0);
  }
  // Runs on early returns and exceptions too. Scopes are nested, so an inner range is closed
  // before the one around it.
  ~ProgressScope() {
    if (progress_) progress_->CloseRange();
  }
  // A copy would close the same range a second time.
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  Ref<JQ::IProgress> progress_;
};

// Resumes the workers however the conform run ends.
class WorkersPaused {
 public:
  WorkersPaused() { PauseWorkerThreads(true); }
  ~WorkersPaused() {
    // The destructor may run while an exception from the conform run is unwinding; another one
    // leaving it would end the program, so it is swallowed here.
    try {
      PauseWorkerThreads(false);
    } catch (...) {
    }
  }
  WorkersPaused(const WorkersPaused&) = delete;
  WorkersPaused& operator=(const WorkersPaused&) = delete;
};

// Holds references to the label and the progress of the caller, so it must not outlive the call
// that built it. Each overload below builds one and uses it up before it returns.
struct Walk {
  bool conformNow;
  const Label& label;
  YW::IAbort* abort;
  const Ref<JQ::IProgress>& progress;
};

bool ClipNeedsConform(const Ref<JQ::IClip>& clip, const Walk& walk);
// Needed ahead of its definition because track items and sequences call each other: a track item
// may play a whole sequence.
bool SequenceNeedsConform(const Ref<JQ::ISequence>& sequence, const Walk& walk);

// False means there is nothing to do: no source media, no media info, no audio stream, no file run
// behind the stream, or a run already finished. A missing source item or media object throws
// instead. Only the first audio stream is looked at.
bool ClipNeedsConform(const Ref<JQ::IClip>& clip, const Walk& walk) {
  const Ref<JQ::ISourceItem> source = Need(Need(clip)->GetSourceItem());
  if (source->GetType() != JQ::kSourceMedia) return false;
  const auto media = NeedQuery<JQ::IMediaSourceItem>(source.Get(), JQ::kIID_IMediaSourceItem)->GetMedia();
  const Ref<JQ::Deprecated::IMediaInfo> info = Need(media)->GetMediaInfo();
  if (!info) return false;
  const Ref<KWB::KWBUnknown> stream = info->GetStream(kAudio, 0);
  if (!stream) return false;
  const auto streamSource = NeedQuery<JQ::IAudioStreamSource>(stream.Get(), JQ::kIID_IAudioStreamSource);
  const Ref<KWB::KWBUnknown> audio = streamSource->GetAudioSource();
  const auto file = JQ::QueryRef<KZ::IAudioSourceFileRun>(audio.Get(), KZ::kIID_IAudioSourceFileRun);
  if (!file) return false;
  // Tested before anything else is touched, so finished sources never cause the workers to be
  // paused.
  if (file->IsFinished(false)) return false;
  if (walk.conformNow) {
    {
      // The inner block ends the pause as soon as the run returns, before progress is reported and
      // the result is read.
      WorkersPaused paused;
      file->RunToCompletion(walk.abort, walk.label);
    }
    if (walk.progress) walk.progress->Step(1, 0);
  }
  // Asked again because RunToCompletion can return early through the abort object; the source then
  // still counts as needing a conform.
  return !file->IsFinished(false);
}

// A track item's clip: its own clip, or the clips of the sequence it plays.
bool TrackItemNeedsConform(const Ref<JQ::ITrackItem>& item, const Walk& walk) {
  if (Need(item)->GetType() != JQ::kTrackItemClip) return false;
  const Ref<JQ::IClip> clip =
      Need(NeedQuery<JQ::IClipTrackItem>(item.Get(), JQ::kIID_IClipTrackItem)->GetItemClip());
  const Ref<JQ::ISourceItem> source = Need(clip->GetSourceItem());
  if (source->GetType() == JQ::kSourceMedia) return ClipNeedsConform(clip, walk);
  if (source->GetType() == JQ::kSourceSequence) {
    const auto nested = NeedQuery<JQ::ISequenceSourceItem>(source.Get(), JQ::kIID_ISequenceSourceItem);
    // The same Walk goes down into the nested sequence, so its runs are conformed with the same
    // label, abort and progress.
    return SequenceNeedsConform(Need(nested->GetSequence()), walk);
  }
  return false;
}

bool SequenceNeedsConform(const Ref<JQ::ISequence>& sequence, const Walk& walk) {
  // Only the audio group matters here; WaitForSequence looks at the video group as well.
  const Ref<JQ::ITrackGroup> group = Need(Need(sequence)->GetTrackGroup(kAudio));
  const auto tracks = group->GetTracks();
  ProgressScope overTracks(walk.progress, tracks.size());
  for (const auto& track : tracks) {
    const auto items = Need(track)->GetItems(1);
    ProgressScope overItems(walk.progress, items.size());
    for (const auto& item : items) {
      // Say A is finished and B and C are not. Without conformNow the walk stops at B. With it, B
      // is completed and the walk goes on to C, but if B is aborted the answer is true and C is
      // left alone.
      if (TrackItemNeedsConform(item, walk)) return true;
    }
  }
  return false;
}

bool MasterClipNeedsConform(const Ref<JQ::IMasterClip>& clip, const Walk& walk) {
  const Ref<JQ::IClip> audio = Need(clip)->GetClip(kAudio, 0);
  return audio ? ClipNeedsConform(audio, walk) : false;
}

bool ProjectItemsNeedConform(const Ref<JQ::IProjectItemContainer>& container, const Walk& walk) {
  // Also catches a bin whose container interface could not be had, since the recursive call below
  // passes the query result on untested.
  if (!container)
    yulcore::debug::ThrowInputContractViolation("inItems != NULL", "ConformUtils.cpp", __LINE__);
  const auto items = container->GetItems();
  if (items.empty()) return false;
  ProgressScope overItems(walk.progress, items.size());
  for (const auto& item : items) {
    const std::int32_t type = Need(item)->GetType();
    if (type == JQ::kProjectItemBin) {
      if (ProjectItemsNeedConform(
              JQ::QueryRef<JQ::IProjectItemContainer>(item.Get(), JQ::kIID_IProjectItemContainer), walk)) {
        return true;
      }
    } else if (type == JQ::kProjectItemClip) {
      const Ref<JQ::IMasterClip> master =
          NeedQuery<JQ::IClipProjectItem>(item.Get(), JQ::kIID_IClipProjectItem)->GetMasterClip();
      // A master clip can stand for a sequence. If so, the sequence's tracks are searched;
      // otherwise the clip's own audio is.
      const Ref<JQ::ISequence> sequence = JQ::MasterClipUtils::GetSequence(Need(master));
      if (sequence ? SequenceNeedsConform(sequence, walk) : MasterClipNeedsConform(master, walk)) return true;
    }
  }
  return false;
}

// Sleeps on the process clock.
void Pause(std::int64_t milliseconds) {
  // Nobody sets this local event, so the wait runs its full time.
  ManualResetEvent never;
  never.WaitFor(milliseconds);
}

// Waits while the media is pending; false when one item kept it pending
// past the limit.
bool WaitWhilePending(const Ref<JQ::Deprecated::IMediaInfo>& info) {
  // Taken anew for each item, so the limit does not cover the sequence as a whole: two items of 50
  // seconds each both pass.
  const std::int64_t start = base::CurrentClock().Microseconds();
  while (info->IsPending()) {
    // This loop occupies the UI thread, so messages posted to it are delivered here, as they may
    // be what ends the pending state. The second look then avoids a needless sleep.
    if (base::UiQueue::Get().IsUiThread()) {
      KWB::StationUtils::FlushPostedMessagesOnUIThread();
      if (!info->IsPending()) break;
    }
    if (base::CurrentClock().Microseconds() - start >= kPendingLimitMicroseconds) return false;
    Pause(kPollMilliseconds);
  }
  return true;
}

bool WaitForSequence(const Ref<JQ::ISequence>& sequence, const Ref<JQ::IProgress>& progress) {
  Need(sequence);
  const Ref<JQ::ITrackGroup> groups[] = {sequence->GetTrackGroup(kAudio), sequence->GetTrackGroup(kVideo)};
  ProgressScope overGroups(progress, 2);
  for (const auto& group : groups) {
    // A missing group throws only when its turn comes, so a missing video group shows up after the
    // audio items have been waited for.
    const auto tracks = Need(group)->GetTracks();
    ProgressScope overTracks(progress, tracks.size());
    for (const auto& track : tracks) {
      const auto items = Need(track)->GetItems(1);
      ProgressScope overItems(progress, items.size());
      for (const auto& item : items) {
        if (Need(item)->GetType() == JQ::kTrackItemClip) {
          const Ref<JQ::IClip> clip =
              Need(NeedQuery<JQ::IClipTrackItem>(item.Get(), JQ::kIID_IClipTrackItem)->GetItemClip());
          const Ref<JQ::ISourceItem> source = Need(clip->GetSourceItem());
          if (source->GetType() == JQ::kSourceMedia) {
            const auto media =
                NeedQuery<JQ::IMediaSourceItem>(source.Get(), JQ::kIID_IMediaSourceItem)->GetMedia();
            if (!WaitWhilePending(Need(Need(media)->GetMediaInfo()))) return false;
          } else if (source->GetType() == JQ::kSourceSequence) {
            const auto nested =
                NeedQuery<JQ::ISequenceSourceItem>(source.Get(), JQ::kIID_ISequenceSourceItem);
            // The nested walk gets no progress object, so a nested sequence counts as one step of
            // the range around it, however many items it has.
            if (!WaitForSequence(Need(nested->GetSequence()), {})) return false;
          }
        }
        // One step for each item, clip or not, to match the size given to the range. A nonzero
        // answer from Step ends the wait.
        if (progress && progress->Step(1, 0)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool ConformUtils::NeedsConform(const Ref<JQ::IClip>& clip, bool conformNow, const Label& label,
                                YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  return ClipNeedsConform(clip, {conformNow, label, abort, progress});
}

bool ConformUtils::NeedsConform(const Ref<JQ::IMasterClip>& clip, bool conformNow, const Label& label,
                                YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  return MasterClipNeedsConform(clip, {conformNow, label, abort, progress});
}

bool ConformUtils::NeedsConform(const Ref<JQ::IChildClip>& clip, bool conformNow, const Label& label,
                                YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  // A child clip without a clip of its own has nothing to conform, while a null child clip throws.
  const Ref<JQ::IClip> own = Need(clip)->GetClip();
  return own ? ClipNeedsConform(own, {conformNow, label, abort, progress}) : false;
}

bool ConformUtils::NeedsConform(const Ref<JQ::ISequence>& sequence, bool conformNow, const Label& label,
                                YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  return SequenceNeedsConform(sequence, {conformNow, label, abort, progress});
}

bool ConformUtils::NeedsConform(const Ref<JQ::ITrackItemSelection>& selection, bool conformNow,
                                const Label& label, YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  if (!selection) {
    yulcore::debug::ThrowInputContractViolation("inSelection != NULL", "ConformUtils.cpp", __LINE__);
  }
  const Walk walk{conformNow, label, abort, progress};
  const auto items = NeedQuery<JQ::ITrackItemList>(selection.Get(), JQ::kIID_ITrackItemList)->GetItems();
  ProgressScope overItems(progress, items.size());
  for (const auto& item : items) {
    if (TrackItemNeedsConform(item, walk)) return true;
  }
  return false;
}

bool ConformUtils::NeedsConform(const Ref<JQ::IProjectItemSelection>& selection, bool conformNow,
                                const Label& label, YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  if (!selection) {
    yulcore::debug::ThrowInputContractViolation("inSelection != NULL", "ConformUtils.cpp", __LINE__);
  }
  const Walk walk{conformNow, label, abort, progress};
  const auto items =
      NeedQuery<JQ::IProjectItemContainer>(selection.Get(), JQ::kIID_IProjectItemContainer)->GetItems();
  ProgressScope overItems(progress, items.size());
  for (const auto& item : items) {
    // Selected bins are passed over and not opened, unlike in the overload for a whole project.
    if (Need(item)->GetType() != JQ::kProjectItemClip) continue;
    const auto master =
        NeedQuery<JQ::IClipProjectItem>(item.Get(), JQ::kIID_IClipProjectItem)->GetMasterClip();
    if (MasterClipNeedsConform(master, walk)) return true;
  }
  return false;
}

bool ConformUtils::NeedsConform(const Ref<JQ::IProject>& project, bool conformNow, const Label& label,
                                YW::IAbort* abort, const Ref<JQ::IProgress>& progress) {
  if (!project)
    yulcore::debug::ThrowInputContractViolation("inProject != NULL", "ConformUtils.cpp", __LINE__);
  const Ref<JQ::IProjectItem> root = project->GetRootItem();
  return ProjectItemsNeedConform(
      JQ::QueryRef<JQ::IProjectItemContainer>(root.Get(), JQ::kIID_IProjectItemContainer),
      {conformNow, label, abort, progress});
}

// False means either that one item stayed pending past the limit or that the progress object ended
// the wait; the caller cannot tell which from the result.
bool ConformUtils::WaitForPendingMedia(const Ref<JQ::ISequence>& sequence,
                                       const Ref<JQ::IProgress>& progress) {
  return WaitForSequence(sequence, progress);
}

}  // namespace QV
