/*
 * Routes one of three sources (live device, clip player, still picture) to the main window and the
 * scopes, and owns the objects behind them. Startup builds the controller, the sources, the window
 * and the media bin. SelectInput then swaps the active source: scopes stop, old streams
 * disconnect, and ConnectActiveSource wires up the new one and tells the UI listeners. Device
 * reports come in as listener calls: an arrival may open a device through OpenDevice, and
 * OnStarted later adopts its item and connects it. Source and device changes are refused while the
 * recorder is not idle. Shutdown stops everything but frees little; the destructor releases the
 * rest in dependency order.
 */
#include "mezzanine/crossbar/Crossbar.h"

#include <algorithm>
#include <thread>

#include "analysis/scopes/VideoScopeRenderBase.h"
#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDevice.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/CapturePluginProtocol.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManager.h"
#include "capture/recorder/Recorder.h"
#include "capture/streams/CaptureProducers.h"
#include "com/Result.h"
#include "d3d9/TestHooks.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/dv/DVSegmentDecoder.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/VideoWindow.h"

namespace kelvra::mezzanine {

namespace {

// The static sits inside a function so that it is initialised on first use, whatever the order in
// which other globals are built.
std::atomic<Crossbar*>& Instance() {
  static std::atomic<Crossbar*> instance{nullptr};
  return instance;
}

// The main window's size when made.
constexpr float kMainWindowWidth = 1920;
constexpr float kMainWindowHeight = 1080;
// Signed, to compare with GetCurrentDeviceKind, which returns -1 when there is no device.
constexpr std::int32_t kHdvKind = static_cast<std::int32_t>(trovan::device::kKindHDV);

}  // namespace

// The pointer is stored only after the constructor has returned, so Peek still answers null while
// the render thread is being started. After DestroyInstance the next call builds a new crossbar.
Crossbar* Crossbar::GetInstance() {
  Crossbar* crossbar = Instance().load();
  if (crossbar == nullptr) {
    crossbar = new Crossbar();
    Instance().store(crossbar);
  }
  return crossbar;
}

// Never creates one: callbacks that may run after the crossbar is gone use this and test for null.
Crossbar* Crossbar::Peek() { return Instance().load(); }

// The pointer is cleared before the delete, so Peek already gives null while the destructor runs.
// Without an instance this deletes null, which does nothing.
void Crossbar::DestroyInstance() {
  Crossbar* crossbar = Instance().exchange(nullptr);
  delete crossbar;
}

Crossbar::Crossbar() {
  // The render thread draws through the surface manager: it exists first.
  qd::ui::GetSurfaceManager(6);
  // The processor device splits a large draw into stripes on a few threads
  // of its own; the render thread stays the one that draws.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Half the cores, kept between 1 and 4: 1 core gives 0, raised to 1; 6 cores give 3; 16 give 8,
  // cut to 4. hardware_concurrency may return 0 when it cannot tell, hence the max with 1 above.
  d3d9::SetStripeThreads(static_cast<int>(std::clamp(cores / 2, 1u, 4u)));
  renderThread_ = new qd::ui::UIRenderThread();
  renderThread_->Start();
}

Crossbar::~Crossbar() {
  // Goes before the window and the surface manager, since this thread draws through them.
  if (renderThread_ != nullptr) renderThread_->Release();
  renderThread_ = nullptr;
  // Has to run before the controls are deleted: it calls SetWindow(nullptr) on each of them.
  DestroyMainWindow();
  if (codecs_ != nullptr) codecs_->Release();
  codecs_ = nullptr;
  delete bitmapControl_;
  delete playerControl_;
  delete deviceControl_;
  bitmapControl_ = nullptr;
  playerControl_ = nullptr;
  deviceControl_ = nullptr;
  // It may still point to one of the three controls just deleted.
  activeSource_.store(nullptr);
  if (audioOutput_ != nullptr) audioOutput_->Release();
  audioOutput_ = nullptr;
  if (controller_ != nullptr) {
    controller_->DiscardPending();
    controller_->Release();
    controller_ = nullptr;
  }
  if (bufferManager_ != nullptr) bufferManager_->Release();
  bufferManager_ = nullptr;
  // A window that outlives the crossbar (a panel the framework closes after
  // it) still leaves the manager's chain later: the manager then stays for
  // the rest of the process.
  bool surfacesLeft = false;
  if (qd::ui::UISurfaceManager* manager = qd::ui::GetSurfaceManager(6)) {
    // The lock covers only the look at the head of the chain. It has to be given up before
    // ShutdownSurfaceManagers, hence the inner block and the flag.
    qd::os::CriticalSectionLock chain(manager->lock);
    surfacesLeft = manager->surfaces != nullptr;
  }
  if (!surfacesLeft) qd::ui::ShutdownSurfaceManagers();
  for (qd::ctrl::VideoScopeRenderBase* renderer : renderers_) renderer->Release();
  renderers_.clear();
  mediaBin_.Reset();
}

// ---- life cycle ----

std::int32_t Crossbar::Startup(qd::property::IPropertySet* settings,
                               qd::property::IPropertySet* analysisSettings,
                               qd::ctrl::ControllerItem::ItemListener* itemListener,
                               qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener* audioListener,
                               qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener* videoListener,
                               CrossbarUIListener* uiListener, qd::ctrl::RecorderListener* recorderListener) {
  shuttingDown_ = false;
  qd::ctrl::RegisterCaptureProducers();
  bufferManager_ = new qd::ctrl::BufferManager();
  // The application's idle pass runs the controller's delayed calls.
  controller_ = new qd::ctrl::Controller(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);

  deviceControl_ = new VideoDeviceControl(controller_);
  playerControl_ = new VideoPlayerControl(controller_);
  bitmapControl_ = new VideoBitmapControl(controller_);
  // Set directly, not through SelectInput: no stream is connected and no listener hears of an
  // input change yet.
  activeSource_.store(deviceControl_);

  QDCoCreateInstance(qd::imageio::kCLSID_ImageIOManager, qd::imageio::kIID_IImageIOManager,
                     reinterpret_cast<void**>(&codecs_));
  qd::dv::InitTables();
  controller_->Start();
  bufferManager_->Reserve(10, 50);
  controller_->SetBufferManager(bufferManager_);
  // Without an audio output the controller simply gets no audio device. With one, it is prepared
  // before the controller sees it and started afterwards.
  if (audioOutput_ != nullptr) {
    audioOutput_->Prepare();
    controller_->SetAudioDevice(dynamic_cast<qd::audio::AudioBuffer*>(audioOutput_));
    audioOutput_->Start();
  }

  // Must come before the device listener is added below: until SetDevice has run, GetDeviceManager
  // returns null and the crossbar would not be registered.
  deviceControl_->SetDevice(settings, recorderListener);
  for (VideoControlBase* control :
       {static_cast<VideoControlBase*>(deviceControl_), static_cast<VideoControlBase*>(playerControl_)}) {
    control->GetAudioAnalyzer()->SetPropertySet(analysisSettings);
    control->GetVideoAnalyzer()->SetPropertySet(analysisSettings);
    if (audioListener != nullptr) control->GetAudioAnalyzer()->AddListener(audioListener);
    if (videoListener != nullptr) control->GetVideoAnalyzer()->AddListener(videoListener);
    if (itemListener != nullptr) control->AddListener(itemListener);
    // The crossbar follows the live device's items only.
    if (control == deviceControl_) control->AddListener(this);
  }
  // The still picture gets the analysis settings for video only, and neither the audio nor the
  // video analyzer listener.
  bitmapControl_->GetVideoAnalyzer()->SetPropertySet(analysisSettings);
  if (itemListener != nullptr) bitmapControl_->AddListener(itemListener);
  if (uiListener != nullptr) AddUIListener(uiListener);

  // Devices the manager knows already are announced at once.
  if (trovan::device::DeviceManager* devices = deviceControl_->GetDeviceManager())
    devices->AddListener(this, true);

  // Needs the three controls in place, because the new window is handed to each of them. The null
  // parent makes it a window without a parent until RecreateVideoWindow supplies one.
  CreateMainWindow(nullptr);
  // The main window is the sources' one output: their frames reach it. The
  // still picture's too (the colour bars the user picks); the count of the
  // output switch only ever changes for the camera and the player.
  SetVideoOutputCount(1);
  bitmapControl_->SetOutputCount(1);
  initializer_ = new CBInitializer();

  mediaBin_ = MediaBin::Instance();
  mediaBin_->SetAnalysisNotice(
      [this](void* clip, std::int32_t status) { PostFileAnalysisNotice(clip, status); });
  // Looks the crossbar up through Peek at each call and captures nothing, so a wait requested
  // after the crossbar is destroyed finds null and returns.
  mediaBin_->SetSeekThreadWait([](std::uint32_t milliseconds) {
    if (Crossbar* crossbar = Crossbar::Peek(); crossbar != nullptr && crossbar->playerControl_ != nullptr)
      crossbar->playerControl_->WaitForSeekThread(milliseconds);
  });
  mediaBin_->Initialize(controller_, analysisSettings, audioListener, videoListener, recorderListener);
  return 0;
}

// Does nothing before Startup. The order runs from the outside in: UI listeners, sources, device
// manager, audio, media bin, and the controller last, since the others work through it. The
// controls and the controller themselves stay allocated until the destructor.
void Crossbar::Shutdown(qd::ctrl::ControllerItem::ItemListener* itemListener) {
  if (controller_ == nullptr) return;
  shuttingDown_ = true;
  // First, so that nothing the stops below set off reaches a UI that is closing.
  uiListeners_.RemoveAll();
  SelectInput(kInputNone);
  bitmapControl_->RemoveListener(itemListener);
  bitmapControl_->Stop();
  playerControl_->RemoveListener(itemListener);
  playerControl_->StopPlayback();
  deviceControl_->RemoveListener(itemListener);
  deviceControl_->Stop();
  // The device manager lives on: it must not call a crossbar that is gone.
  if (trovan::device::DeviceManager* devices = deviceControl_->GetDeviceManager())
    devices->RemoveListener(this);
  if (audioOutput_ != nullptr) audioOutput_->Stop();
  if (mediaBin_) {
    mediaBin_->Terminate();
    // The notice captured `this`, so the bin must not keep it beyond the crossbar's life.
    mediaBin_->SetAnalysisNotice({});
    mediaBin_->SetSeekThreadWait({});
  }
  controller_->Stop();
  delete initializer_;
  initializer_ = nullptr;
}

qd::ctrl::CallBackDelayer* Crossbar::GetDelayer() const {
  return controller_ != nullptr ? controller_->GetDelayer() : nullptr;
}

// ---- sources ----

bool Crossbar::RecorderBusy() const {
  qd::ctrl::Recorder* recorder = deviceControl_ != nullptr ? deviceControl_->GetRecorder() : nullptr;
  // A recording that is finishing still writes what it queued.
  return recorder != nullptr && recorder->GetWriteState() != qd::ctrl::Recorder::kIdle;
}

// Narrower than RecorderBusy: a recording that is finishing is no longer recording here, yet
// SelectInput and OpenDevice still refuse to change anything.
bool Crossbar::IsRecording() const {
  qd::ctrl::Recorder* recorder = deviceControl_ != nullptr ? deviceControl_->GetRecorder() : nullptr;
  return recorder != nullptr && recorder->GetWriteState() == qd::ctrl::Recorder::kRecording;
}

bool Crossbar::IsDeviceSourceActive() const {
  VideoControlBase* active = activeSource_.load();
  if (active == nullptr) return false;
  // The test flag answers for any source that is set; with no active source the result is false
  // even then.
  if (testActiveIsDevice_.load()) return true;
  return active == static_cast<VideoControlBase*>(deviceControl_);
}

bool Crossbar::IsPlayerSourceActive() const {
  VideoControlBase* active = activeSource_.load();
  // The null test matters: before Startup both pointers are null and would compare equal.
  return active != nullptr && active == static_cast<VideoControlBase*>(playerControl_);
}

bool Crossbar::HasActiveInput() const {
  VideoControlBase* active = activeSource_.load();
  return currentInput_ != kInputNone && active != nullptr && active->HasItem();
}

void Crossbar::StopRenderers() {
  for (qd::ctrl::VideoScopeRenderBase* renderer : renderers_) renderer->Stop();
}

void Crossbar::StartRenderers() {
  for (qd::ctrl::VideoScopeRenderBase* renderer : renderers_) renderer->Start(0, qd::ctrl::kTime_Max);
}

void Crossbar::ClearMainWindowFrame() {
  if (mainWindow_ != nullptr) mainWindow_->ClearFrame();
}

// The order matters: scopes and old streams are halted while activeSource_ still names the old
// source, and only then is it replaced. The second parameter is ignored.
void Crossbar::SelectInput(std::int32_t input, bool) {
  if (RecorderBusy()) return;
  // Only the live input is skipped when chosen again. Choosing the player again goes through the
  // whole switch and reloads its clip.
  if (input == currentInput_ && currentInput_ == kInputDevice) return;
  StopRenderers();
  if (VideoControlBase* active = activeSource_.load()) active->DisconnectStreams();
  previousInput_ = currentInput_;
  currentInput_ = input;
  // Acts on the live device whichever input is chosen. The result is dropped because having no
  // open device, which gives E_FAIL, is normal here.
  ApplyPreRoll(input);
  switch (input) {
    case kInputDevice: {
      activeSource_.store(deviceControl_);
      if (playerControl_ != nullptr) playerControl_->Stop();
      // An open device is connected under its name. With none open, listeners get an empty name
      // and the old picture is cleared; OnStarted makes the connection once a device runs.
      if (deviceControl_ != nullptr && deviceControl_->HasItem()) {
        std::u16string name;
        if (GetLiveDeviceName(&name) >= 0) ConnectActiveSource(name);
      } else {
        uiListeners_.Notify(&CrossbarUIListener::OnInputChanged, this, kInputDevice, std::u16string());
        ClearMainWindowFrame();
      }
      break;
    }
    case kInputPlayer: {
      activeSource_.store(playerControl_);
      // A copy, so listeners get the path as it stood before the reload. With no clip nothing is
      // loaded, but the input still changes and is announced with an empty name.
      const std::u16string path = currentClipPath_;
      if (!path.empty()) ReloadClip();
      ConnectActiveSource(path);
      break;
    }
    case kInputStill:
      activeSource_.store(bitmapControl_);
      ConnectActiveSource(std::u16string());
      break;
    default:
      // With no source the scopes stay stopped and OnInputChanged is not sent.
      activeSource_.store(nullptr);
      break;
  }
}

void Crossbar::ConnectActiveSource(const std::u16string& name) {
  VideoControlBase* active = activeSource_.load();
  // The player connects its own streams when it loads a clip.
  if (currentInput_ != kInputPlayer && active != nullptr && mainWindow_ != nullptr)
    active->ConnectStreams(true);
  bool throttle = true;
  // Asks about the opened device even when the player is active, so a clip played beside an open
  // HDV camera follows the decode options too.
  if (GetCurrentDeviceKind() == kHdvKind) {
    bool o1 = false, o2 = false, o3 = false, o4 = false;
    // Only the live and the player sources have decoding options; with the
    // still picture active the analysis stays throttled.
    if (active == static_cast<VideoControlBase*>(deviceControl_) ||
        active == static_cast<VideoControlBase*>(playerControl_)) {
      GetDecodeOptions(&o1, &o2, &o3, &o4);
      // Full-rate analysis needs o3 or o4: with o3 set and o4 clear throttle becomes false; with
      // both clear it stays true, as it does for other device kinds.
      throttle = !o3 && !o4;
    }
  }
  // Both analyzers get the same value, so the inactive source is already set when it is selected
  // later.
  if (deviceControl_ != nullptr) deviceControl_->GetVideoAnalyzer()->SetThrottled(throttle);
  if (playerControl_ != nullptr) playerControl_->GetVideoAnalyzer()->SetThrottled(throttle);
  StartRenderers();
  if (!shuttingDown_) uiListeners_.Notify(&CrossbarUIListener::OnInputChanged, this, currentInput_, name);
}

// rawEncode is 1 only for the live input with pre-roll not disabled. The mask names that one
// setting, so the others in the default-made struct are not meant for the device. E_FAIL without
// an open device.
std::int32_t Crossbar::ApplyPreRoll(std::int32_t input) {
  trovan::device::DeviceSettings settings;
  settings.rawEncode = (input == kInputDevice && !preRollDisabled_) ? 1u : 0u;
  std::uint32_t mask = trovan::device::kMaskRawEncode;
  return SetDeviceSettings(&mask, &settings);
}

std::int32_t Crossbar::SetPreRollDisabled(bool disabled) {
  // While the recorder is busy the flag keeps its old value, and the call below merely sends the
  // unchanged setting again.
  if (!RecorderBusy()) preRollDisabled_ = disabled;
  return ApplyPreRoll(currentInput_);
}

std::int32_t Crossbar::SetDeviceSettings(std::uint32_t* mask, trovan::device::DeviceSettings* settings) {
  qd::ctrl::ControllerItem* item = deviceControl_ != nullptr ? deviceControl_->GetControllerItem() : nullptr;
  qd::ctrl::Producer* producer = item != nullptr ? item->GetProducer() : nullptr;
  // The cast is unchecked: it relies on the live source's producer handing out a
  // trovan::device::Device.
  auto* device = producer != nullptr ? static_cast<trovan::device::Device*>(producer->GetDevice()) : nullptr;
  if (device == nullptr) return com::E_FAIL;
  return device->ApplySettings(mask, settings);
}

// ---- devices ----

void Crossbar::AddDeviceKind(std::int32_t kind) {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  // Negative kinds are stopped before the cast, which would turn -1 into 4294967295.
  if (devices != nullptr && kind >= 0) devices->EnableDeviceKind(static_cast<std::uint32_t>(kind));
}

bool Crossbar::IsDeviceKindEnabled(std::int32_t kind) {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  return devices != nullptr && kind >= 0 && devices->IsDeviceKindEnabled(static_cast<std::uint32_t>(kind));
}

bool Crossbar::IsDevicePresent(std::int32_t kind) {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  return devices != nullptr && kind >= 0 && devices->IsDevicePresent(static_cast<std::uint32_t>(kind));
}

std::int32_t Crossbar::LoadDevicePlugins() {
  return deviceControl_ != nullptr ? deviceControl_->LoadDevicePlugins() : com::E_FAIL;
}

std::int32_t Crossbar::RefreshCaptureDevice() {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  return devices != nullptr ? devices->Rescan() : com::E_FAIL;
}

std::int32_t Crossbar::GetDeviceCount() {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  // -1 means there is no device manager, as opposed to 0 for a manager without devices.
  return devices != nullptr ? devices->GetDeviceCount() : -1;
}

std::int32_t Crossbar::GetCurrentDeviceKind() const {
  // Loaded once, so the test and the lookup use the same id even if another thread changes it in
  // between.
  const std::int32_t id = currentDeviceId_.load();
  if (id < 0) return -1;
  trovan::device::DeviceManager* devices = trovan::device::DeviceManager::Current();
  return devices != nullptr ? devices->GetDeviceKind(static_cast<std::uint32_t>(id)) : -1;
}

std::int32_t Crossbar::GetLiveDeviceName(std::u16string* name) {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  const std::int32_t id = currentDeviceId_.load();
  // `name` is left untouched on this path; callers test for a result of 0 or more before using it.
  if (devices == nullptr || id < 0) return trovan::device::kErrNoSuchDevice;
  return devices->GetDeviceName(static_cast<std::uint32_t>(id), name);
}

std::int32_t Crossbar::OpenDevice(std::int32_t id, bool force) {
  // 0 also comes back when the request is refused or the device is already open, so it does not
  // prove that a device was opened.
  if (RecorderBusy()) return 0;
  const bool open = deviceControl_->HasItem();
  // `force` reopens the device that is already running; without an open item the same id is opened
  // in any case.
  if (open && id == currentDeviceId_.load() && !force) return 0;
  // The old device stops reporting to anyone.
  if (open) deviceControl_->GetControllerItem()->RemoveAllListeners();
  const std::int32_t result = deviceControl_->Prepare(id);
  // OnStarted looks up the device name through this id.
  if (result >= 0) currentDeviceId_.store(id);
  return result;
}

std::int32_t Crossbar::SelectDevice(std::int32_t deviceId, bool force) {
  if (deviceControl_ == nullptr) return com::E_FAIL;
  return OpenDevice(deviceId, force);
}

// Walks the list from the back and tries the first device whose kind is both enabled and present.
// With three devices of which the last has a disabled kind, the second is tried. The result is 0
// even when none matches or opening fails; only a missing manager gives E_FAIL.
std::int32_t Crossbar::SelectLastEnabledDevice() {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  if (devices == nullptr) return com::E_FAIL;
  const std::vector<trovan::device::DeviceRecord> records = devices->GetDevices();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (!devices->IsDeviceKindEnabled(it->kind) || !devices->IsDevicePresent(it->kind)) continue;
    OpenDevice(static_cast<std::int32_t>(it->id), false);
    return 0;
  }
  return 0;
}

void Crossbar::OnDeviceAdded(std::int32_t id) {
  trovan::device::DeviceManager* devices =
      deviceControl_ != nullptr ? deviceControl_->GetDeviceManager() : nullptr;
  const std::int32_t kind = devices != nullptr ? devices->GetDeviceKind(static_cast<std::uint32_t>(id)) : -1;
  if (devices != nullptr && kind >= 0 && devices->IsDeviceKindEnabled(static_cast<std::uint32_t>(kind))) {
    // Opened automatically only when no device is current; a further one is just announced, and
    // the user's choice stands.
    if (currentDeviceId_.load() == -1) OpenDevice(id, false);
    uiListeners_.Notify(&CrossbarUIListener::OnDeviceArrived, this);
  } else {
    uiListeners_.Notify(&CrossbarUIListener::OnUnsupportedDevice, this, id, kind);
  }
}

void Crossbar::OnDeviceRemoved(std::int32_t id) {
  // The test for negative ids is needed because -1 also marks "no device": a report for -1 would
  // otherwise match and announce a loss that never happened.
  if (id < 0 || id != currentDeviceId_.load()) return;
  deviceControl_->Stop();
  // Back to -1, so that OnDeviceAdded opens the next device to arrive, such as the same camera
  // plugged in again.
  currentDeviceId_.store(-1);
  // Only when the live picture is showing; a clip or still picture on screen is left alone.
  if (IsDeviceSourceActive()) ClearMainWindowFrame();
  uiListeners_.Notify(&CrossbarUIListener::OnVideoInputLost, this);
}

// If both reports come for one device, the second finds the current id already at -1 and does
// nothing.
void Crossbar::OnDeviceLost(std::int32_t id) { OnDeviceRemoved(id); }

void Crossbar::OnDeviceStatus(std::int32_t, std::int32_t status) {
  uiListeners_.Notify(&CrossbarUIListener::OnDeviceStatus, this, status);
}

void Crossbar::OnStarted(qd::ctrl::ControllerItem* item) {
  // Items other than the pending one are ignored, such as a device replaced before it reported its
  // start.
  if (deviceControl_ == nullptr || !deviceControl_->AdoptPendingItem(item)) return;
  std::u16string name;
  if (IsDeviceSourceActive() && GetLiveDeviceName(&name) >= 0) ConnectActiveSource(name);
  // Sent even when another source is on screen and nothing was connected.
  uiListeners_.Notify(&CrossbarUIListener::OnDeviceStarted, this);
}

// ---- main window ----

void Crossbar::DestroyMainWindow() {
  if (mainWindow_ == nullptr) return;
  // The controls let go of the window before it is deleted, so none is left with a dangling
  // pointer.
  ForEachControl([](VideoControlBase* control) { control->SetWindow(nullptr); });
  mainWindow_->Close(true);
  delete mainWindow_;
  mainWindow_ = nullptr;
}

void Crossbar::CreateMainWindow(void* parent) {
  DestroyMainWindow();
  mainWindow_ = new VideoWindow(true);
  mainWindow_->Create(parent, 0, 0, kMainWindowWidth, kMainWindowHeight, false);
  ForEachControl([this](VideoControlBase* control) { control->SetWindow(mainWindow_); });
}

// Streams are disconnected before the old window goes and reconnected to the new one. Only the
// live source is connected with true; the player and the still picture get false, so a clip is
// connected without being started. The crossbar owns the returned window, and pointers to the
// previous one are invalid afterwards.
VideoWindow* Crossbar::RecreateVideoWindow(void* parent) {
  VideoControlBase* active = activeSource_.load();
  if (active != nullptr && mainWindow_ != nullptr) active->DisconnectStreams();
  CreateMainWindow(parent);
  if (active != nullptr && mainWindow_ != nullptr)
    active->ConnectStreams(active == static_cast<VideoControlBase*>(deviceControl_));
  return mainWindow_;
}

void Crossbar::ForEachControl(const std::function<void(VideoControlBase*)>& call) {
  for (VideoControlBase* control :
       {static_cast<VideoControlBase*>(deviceControl_), static_cast<VideoControlBase*>(playerControl_),
        static_cast<VideoControlBase*>(bitmapControl_)})
    if (control != nullptr) call(control);
}

// ---- listeners ----

void Crossbar::AddUIListener(CrossbarUIListener* listener) { uiListeners_.AddListener(listener); }

void Crossbar::RemoveUIListener(CrossbarUIListener* listener) { uiListeners_.RemoveListener(listener); }

void Crossbar::RemoveItemListener(qd::ctrl::ControllerItem::ItemListener* listener) {
  // Covers all three sources, as Startup registers its item listener with each.
  ForEachControl([listener](VideoControlBase* control) { control->RemoveListener(listener); });
}

// `active` stays the caller's: the destructor deletes only its own three controls. With
// activeIsDevice set, any non-null source counts as the live one in IsDeviceSourceActive.
void Crossbar::SetStateForTesting(VideoControlBase* active, bool activeIsDevice, std::int32_t deviceId) {
  activeSource_.store(active);
  testActiveIsDevice_.store(activeIsDevice);
  currentDeviceId_.store(deviceId);
}

}  // namespace kelvra::mezzanine
