#pragma once

#include <cstdint>

#include "capture/ctrl/ControllerItem.h"
#include "framework/ctrl/ListenerList.h"

namespace qd::ctrl {
class AudioStreamAnalyzer;
class Controller;
class Producer;
class VideoStreamAnalyzer;
}  // namespace qd::ctrl

namespace kelvra::mezzanine {

class VideoWindow;

// One video source of the crossbar: a controller item (a producer driven by
// the controller's clock), a video and an audio analyzer of its own, and the
// wiring of the item's streams to the main window, the audio output and the
// analyzers. The item's events reach it on the UI thread and are relayed to
// its own listeners.
class VideoControlBase : public qd::ctrl::ControllerItem::ItemListener {
 public:
  using ControllerItem = qd::ctrl::ControllerItem;

  // Holds the controller and makes both analyzers on its delayer.
  explicit VideoControlBase(qd::ctrl::Controller* controller);
  ~VideoControlBase() override;
  VideoControlBase(const VideoControlBase&) = delete;
  VideoControlBase& operator=(const VideoControlBase&) = delete;

  // The item's notifications, relayed with the same arguments.
  void OnStarted(ControllerItem* item) override;
  void OnPaused(ControllerItem* item) override;
  void OnStopped(ControllerItem* item) override;
  void OnSeekCompleted(ControllerItem* item, std::int64_t time, std::int64_t time2) override;
  void OnFramePresented(ControllerItem* item, std::int64_t time, std::int64_t time2) override;

  virtual std::int32_t Start() = 0;
  virtual std::int32_t Stop() = 0;
  // Width, height and pixel aspect of the source's picture; 0x80004005
  // without a usable format.
  virtual std::int32_t GetVideoFormat(float format[3]);
  virtual void SetDecodeOptions(bool, bool, bool, bool) {}
  // False, and the outputs untouched, when the source has no options.
  virtual bool GetDecodeOptions(bool*, bool*, bool*, bool*) { return false; }
  // Adds the window to the video stream and the controller's audio output to
  // the audio stream, starting them when `start`; attaches this control's
  // analyzers to streams that have none.
  virtual void ConnectStreams(bool start);
  virtual qd::ctrl::Producer* GetProducer();
  // Stops the streams and takes the window and the audio output off them;
  // detaches the video analyzer (and the audio one, see DetachesAudio).
  virtual void DisconnectStreams();
  virtual bool HasItem() const { return item_ != nullptr; }

  // The current item (no reference added), or null.
  ControllerItem* GetControllerItem() const { return item_; }
  // Makes `item` current (its reference passes to the control); a current
  // item is first stopped, unprepared, cut from its producer and released.
  void AdoptItem(ControllerItem* item);

  void SetWindow(VideoWindow* window) { window_ = window; }
  VideoWindow* GetWindow() const { return window_; }
  // Frames reach the window only while the count is positive.
  void SetOutputCount(std::int32_t count);
  std::int32_t GetOutputCount() const { return outputCount_; }
  // 0 all lines, 1 the second field, 2 the first field, line-doubled.
  void SetVideoStreamOption(std::int32_t visibleLines);
  // The FourCC of the producer's video stream; 0x80004005 without item,
  // producer or stream.
  std::int32_t GetPixelFormat(std::uint32_t* fourcc);

  void AddListener(ControllerItem::ItemListener* listener) { listeners_.AddListener(listener); }
  void RemoveListener(ControllerItem::ItemListener* listener) { listeners_.RemoveListener(listener); }

  qd::ctrl::VideoStreamAnalyzer* GetVideoAnalyzer() const { return videoAnalyzer_; }
  qd::ctrl::AudioStreamAnalyzer* GetAudioAnalyzer() const { return audioAnalyzer_; }
  qd::ctrl::Controller* GetController() const { return controller_; }

 protected:
  // The device form keeps the audio analyzer on the stream until Stop.
  virtual bool DetachesAudioAnalyzer() const { return true; }
  // The format of the producer's video stream as three floats.
  std::int32_t StreamFormat(float format[3]);
  // Takes this control's analyzers (or any other) off the item's streams.
  static void DetachVideoAnalyzer(ControllerItem* item);
  static void DetachAudioAnalyzer(ControllerItem* item);

  qd::ctrl::VideoStreamAnalyzer* videoAnalyzer_ = nullptr;
  qd::ctrl::AudioStreamAnalyzer* audioAnalyzer_ = nullptr;
  VideoWindow* window_ = nullptr;
  std::int32_t outputCount_ = 0;
  std::int32_t visibleLines_ = 0;
  qd::ctrl::Controller* controller_ = nullptr;
  ControllerItem* item_ = nullptr;
  ControllerItem* pendingItem_ = nullptr;
  qd::ctrl::ListenerList<ControllerItem::ItemListener> listeners_;
};

}  // namespace kelvra::mezzanine
