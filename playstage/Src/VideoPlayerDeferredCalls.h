/*
 * Turns calls on a video player into objects that can wait in a queue and run later. Such an
 * object keeps a reference to its player and its own copies of the arguments; Execute passes the
 * player to the class's Run unless the call was cancelled. IsSameCall and Supersede let a newer
 * call take the place of pending ones, by cancelling or by merging them. Where a caller waits for
 * the outcome, caller and call share a block, and the call's destructor finishes it, so a call
 * dropped unrun wakes the waiter too. Simple calls are built from one template that stores the
 * values in a tuple.
 */
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "DeferredCallBase.h"
#include "KWBFoundation/InterfaceRef.h"
#include "VideoPlayer.h"

namespace QV {

// A call on one player. Calls of one class for one player are the same call.
template <class Self>
class VideoPlayerDeferred : public DeferredCallBase {
 public:
  explicit VideoPlayerDeferred(VideoPlayer* player) : player_(player) {}
  // Cancellation is tested once, before Run, so cancelling a call that has already begun has no
  // effect on it. Being final, this keeps derived classes from leaving out the test; they supply
  // Run.
  void Execute() final {
    if (IsCancelled()) return;
    Run(*player_);
  }
  // Compares the class and the player, not the arguments: two SetPosition calls for one player are
  // the same call even when their ticks differ. Self has to be the deriving class itself, since
  // the cast finds the kind of call by it.
  bool IsSameCall(const DeferredCallBase& other) const override {
    auto* same = dynamic_cast<const Self*>(&other);
    return same != nullptr && same->player_.Get() == player_.Get();
  }
  // Lets VideoPlayerDeferredTransport compare players across call classes, whose protected player_
  // it could not reach.
  VideoPlayer* Player() const { return player_.Get(); }

 protected:
  virtual void Run(VideoPlayer& player) = 0;
  // Holds the player until the call is destroyed, so Run can use it without a test as long as the
  // constructor was given a real player.
  KWB::InterfaceRef<VideoPlayer> player_;
};

// The creation block shared by the waiting caller and the queued call: the
// caller's wait ends when the call ran, or when the queue dropped it unrun.
struct CreationBlock {
  // Filled in by the caller before the call is queued; Run hands it to Create on the worker
  // without taking the lock.
  VideoPlayerCreation creation;
  std::mutex lock;
  std::condition_variable done;
  // Guarded by `lock`, as is `result`. A waiter has to test this flag under the lock, because a
  // condition variable can wake without a notification and a notification sent before the wait is
  // not kept.
  bool finished = false;
  std::int32_t result = -1;

  // The first result stands. When Run has finished the block with 0, the -1 from the call's
  // destructor finds it finished and changes nothing.
  void Finish(std::int32_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (finished) return;
    result = value;
    finished = true;
    done.notify_all();
  }
};

class VideoPlayerDeferredCreateSynchronous final
    : public VideoPlayerDeferred<VideoPlayerDeferredCreateSynchronous> {
 public:
  VideoPlayerDeferredCreateSynchronous(VideoPlayer* player, std::shared_ptr<CreationBlock> block)
      : VideoPlayerDeferred(player), block_(std::move(block)) {}
  // Matters for a call that was cancelled or dropped: Run did not finish the block, so the waiter
  // gets -1. The block must not be null.
  ~VideoPlayerDeferredCreateSynchronous() override { block_->Finish(-1); }

 protected:
  void Run(VideoPlayer& player) override {
    std::int32_t result = -1;
    try {
      result = player.Create(block_->creation);
    } catch (...) {
      // Frees the waiter with -1 before the exception travels on to whoever executes the call; the
      // caller need not wait for the call's destruction.
      block_->Finish(-1);
      throw;
    }
    block_->Finish(result);
  }

 private:
  // Shared, so the block lives until both the caller and the call have let go of it, in whichever
  // order they end.
  std::shared_ptr<CreationBlock> block_;
};

class VideoPlayerDeferredIdle final : public VideoPlayerDeferred<VideoPlayerDeferredIdle> {
 public:
  using VideoPlayerDeferred::VideoPlayerDeferred;

 protected:
  void Run(VideoPlayer& player) override { player.Idle(); }
};

class VideoPlayerDeferredActivate final : public VideoPlayerDeferred<VideoPlayerDeferredActivate> {
 public:
  // `hold` (may be empty) lives as long as the call: the requester's hold
  // on the audio device's host instance.
  VideoPlayerDeferredActivate(VideoPlayer* player, KWB::InterfaceRef<KWB::KWBUnknown> hold)
      : VideoPlayerDeferred(player), hold_(std::move(hold)) {}

 protected:
  void Run(VideoPlayer& player) override { player.Activate(); }

 private:
  // Not passed to Activate: it is kept for its lifetime alone and let go with the call, whether
  // that ran or not.
  KWB::InterfaceRef<KWB::KWBUnknown> hold_;
};

class VideoPlayerDeferredDeactivate final : public VideoPlayerDeferred<VideoPlayerDeferredDeactivate> {
 public:
  // `done` may be null when nobody waits; both places that finish it test for that.
  VideoPlayerDeferredDeactivate(VideoPlayer* player, std::int32_t mode, std::shared_ptr<StopResultBlock> done)
      : VideoPlayerDeferred(player), mode_(mode), done_(std::move(done)) {}
  // The waiter hears of the end whatever the deactivation did, also when
  // the call was dropped unrun.
  ~VideoPlayerDeferredDeactivate() override {
    if (done_) done_->Finish();
  }

 protected:
  void Run(VideoPlayer& player) override {
    // Its destructor also runs when Deactivate throws, so the waiter is told as Run ends and not
    // first when the queue destroys the call. The call's own destructor finishes the same block
    // again, so Finish has to bear being called twice.
    struct Signal {
      StopResultBlock* done;
      ~Signal() {
        if (done != nullptr) done->Finish();
      }
    } signal{done_.get()};
    player.Deactivate(mode_);
  }

 private:
  std::int32_t mode_;
  std::shared_ptr<StopResultBlock> done_;
};

class VideoPlayerDeferredClose final : public VideoPlayerDeferred<VideoPlayerDeferredClose> {
 public:
  using VideoPlayerDeferred::VideoPlayerDeferred;

 protected:
  void Run(VideoPlayer& player) override { player.Close(); }
};

// Stop and the starts: a newer one cancels every pending one of the same player.
template <class Self>
class VideoPlayerDeferredTransport : public VideoPlayerDeferred<Self> {
 public:
  using VideoPlayerDeferred<Self>::VideoPlayerDeferred;
  // Defined further down, after the stop and the start classes, because its casts need their
  // complete types.
  void Supersede(DeferredCallBase& other) override;
};

class VideoPlayerDeferredStop final : public VideoPlayerDeferredTransport<VideoPlayerDeferredStop> {
 public:
  using VideoPlayerDeferredTransport::VideoPlayerDeferredTransport;

 protected:
  void Run(VideoPlayer& player) override { player.Stop(true, true); }
};

class VideoPlayerDeferredStartPlayback final
    : public VideoPlayerDeferredTransport<VideoPlayerDeferredStartPlayback> {
 public:
  // The loop flag and speed come before the audio range here, while the members are declared in
  // another order. The integers would convert without an error, so callers must keep to the
  // parameter order.
  VideoPlayerDeferredStartPlayback(VideoPlayer* player, std::int64_t position, std::int64_t inPoint,
                                   std::int64_t outPoint, bool loop, float speed, std::int64_t audioIn,
                                   std::int64_t audioOut, DataLockClientRef client)
      : VideoPlayerDeferredTransport(player),
        position_(position),
        inPoint_(inPoint),
        outPoint_(outPoint),
        audioIn_(audioIn),
        audioOut_(audioOut),
        loop_(loop),
        speed_(speed),
        client_(std::move(client)) {}

 protected:
  void Run(VideoPlayer& player) override {
    player.StartPlayback(position_, inPoint_, outPoint_, loop_, speed_, audioIn_, audioOut_, client_);
  }

 private:
  // Declared in the order of the constructor's initializer list, which is the order in which C++
  // initializes them.
  std::int64_t position_, inPoint_, outPoint_, audioIn_, audioOut_;
  bool loop_;
  float speed_;
  // Kept from queuing until the call is destroyed, and handed to StartPlayback as it runs.
  DataLockClientRef client_;
};

class VideoPlayerDeferredStartRecord final
    : public VideoPlayerDeferredTransport<VideoPlayerDeferredStartRecord> {
 public:
  VideoPlayerDeferredStartRecord(VideoPlayer* player, std::int64_t inPoint, std::int64_t outPoint,
                                 std::int64_t audioIn, std::int64_t audioOut, DataLockClientRef client)
      : VideoPlayerDeferredTransport(player),
        inPoint_(inPoint),
        outPoint_(outPoint),
        audioIn_(audioIn),
        audioOut_(audioOut),
        client_(std::move(client)) {}

 protected:
  void Run(VideoPlayer& player) override {
    player.StartRecord(inPoint_, outPoint_, audioIn_, audioOut_, client_);
  }

 private:
  std::int64_t inPoint_, outPoint_, audioIn_, audioOut_;
  DataLockClientRef client_;
};

class VideoPlayerDeferredStartPlayEdit final
    : public VideoPlayerDeferredTransport<VideoPlayerDeferredStartPlayEdit> {
 public:
  VideoPlayerDeferredStartPlayEdit(VideoPlayer* player, std::int64_t position, std::int64_t inPoint,
                                   std::int64_t outPoint, std::int64_t returnPosition, bool loop, float speed,
                                   std::int64_t audioIn, std::int64_t audioOut, DataLockClientRef client)
      : VideoPlayerDeferredTransport(player),
        position_(position),
        inPoint_(inPoint),
        outPoint_(outPoint),
        returnPosition_(returnPosition),
        audioIn_(audioIn),
        audioOut_(audioOut),
        loop_(loop),
        speed_(speed),
        client_(std::move(client)) {}

 protected:
  // The return position is what this call has beyond StartPlayback; it comes fourth, after the
  // range and before the loop flag.
  void Run(VideoPlayer& player) override {
    player.StartPlayEdit(position_, inPoint_, outPoint_, returnPosition_, loop_, speed_, audioIn_, audioOut_,
                         client_);
  }

 private:
  std::int64_t position_, inPoint_, outPoint_, returnPosition_, audioIn_, audioOut_;
  bool loop_;
  float speed_;
  DataLockClientRef client_;
};

class VideoPlayerDeferredStartExportToTape final
    : public VideoPlayerDeferredTransport<VideoPlayerDeferredStartExportToTape> {
 public:
  VideoPlayerDeferredStartExportToTape(VideoPlayer* player, std::int64_t inPoint, std::int64_t outPoint,
                                       std::int32_t deviceValue, std::int32_t loop,
                                       KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                                       std::int64_t deviceIn, std::int64_t deviceOut,
                                       KWB::InterfaceRef<KWB::KWBUnknown> audio, DataLockClientRef client)
      : VideoPlayerDeferredTransport(player),
        inPoint_(inPoint),
        outPoint_(outPoint),
        deviceIn_(deviceIn),
        deviceOut_(deviceOut),
        deviceValue_(deviceValue),
        loop_(loop),
        deviceControl_(std::move(deviceControl)),
        audio_(std::move(audio)),
        client_(std::move(client)) {}

 protected:
  void Run(VideoPlayer& player) override {
    player.StartExportToTape(inPoint_, outPoint_, deviceValue_, loop_, deviceControl_, deviceIn_, deviceOut_,
                             audio_, client_);
  }

 private:
  std::int64_t inPoint_, outPoint_, deviceIn_, deviceOut_;
  std::int32_t deviceValue_, loop_;
  // References, so the device control and the audio object stay alive while the call waits in the
  // queue.
  KWB::InterfaceRef<KWB::KWBUnknown> deviceControl_, audio_;
  DataLockClientRef client_;
};

// The transport classes have different template bases and so no common one to cast to; that is why
// the concrete types are tried in turn. A new transport class needs its own branch here, or newer
// calls will not cancel it.
template <class Self>
void VideoPlayerDeferredTransport<Self>::Supersede(DeferredCallBase& other) {
  // Stays null for other kinds of call, so a pending SetPosition or Step is left alone.
  VideoPlayer* otherPlayer = nullptr;
  if (auto* stop = dynamic_cast<VideoPlayerDeferredStop*>(&other))
    otherPlayer = stop->Player();
  else if (auto* play = dynamic_cast<VideoPlayerDeferredStartPlayback*>(&other))
    otherPlayer = play->Player();
  else if (auto* record = dynamic_cast<VideoPlayerDeferredStartRecord*>(&other))
    otherPlayer = record->Player();
  else if (auto* tape = dynamic_cast<VideoPlayerDeferredStartExportToTape*>(&other))
    otherPlayer = tape->Player();
  else if (auto* edit = dynamic_cast<VideoPlayerDeferredStartPlayEdit*>(&other))
    otherPlayer = edit->Player();
  // With a Stop pending for one player, a newer StartPlayback for that player cancels it; a Stop
  // for another player stays queued.
  if (otherPlayer != nullptr && otherPlayer == this->Player()) DeferredCallBase::Supersede(other);
}

class VideoPlayerDeferredEnterScrubMode final
    : public VideoPlayerDeferred<VideoPlayerDeferredEnterScrubMode> {
 public:
  VideoPlayerDeferredEnterScrubMode(VideoPlayer* player, DataLockClientRef client)
      : VideoPlayerDeferred(player), client_(std::move(client)) {}

 protected:
  void Run(VideoPlayer& player) override { player.EnterScrubMode(client_); }

 private:
  DataLockClientRef client_;
};

class VideoPlayerDeferredLeaveScrubMode final
    : public VideoPlayerDeferred<VideoPlayerDeferredLeaveScrubMode> {
 public:
  using VideoPlayerDeferred::VideoPlayerDeferred;

 protected:
  void Run(VideoPlayer& player) override { player.LeaveScrubMode(); }
};

// Not a transport call: a stop or start that is queued later leaves a pending speed change alone,
// as their Supersede does not look for this class.
class VideoPlayerDeferredChangePlaybackSpeed final
    : public VideoPlayerDeferred<VideoPlayerDeferredChangePlaybackSpeed> {
 public:
  VideoPlayerDeferredChangePlaybackSpeed(VideoPlayer* player, float speed)
      : VideoPlayerDeferred(player), speed_(speed) {}

 protected:
  void Run(VideoPlayer& player) override { player.ChangePlaybackSpeed(speed_); }

 private:
  float speed_;
};

// Queued coalescing: pending steps merge into the newest by the sum of
// their deltas.
class VideoPlayerDeferredStep final : public VideoPlayerDeferred<VideoPlayerDeferredStep> {
 public:
  VideoPlayerDeferredStep(VideoPlayer* player, std::int64_t delta, DataLockClientRef client)
      : VideoPlayerDeferred(player), delta_(delta), client_(std::move(client)) {}
  // Pending steps of +1 and +1 before a new +1 end as one step of +3. Cancelled steps are passed
  // over because their delta is already in a later one: when the second step took in the first it
  // became +2, and the third adds just that. Steps of +1 and -1 merge to 0, and the call still
  // runs.
  void Supersede(DeferredCallBase& other) override {
    auto* step = dynamic_cast<VideoPlayerDeferredStep*>(&other);
    if (step == nullptr || step->IsCancelled()) return;
    delta_ += step->delta_;
    DeferredCallBase::Supersede(other);
  }

 protected:
  void Run(VideoPlayer& player) override { player.StepWorker(delta_, client_); }

 private:
  std::int64_t delta_;
  // The newest step's client is the one used; those of merged steps go when their calls are
  // destroyed.
  DataLockClientRef client_;
};

// The call carries a target and not a distance, so unlike a step it has nothing to add up when a
// newer one replaces it.
class VideoPlayerDeferredSetPosition final : public VideoPlayerDeferred<VideoPlayerDeferredSetPosition> {
 public:
  VideoPlayerDeferredSetPosition(VideoPlayer* player, std::int64_t ticks)
      : VideoPlayerDeferred(player), ticks_(ticks) {}

 protected:
  void Run(VideoPlayer& player) override { player.SetPositionWorker(ticks_); }

 private:
  std::int64_t ticks_;
};

class VideoPlayerDeferredBroadcastPosition final
    : public VideoPlayerDeferred<VideoPlayerDeferredBroadcastPosition> {
 public:
  VideoPlayerDeferredBroadcastPosition(VideoPlayer* player, std::int64_t requested, std::int64_t displayed,
                                       std::int32_t kind, bool force)
      : VideoPlayerDeferred(player),
        requested_(requested),
        displayed_(displayed),
        kind_(kind),
        force_(force) {}

 protected:
  void Run(VideoPlayer& player) override { player.BroadcastPosition(requested_, displayed_, kind_, force_); }

 private:
  std::int64_t requested_, displayed_;
  std::int32_t kind_;
  bool force_;
};

class VideoPlayerDeferredStopPlaybackSynchronous final
    : public VideoPlayerDeferred<VideoPlayerDeferredStopPlaybackSynchronous> {
 public:
  VideoPlayerDeferredStopPlaybackSynchronous(VideoPlayer* player, std::shared_ptr<StopResultBlock> block)
      : VideoPlayerDeferred(player), block_(std::move(block)) {}
  // Dropped unrun (a stopped queue): the waiter need not wait any longer.
  ~VideoPlayerDeferredStopPlaybackSynchronous() override { block_->Finish(); }

 protected:
  // Hands the block itself to the player and does not finish it here. If the operation throws or
  // leaves it open, the destructor's Finish frees the waiter.
  void Run(VideoPlayer& player) override { player.StopPlaybackSynchronous(*block_); }

 private:
  std::shared_ptr<StopResultBlock> block_;
};

// The call owns the bytes, taken by value and moved in, so the requester's buffer may change or go
// once the call is made.
class VideoPlayerDeferredSetFilePrefs final : public VideoPlayerDeferred<VideoPlayerDeferredSetFilePrefs> {
 public:
  VideoPlayerDeferredSetFilePrefs(VideoPlayer* player, std::vector<std::uint8_t> prefs)
      : VideoPlayerDeferred(player), prefs_(std::move(prefs)) {}

 protected:
  void Run(VideoPlayer& player) override { player.SetFilePrefs(prefs_); }

 private:
  std::vector<std::uint8_t> prefs_;
};

// The caller waits until the worker ran it, or until the queue dropped it.
class VideoPlayerDeferredSetViewDisplayAndStateProperties final
    : public VideoPlayerDeferred<VideoPlayerDeferredSetViewDisplayAndStateProperties> {
 public:
  using Block = DoneSignal;
  VideoPlayerDeferredSetViewDisplayAndStateProperties(VideoPlayer* player, const std::array<float, 4>& view,
                                                      void* window, const std::array<std::int32_t, 4>& rect,
                                                      VideoPlayer::DisplayStateRecords records,
                                                      std::shared_ptr<Block> block)
      : VideoPlayerDeferred(player),
        view_(view),
        window_(window),
        rect_(rect),
        records_(std::move(records)),
        block_(std::move(block)) {}
  ~VideoPlayerDeferredSetViewDisplayAndStateProperties() override { block_->Finish(); }

 protected:
  void Run(VideoPlayer& player) override {
    player.SetViewDisplayAndStatePropertiesWorker(view_, window_, rect_, records_);
    // Wakes the caller as soon as the worker is through. If the worker throws, this line is
    // skipped and the destructor does it, so `block` must not be null. After a normal run the
    // destructor calls Finish a second time.
    block_->Finish();
  }

 private:
  std::array<float, 4> view_;
  // A bare pointer: the call neither owns the window nor keeps it alive, so it has to stay valid
  // until the worker has run.
  void* window_;
  std::array<std::int32_t, 4> rect_;
  VideoPlayer::DisplayStateRecords records_;
  std::shared_ptr<Block> block_;
};

// A call that carries plain values and runs one player operation with them.
template <class Self, auto Operation, class... Values>
class VideoPlayerDeferredValues : public VideoPlayerDeferred<Self> {
 public:
  // Takes the values by value and copies them into the tuple, so nothing the requester passed by
  // name is referred to later. The types come from the template's list, and arguments are
  // converted to them.
  VideoPlayerDeferredValues(VideoPlayer* player, Values... values)
      : VideoPlayerDeferred<Self>(player), values_(values...) {}

 protected:
  void Run(VideoPlayer& player) override {
    // Unpacks the tuple into arguments in its order, so the value list has to match the
    // operation's parameters; a list that cannot be converted fails to compile. The lambda copies
    // the values, which leaves the tuple as it was. A return value of the operation is dropped. An
    // overloaded method cannot be named as Operation, because `auto` could not deduce its type.
    std::apply([&](auto... values) { (player.*Operation)(values...); }, values_);
  }

 private:
  std::tuple<Values...> values_;
};

// The using line stands in the private part of the class, yet inherited constructors keep the
// access they have in the base, so the call can be created from outside. This holds for the
// similar classes below as well.
class VideoPlayerDeferredSetDisplay final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetDisplay, &VideoPlayer::SetDisplay, void*,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSetView final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetView, &VideoPlayer::SetView, float, float, float,
                                       float> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredDisplayMoving final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredDisplayMoving, &VideoPlayer::DisplayMoving,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSetOutputQuality final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetOutputQuality, &VideoPlayer::SetOutputQuality,
                                       std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSetFractionalResolution final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetFractionalResolution,
                                       &VideoPlayer::SetFractionalResolution, std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSetVideoDisplayType final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetVideoDisplayType,
                                       &VideoPlayer::SetVideoDisplayType, std::int32_t, float,
                                       std::uint32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSetUseFractionalResolution final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetUseFractionalResolution,
                                       &VideoPlayer::SetUseFractionalResolution, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};

// The flag does not take part in IsSameCall: a call with true and one with false for the same
// player are the same call.
class VideoPlayerDeferredAllowSetPositionDuringPlayback final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredAllowSetPositionDuringPlayback,
                                       &VideoPlayer::AllowSetPositionDuringPlayback, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredEnableDynamicPlayback final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredEnableDynamicPlayback,
                                       &VideoPlayer::EnableDynamicPlayback, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// Whole numbers and fractions alternate here and convert into each other silently, so a swapped
// argument would still compile. The order has to be that of AdornSafeAreas.
class VideoPlayerDeferredAdornSafeAreas final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredAdornSafeAreas, &VideoPlayer::AdornSafeAreas,
                                       std::int32_t, float, float, std::int32_t, float, float> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredSuppressTransmit final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSuppressTransmit, &VideoPlayer::SuppressTransmit,
                                       bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredPlayerSettingsHaveChanged final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredPlayerSettingsHaveChanged,
                                       &VideoPlayer::PlayerSettingsHaveChanged, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// The reference keeps the project settings alive while the call waits. The object is shared and
// not copied, so the player sees its state at the time the call runs.
class VideoPlayerDeferredSyncToProjectSettings final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSyncToProjectSettings,
                                       &VideoPlayer::SyncToProjectSettings,
                                       KWB::InterfaceRef<JQ::IProjectSettings>, std::int32_t, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredForceDisplayRedraw final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredForceDisplayRedraw,
                                       &VideoPlayer::ForceDisplayRedraw, std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredStopDisplayingPutSegment final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredStopDisplayingPutSegment,
                                       &VideoPlayer::ForceDisplayRedraw, std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// The call holds its own reference to the frame, so the requester may let go of it before the
// frame is put.
class VideoPlayerDeferredPutFrame final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredPutFrame, &VideoPlayer::PutFrame, YW::VideoFrameRef,
                                       std::int32_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// The vector is copied into the call, and once more for the operation when it runs, so the
// requester's list may change in the meantime.
class VideoPlayerDeferredPutSegment final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredPutSegment, &VideoPlayer::PutSegment,
                                       KWB::InterfaceRef<KWB::KWBUnknown>, std::int64_t, std::int32_t,
                                       std::vector<std::uint32_t>> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// With no values the tuple is empty, and std::apply calls the operation without arguments.
class VideoPlayerDeferredDisplayChanged final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredDisplayChanged, &VideoPlayer::DisplayChanged> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// std::array is copied by value, which a plain C array could not be as a tuple element.
class VideoPlayerDeferredSetDisplayStateProperties final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetDisplayStateProperties,
                                       &VideoPlayer::SetDisplayStateProperties, std::int32_t,
                                       std::array<std::int32_t, 4>> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};

class VideoPlayerDeferredSegmentsChanged final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSegmentsChanged, &VideoPlayer::OnSegmentsChanged,
                                       std::int64_t, std::int64_t, bool> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
class VideoPlayerDeferredPreviewStatusChanged final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredPreviewStatusChanged,
                                       &VideoPlayer::OnPreviewStatusChanged, std::int64_t, std::int64_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};
// Carries the same value types as the preview status call above. The first template argument, the
// class itself, gives each its own base, so IsSameCall keeps the two apart.
class VideoPlayerDeferredRefreshRTStatus final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredRefreshRTStatus,
                                       &VideoPlayer::RefreshRealTimeStatusRange, std::int64_t, std::int64_t> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};

// Unlike VideoPlayerDeferredSetViewDisplayAndStateProperties this has no block to wait on, so the
// requester does not learn when it ran. The window pointer must stay valid until then.
class VideoPlayerDeferredSetViewAndDisplay final
    : public VideoPlayerDeferredValues<VideoPlayerDeferredSetViewAndDisplay, &VideoPlayer::SetViewAndDisplay,
                                       std::array<float, 4>, void*, std::array<std::int32_t, 4>> {
  using VideoPlayerDeferredValues::VideoPlayerDeferredValues;
};

}  // namespace QV
