/*
 * Runs a capture device through two item slots. Prepare opens the device as the pending item and
 * starts it; when the start is reported, OnStarted attaches the device to the recorder, and
 * AdoptPendingItem makes the item current. Stop works on the current item only. The recorder is
 * made in the first Prepare that succeeds and reused afterwards, so SetDevice, which supplies its
 * settings and listener, has to come before. OnStarted and Stop change the recorder's source under
 * recorderLock_.
 */
#include "mezzanine/controls/VideoDeviceControl.h"

#include <cstdio>

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Playlist.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManager.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "capture/streams/HDVVideoStream.h"
#include "com/Result.h"
#include "framework/property/IPropertySet.h"

namespace kelvra::mezzanine {

VideoDeviceControl::VideoDeviceControl(qd::ctrl::Controller* controller) : VideoControlBase(controller) {}

VideoDeviceControl::~VideoDeviceControl() {
  // The recorder leaves its source and the buffer pool while the controller and the item still
  // exist; the base destructor releases those two afterwards.
  if (recorder_ != nullptr) {
    recorder_->RemoveListener(recorderListener_);
    recorder_->DetachSource();
    if (qd::ctrl::BufferManager* pool = controller_->GetBufferManager()) pool->DetachClient(recorder_);
    recorder_->Release();
    recorder_ = nullptr;
  }
  if (deviceManager_ != nullptr) {
    // The controller's manager is cleared only if it is still this control's, so one set by
    // somebody else stays.
    if (controller_->GetDeviceManager() == deviceManager_) controller_->SetDeviceManager(nullptr);
    deviceManager_->Release();
  }
  if (settings_ != nullptr) settings_->Release();
}

void VideoDeviceControl::SetDevice(qd::property::IPropertySet* settings,
                                   qd::ctrl::RecorderListener* recorderListener) {
  // Referenced before the old set is released, so that passing the same set again cannot drop its
  // last reference.
  if (settings != nullptr) settings->AddRef();
  if (settings_ != nullptr) settings_->Release();
  settings_ = settings;
  recorderListener_ = recorderListener;
  trovan::device::DeviceManager* manager = nullptr;
  trovan::device::GetDeviceManager(&manager);
  if (deviceManager_ != nullptr) deviceManager_->Release();
  deviceManager_ = manager;
  controller_->SetDeviceManager(deviceManager_);
  if (deviceManager_ != nullptr)
    deviceManager_->SetDelayer(controller_->GetDelayer(), controller_->GetBufferManager());
}

std::int32_t VideoDeviceControl::Prepare(std::int32_t deviceId) {
  if (item_ != nullptr) Stop();
  if (pendingItem_ != nullptr) {
    // A device that never reported its start is given up for the new one.
    pendingItem_->RemoveListener(this);
    pendingItem_->Stop();
    pendingItem_->Unprepare();
    pendingItem_->Release();
    pendingItem_ = nullptr;
  }
  ControllerItem* opened = nullptr;
  const std::int32_t result = controller_->OpenDevice(static_cast<std::uint32_t>(deviceId), &opened, nullptr);
  if (result < 0) return result;
  if (opened == nullptr) return com::E_FAIL;
  pendingItem_ = opened;
  const std::int32_t prepared = pendingItem_->Prepare();
  if (prepared < 0) {
    std::printf("Failed to prepare %d\n", prepared);
    std::fflush(stdout);
    if (qd::ctrl::Producer* producer = pendingItem_->GetProducer()) producer->SetController(nullptr);
    pendingItem_->Release();
    pendingItem_ = nullptr;
    return prepared;
  }
  // Added after a good preparation, so the failure path has no listener to remove, and before
  // Start, so the start report is not missed.
  pendingItem_->AddListener(this);
  if (recorder_ == nullptr) {
    recorder_ = new qd::ctrl::Recorder(controller_->GetDelayer());
    recorder_->SetPropertySet(settings_);
    if (recorderListener_ != nullptr) recorder_->AddListener(recorderListener_);
    recorder_->SetAnalyzers(videoAnalyzer_, audioAnalyzer_);
    if (qd::ctrl::BufferManager* pool = controller_->GetBufferManager()) pool->AttachClient(recorder_, 0.0f);
  }
  return Start();
}

std::int32_t VideoDeviceControl::Start() {
  if (pendingItem_ == nullptr) return com::E_FAIL;
  // Rate 1 from 0 to the largest time lets a live source run at normal speed with no end in
  // practice.
  auto* playlist = new qd::ctrl::RampPlaylist(0, qd::ctrl::kTime_Max, 1.0);
  pendingItem_->Start(playlist);
  playlist->Release();  // the item keeps it
  // Zero means the start was requested; that the device runs is known only from OnStarted.
  return 0;
}

void VideoDeviceControl::OnStarted(ControllerItem* item) {
  // A late report from an item already given up is still relayed below but does not touch the
  // recorder.
  if (recorder_ != nullptr && pendingItem_ != nullptr && item == pendingItem_) {
    qd::os::CriticalSectionLock hold(recorderLock_);
    if (auto* device = static_cast<trovan::device::Device*>(pendingItem_->GetDevice())) {
      recorder_->AttachSource(device);
      recorder_->ArmPreRoll();
    }
  }
  // Relayed last and outside the lock, so a listener told of the start finds the recorder already
  // attached.
  VideoControlBase::OnStarted(item);
}

bool VideoDeviceControl::AdoptPendingItem(ControllerItem* item) {
  if (item == nullptr || item != pendingItem_) return false;
  // The reference moves from one slot to the other, so the pending slot is emptied without a
  // release.
  pendingItem_ = nullptr;
  AdoptItem(item);
  return true;
}

std::int32_t VideoDeviceControl::Stop() {
  if (item_ == nullptr) return 0;
  DetachAudioAnalyzer(item_);
  // Removed before AdoptItem stops the item, so this control does not relay that stop.
  item_->RemoveListener(this);
  {
    qd::os::CriticalSectionLock hold(recorderLock_);
    if (recorder_ != nullptr) recorder_->DetachSource();
  }
  // The item is stopped outside the recorder lock: its start takes its own
  // lock and then its listeners', whose relay of the start takes the recorder
  // lock, so stopping it under the recorder lock would close a cycle.
  AdoptItem(nullptr);
  return 0;
}

void VideoDeviceControl::SetDecodeOptions(bool o1, bool o2, bool o3, bool o4) {
  qd::ctrl::Producer* producer = GetProducer();
  auto* hdv =
      producer != nullptr ? dynamic_cast<qd::ctrl::HDVVideoStream*>(producer->GetVideoStream()) : nullptr;
  if (hdv != nullptr) hdv->SetDecodeOptions(o1, o2, o3, o4);
}

bool VideoDeviceControl::GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4) {
  qd::ctrl::Producer* producer = GetProducer();
  auto* hdv =
      producer != nullptr ? dynamic_cast<qd::ctrl::HDVVideoStream*>(producer->GetVideoStream()) : nullptr;
  if (hdv == nullptr) return false;
  // All four pointers must be valid from here on; without an HDV stream they are not touched.
  const qd::ctrl::HDVVideoStream::DecodeOptions options = hdv->GetDecodeOptions();
  *o1 = options.lumaShift;
  *o2 = options.chromaShift;
  *o3 = options.skipB;
  *o4 = options.skipP;
  return true;
}

std::int32_t VideoDeviceControl::LoadDevicePlugins() {
  return deviceManager_ != nullptr ? deviceManager_->Init() : com::E_FAIL;
}

void VideoDeviceControl::SetRecordingXMP(const std::string& packet) {
  // The packet is not kept here: set before the first successful Prepare, it is dropped, and it
  // has to be set again once there is a recorder.
  if (recorder_ != nullptr) recorder_->SetWriterXMP(packet);
}

}  // namespace kelvra::mezzanine
