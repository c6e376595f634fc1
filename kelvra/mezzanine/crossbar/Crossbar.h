#pragma once

#include <cstdint>
#include <string>

#include "framework/ctrl/ListenerList.h"

namespace qd::ui {
class UIRenderThread;
}

namespace kelvra::mezzanine {

class VideoControlBase;

// The process-wide router between the capture and playback machinery and the
// monitor. So far the part the monitor windows need: the one render thread
// (made and started with the crossbar), the UI listeners and the three relays
// the video windows call from their frame delivery threads, the active source
// and the current device. Sources, devices, start-up and the services come
// with the crossbar's own work.
class Crossbar {
 public:
  // What the user interface is told; every operation has an empty default.
  class CrossbarUIListener {
   public:
    virtual ~CrossbarUIListener() = default;
    virtual void OnInputChanged(Crossbar*, std::int32_t /*input*/, std::u16string /*sourceName*/) {}
    virtual void OnVideoTextureChanged(Crossbar*, std::uint32_t /*value*/) {}
    virtual void OnVideoFormatChanged(Crossbar*, float /*width*/, float /*height*/, float /*pixelAspect*/) {}
    virtual void OnLiveMonitoringOverload(Crossbar*) {}
    virtual void OnCurrentClipChanged(Crossbar*, std::u16string /*path*/) {}
    virtual void OnPlayingClipChanged(Crossbar*, std::u16string /*path*/) {}
    virtual void OnClipDurationChanged(Crossbar*, std::int64_t /*duration*/) {}
    virtual void OnFileAnalysisStarted(void* /*context*/) {}
    virtual void OnFileAnalysisFinished(void* /*context*/) {}
    virtual void OnFileAnalysisStopped(void* /*context*/) {}
    virtual void OnDeviceStarted(Crossbar*) {}
    virtual void OnDeviceArrived(Crossbar*) {}
    virtual void OnVideoInputLost(Crossbar*) {}
    virtual void OnUnsupportedDevice(Crossbar*, std::int32_t /*deviceId*/, std::int32_t /*kind*/) {}
    virtual void OnDeviceStatus(Crossbar*, std::int32_t /*status*/) {}
  };

  // The instance, made on the first call. No lock: the application makes it
  // on the UI thread before any other thread asks.
  static Crossbar* GetInstance();
  static void DestroyInstance();

  // The render thread with a reference for the caller; 0x80004005 when there
  // is none.
  std::int32_t GetRenderThread(qd::ui::UIRenderThread** out);

  // Pushed at the head of the list.
  void AddUIListener(CrossbarUIListener* listener);

  // Relays of the main window and its texture provider (frame delivery
  // threads; the broadcast runs there).
  void NotifyVideoTextureChanged(std::uint32_t value);
  void NotifyVideoFormat(float width, float height, float aspect);
  void NotifyLiveMonitoringOverload();

  // The active source (null when none) and the live device control; the
  // crossbar keeps ownership.
  VideoControlBase* GetActiveSource() const { return activeSource; }
  VideoControlBase* GetDeviceControl() const { return deviceControl; }
  bool IsDeviceControlActive() const { return activeSource != nullptr && activeSource == deviceControl; }
  // The kind code of the current input device (5 HDV); -1 when there is none.
  std::int32_t GetCurrentDeviceKind() const;

  VideoControlBase* activeSource = nullptr;
  VideoControlBase* deviceControl = nullptr;
  std::int32_t currentDeviceId = -1;

 private:
  Crossbar();
  ~Crossbar();
  Crossbar(const Crossbar&) = delete;
  Crossbar& operator=(const Crossbar&) = delete;

  qd::ctrl::ListenerList<CrossbarUIListener> uiListeners_;
  qd::ui::UIRenderThread* renderThread_ = nullptr;
};

}  // namespace kelvra::mezzanine
