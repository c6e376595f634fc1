#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/device/DeviceListener.h"
#include "framework/ctrl/ListenerList.h"

namespace qd::audio {
class AudioDestination;
class AudioDevice;
}  // namespace qd::audio

namespace qd::ctrl {
class BufferManager;
class Controller;
class RecorderListener;
class ScopeOutput;
class VideoScopeRenderBase;
}  // namespace qd::ctrl

namespace qd::iconCache {
class IIconCacheIcon;
class IIconCacheSink;
}  // namespace qd::iconCache

namespace qd::imageio {
class IImageIOManager;
}

namespace qd::property {
class IPropertySet;
}

namespace qd::ui {
class UIRenderThread;
}

namespace trovan::device {
struct DeviceSettings;
}

namespace kelvra::mezzanine {

class CBInitializer;
class MediaBin;
class ScopeWindow;
class VideoBitmapControl;
class VideoControlBase;
class VideoDeviceControl;
class VideoPlayerControl;
class VideoWindow;

// The process-wide router between the capture and playback machinery and the
// monitor. It owns the three video sources (the live device, the clip player
// and the still picture), one of which is active; connects the active one to
// the main video window, the analyzers and the scope renderers; follows
// capture devices as they come and go; and tells the user interface through
// its UI listeners. It also owns the controller (whose delayer carries the
// device, item, recorder and analysis events to the UI thread), the buffer
// pool, the render thread, the image codec registry, the media layer
// start-up and a reference to the media bin.
//
// Every operation is for the UI thread, except the three relays of the main
// window (frame delivery threads) and PostFileAnalysisNotice (a media bin
// worker), which only queues.
class Crossbar : public qd::ctrl::ControllerItem::ItemListener, public trovan::device::DeviceListener {
 public:
  // Input numbers.
  static constexpr std::int32_t kInputNone = -1;
  static constexpr std::int32_t kInputDevice = 0;
  static constexpr std::int32_t kInputPlayer = 1;
  static constexpr std::int32_t kInputStill = 2;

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

  // An audio output the user may choose: the name shown and the device
  // specifier ("@wave:", "@asio:<driver>" ...).
  struct AudioInput {
    std::string name;
    std::u16string spec;
    bool operator==(const AudioInput&) const = default;
  };

  // How a still grab went (reported on the UI thread).
  enum class GrabOutcome { kWritten, kNoFrame, kNotWritable };
  using GrabCompletion = std::function<void(GrabOutcome)>;

  // ---- the instance ----
  // Made on the first call. No lock: the application makes it on the UI
  // thread before any other thread asks.
  static Crossbar* GetInstance();
  // The instance if there is one (any thread), without making it.
  static Crossbar* Peek();
  static void DestroyInstance();

  // ---- life cycle ----
  // Makes the buffer pool, the controller, the three sources, the codec
  // registry, the main window, the media layer start-up and initialises the
  // media bin, and wires the application's listeners. Always 0.
  std::int32_t Startup(qd::property::IPropertySet* settings, qd::property::IPropertySet* analysisSettings,
                       qd::ctrl::ControllerItem::ItemListener* itemListener,
                       qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener* audioListener,
                       qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener* videoListener,
                       CrossbarUIListener* uiListener, qd::ctrl::RecorderListener* recorderListener);
  // Removes every UI listener, deactivates the source, stops the three
  // sources, the audio output, the media bin, the controller and the media
  // layer.
  void Shutdown(qd::ctrl::ControllerItem::ItemListener* itemListener);
  bool IsStarted() const { return controller_ != nullptr; }

  // The delayer that carries the device, item, recorder and analysis events
  // (the controller's); the application's idle pass runs it. Null before
  // Startup.
  qd::ctrl::CallBackDelayer* GetDelayer() const;

  // ---- sources and devices ----
  // 0 live device, 1 clip player, 2 still picture, any other none. Refused
  // while recording; re-selecting 0 does nothing.
  void SelectInput(std::int32_t input, bool = false);
  std::int32_t ApplyPreRoll(std::int32_t input);
  std::int32_t SetPreRollDisabled(bool disabled);
  std::int32_t SelectDevice(std::int32_t deviceId, bool force);
  // Opens the last device record of an enabled kind that is present.
  std::int32_t SelectLastEnabledDevice();
  void AddDeviceKind(std::int32_t kind);
  bool IsDeviceKindEnabled(std::int32_t kind);
  std::int32_t LoadDevicePlugins();
  std::int32_t RefreshCaptureDevice();
  // The device records' count, -1 without device manager.
  std::int32_t GetDeviceCount();
  std::int32_t SetDeviceSettings(std::uint32_t* mask, trovan::device::DeviceSettings* settings);
  std::int32_t GetPreviousInput() const { return previousInput_; }
  std::int32_t GetCurrentInput() const { return currentInput_; }
  bool HasActiveInput() const;
  std::int32_t GetCurrentDeviceId() const { return currentDeviceId_.load(); }
  // The kind code of the current input device (5 HDV); -1 when there is none.
  std::int32_t GetCurrentDeviceKind() const;
  // The current device's name; negative when no device has the id.
  std::int32_t GetLiveDeviceName(std::u16string* name);
  bool IsDevicePresent(std::int32_t kind);

  // ---- the sources (the crossbar keeps them) ----
  VideoControlBase* GetActiveSource() const { return activeSource_.load(); }
  VideoDeviceControl* GetDeviceControl() const { return deviceControl_; }
  VideoPlayerControl* GetPlayerControl() const { return playerControl_; }
  VideoBitmapControl* GetBitmapControl() const { return bitmapControl_; }
  bool IsDeviceSourceActive() const;
  bool IsPlayerSourceActive() const;
  bool IsDeviceControlActive() const { return IsDeviceSourceActive(); }

  // ---- the main window ----
  void CreateMainWindow(void* parent);
  VideoWindow* RecreateVideoWindow(void* parent);
  VideoWindow* GetMainWindow() const { return mainWindow_; }
  // The application's main window, for the windows the crossbar makes.
  void SetMainWindow(void* window) { applicationWindow_ = window; }
  void* GetApplicationWindow() const { return applicationWindow_; }

  // ---- listeners ----
  void AddUIListener(CrossbarUIListener* listener);
  void RemoveUIListener(CrossbarUIListener* listener);
  // Takes an item listener off the three sources.
  void RemoveItemListener(qd::ctrl::ControllerItem::ItemListener* listener);

  // The device manager's notices.
  void DeviceArrived(std::uint32_t id) override { OnDeviceAdded(static_cast<std::int32_t>(id)); }
  void DeviceRemoved(std::uint32_t id) override { OnDeviceRemoved(static_cast<std::int32_t>(id)); }
  void DeviceReserved(std::uint32_t id) override { OnDeviceLost(static_cast<std::int32_t>(id)); }
  void DeviceStateChanged(std::uint32_t id, std::uint32_t state) override {
    OnDeviceStatus(static_cast<std::int32_t>(id), static_cast<std::int32_t>(state));
  }
  void OnDeviceAdded(std::int32_t id);
  void OnDeviceRemoved(std::int32_t id);
  void OnDeviceLost(std::int32_t id);
  void OnDeviceStatus(std::int32_t id, std::int32_t status);
  // The device control's pending item started: adopt and connect it.
  void OnStarted(qd::ctrl::ControllerItem* item) override;

  // ---- player commands ----
  bool IsClipLoaded() const;
  std::int32_t PlayRange(std::int64_t start, std::int64_t end);
  std::int32_t TogglePlayback(std::int64_t start, std::int64_t end);
  std::int32_t StopPlayer();
  void SeekPlayer(std::int64_t t);
  void SeekPlayerToStart();
  void SeekPlayerToEnd();
  void StepBackOneFrame();
  void StepForwardOneFrame();
  void RefreshPausedFrame();
  bool BeginScrub(std::int64_t t);
  void ScrubTo(std::int64_t t);
  void EndScrub() { scrubbing_ = false; }
  bool IsScrubbing() const { return scrubbing_; }
  static void SetScrubAudio(bool on);
  static bool GetScrubAudio();
  bool IsRecording() const;
  std::int32_t GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position);

  // ---- the player's clip ----
  void SetClipPath(const std::u16string& path);
  bool IsCurrentClipPath(const std::u16string& path) const { return path == currentClipPath_; }
  const std::u16string& GetCurrentClipPath() const { return currentClipPath_; }
  void ReloadClip();
  void UnloadClip();

  // ---- analysis ----
  void AddVideoAnalysisRequest(std::uint32_t mask);
  void RemoveVideoAnalysisRequest(std::uint32_t mask);
  void AddAudioAnalysisRequest(std::uint32_t mask);
  void RemoveAudioAnalysisRequest(std::uint32_t mask);
  bool SetAnalysisThrottled(bool on);
  void ShareGrabbedFrame();
  void ClearGrabbedFrame();
  std::int64_t GetAnalysedAudioTime(bool live);
  // The peak entry of the analysis for time t; 0 when no analyzer exists.
  std::uint32_t GetAudioAnalysisAt(bool live, std::int64_t t);

  // ---- formats and stills ----
  std::int32_t GetVideoFormat(float format[3]);
  std::int32_t GetPixelFormat(std::uint32_t* fourcc);
  // Saves the next frame of the active source as a still image (0 BMP,
  // 1 JPEG, 2 PNG) on a thread of its own; returns at once. 0x80004005 when
  // the active source has no video stream, 0x80070057 for a path beyond
  // 1023 units. `completion` (optional) hears on the UI thread how it went.
  std::int32_t GrabFrame(const std::u16string& path, std::int32_t format, GrabCompletion completion = {});
  void GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4);
  void SetDecodeOptions(bool o1, bool o2, bool o3, bool o4, bool deviceOnly);
  void SetVideoOutputCount(std::int32_t count);
  // 0 all lines, 1 even (the second field), 2 odd (the first field).
  void SetVideoStreamOption(std::int32_t visibleLines);

  // ---- scope renderers and buffer clients ----
  // The window is the renderer's output: a scope window, or a meter bar
  // window.
  void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* scopeWindow);
  void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* scopeWindow);
  std::size_t GetScopeRendererCount() const { return renderers_.size(); }
  void AddBufferClient(void* client);
  void RemoveBufferClient(void* client);

  // ---- the media bin ----
  bool IsSupportedMediaFile(const std::u16string& path);
  bool IsPlayableFile(const std::u16string& path);
  void ReleaseFile(const std::u16string& path);
  std::int32_t AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip);
  std::int32_t StopAnalysis(const std::u16string& path, bool flag);
  std::int32_t ReadMetaData(const std::u16string& path, std::vector<std::uint8_t>* metadata);
  std::int32_t WriteMetaDataAsync(const std::u16string& path, const std::vector<std::uint8_t>& metadata);
  void SetThumbnailSize(std::uint32_t width, std::uint32_t height, float aspect);
  std::int32_t GetThumbnail(qd::iconCache::IIconCacheSink* sink, qd::iconCache::IIconCacheIcon** icon,
                            const std::u16string& path);
  void CancelPathTasks(const std::u16string& path);
  MediaBin* GetMediaBin() const { return mediaBin_.Get(); }

  // ---- audio ----
  static void GetAudioInputs(std::vector<AudioInput>* inputs);
  std::int32_t SetAudioOutput(const std::u16string& name);
  static void SetAudioDeviceWindow(void* window);
  std::int32_t GetAudioDestination(qd::audio::AudioDestination** destination);

  // ---- relays and notices ----
  // The render thread with a reference for the caller; 0x80004005 when there
  // is none.
  std::int32_t GetRenderThread(qd::ui::UIRenderThread** out);
  void NotifyVideoTextureChanged(std::uint32_t value);
  void NotifyVideoFormat(float width, float height, float aspect);
  void NotifyLiveMonitoringOverload();
  // Queues the analysis notice for the UI thread (any thread).
  void PostFileAnalysisNotice(void* context, std::int32_t status);

  // Tests: the state the monitor windows read.
  void SetStateForTesting(VideoControlBase* active, bool activeIsDevice, std::int32_t deviceId);

 private:
  Crossbar();
  ~Crossbar() override;
  Crossbar(const Crossbar&) = delete;
  Crossbar& operator=(const Crossbar&) = delete;

  // The recorder writes: sources and devices stay as they are.
  bool RecorderBusy() const;
  void ConnectActiveSource(const std::u16string& name);
  void StopRenderers();
  void StartRenderers();
  // Steps 1 to 4 of a device selection.
  std::int32_t OpenDevice(std::int32_t id, bool force);
  void ClearMainWindowFrame();
  void DestroyMainWindow();
  void ForEachControl(const std::function<void(VideoControlBase*)>& call);

  qd::ctrl::ListenerList<CrossbarUIListener> uiListeners_;
  KWB::InterfaceRef<MediaBin> mediaBin_;
  CBInitializer* initializer_ = nullptr;
  qd::ctrl::Controller* controller_ = nullptr;
  qd::imageio::IImageIOManager* codecs_ = nullptr;
  std::atomic<VideoControlBase*> activeSource_{nullptr};
  qd::audio::AudioDevice* audioOutput_ = nullptr;
  std::int32_t previousInput_ = kInputNone;
  VideoWindow* mainWindow_ = nullptr;
  qd::ui::UIRenderThread* renderThread_ = nullptr;
  bool preRollDisabled_ = false;
  VideoDeviceControl* deviceControl_ = nullptr;
  VideoPlayerControl* playerControl_ = nullptr;
  VideoBitmapControl* bitmapControl_ = nullptr;
  std::vector<qd::ctrl::VideoScopeRenderBase*> renderers_;
  std::int32_t currentInput_ = kInputNone;
  std::u16string currentClipPath_;
  qd::ctrl::BufferManager* bufferManager_ = nullptr;
  bool shuttingDown_ = false;
  bool scrubbing_ = false;
  std::atomic<std::int32_t> currentDeviceId_{-1};
  void* applicationWindow_ = nullptr;
  // The tests' stand-in for the device control (the windows read it).
  std::atomic<bool> testActiveIsDevice_{false};
};

}  // namespace kelvra::mezzanine
