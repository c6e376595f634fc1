#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/ctrl/CtrlClock.h"
#include "capture/ctrl/Playlist.h"
#include "capture/ctrl/Preparable.h"
#include "capture/ctrl/RefCountedWithProps.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"

namespace qd::ctrl {

class ControllerItem;
class Producer;

// Told by an item when it starts and stops (the controller).
class IControllerItemStateCallback {
 public:
  virtual ~IControllerItemStateCallback() = default;
  virtual void ItemStarted(ControllerItem* item) = 0;
  virtual void ItemStopped(ControllerItem* item) = 0;
};

// One source in the controller's graph, with a play state. Its listener
// events are queued on the controller's delayer and reach listeners on the UI
// thread.
class ControllerItem : public RefCountedWithProps, public Preparable {
 public:
  enum State : std::int32_t { kStopped = 0, kPausing = 1, kRunning = 2 };

  class ItemListener {
   public:
    virtual ~ItemListener() = default;
    virtual void OnStarted(ControllerItem*) {}
    virtual void OnPaused(ControllerItem*) {}
    virtual void OnStopped(ControllerItem*) {}
    virtual void OnSeekCompleted(ControllerItem*, std::int64_t, std::int64_t) {}
    virtual void OnFramePresented(ControllerItem*, std::int64_t, std::int64_t) {}
  };

  ControllerItem(CtrlClock* clock, CallBackDelayer* delayer);

  std::int32_t Prepare() override;
  std::int32_t Unprepare() override;

  virtual const char* GetClassName() const;
  virtual std::int32_t Command(std::int32_t a, std::int32_t b, bool flagged);
  // Presents what is due at the clock time; the controller thread calls it.
  virtual void Tick(std::int64_t clockTime);
  virtual std::int64_t GetDuration();
  virtual std::int64_t GetVideoFrameDuration();
  virtual void StateApplied(std::int32_t state);
  virtual void PresentUntil(std::int64_t mediaTime);
  virtual qd::property::IPropertySet* GetProducerProperties();
  virtual void* GetDevice();
  virtual Producer* GetProducer();

  void Start(Playlist* playlist);
  void Pause();
  void Stop();
  void RefreshVideo();

  void SetStateCallback(IControllerItemStateCallback* callback) { stateCallback_ = callback; }
  void AddListener(ItemListener* listener) { listeners_.AddListener(listener); }
  void RemoveListener(ItemListener* listener) { listeners_.RemoveListener(listener); }
  void RemoveAllListeners() { listeners_.RemoveAll(); }

  std::int32_t GetState();
  PlayRecord GetPlayRecord();
  // How often the item is prepared, and the kept result of its preparation
  // (0x80004005 while it is not prepared).
  std::int32_t GetPrepareCount();
  std::int32_t GetPrepareResult();
  // Drops this item's own listener events still queued on the delayer; the
  // other calls queued there keep their places.
  std::size_t DiscardPendingEvents();
  std::int64_t GetClockBase();

  // Queues a listener call with two times (the file producer's seek and frame
  // reports).
  void PostEvent(void (ItemListener::*method)(ControllerItem*, std::int64_t, std::int64_t), std::int64_t a,
                 std::int64_t b);

 protected:
  ~ControllerItem() override;
  void PostEvent(void (ItemListener::*method)(ControllerItem*));
  void ApplyState(std::int32_t state);

  std::int32_t prepareCount_ = 0;
  std::int32_t prepareResult_;
  CallBackDelayer* delayer_;
  IControllerItemStateCallback* stateCallback_ = nullptr;
  PlayRecord play_;
  Playlist* playlist_ = nullptr;
  qd::os::CriticalSection itemLock_;
  CtrlClock* clock_;
  std::int64_t clockBase_ = 0;
  std::int32_t state_ = kStopped;
  ListenerList<ItemListener> listeners_;
};

}  // namespace qd::ctrl
