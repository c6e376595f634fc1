// The crossbar's services: the player commands, the player's clip, analysis
// requests, formats and stills, scope renderers, the media bin's questions
// and the audio outputs.
#include <atomic>

#include "analysis/scopes/VideoScopeRenderBase.h"
#include "capture/audio/AsioDriverList.h"
#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDevice.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Producer.h"
#include "capture/ctrl/VideoStream.h"
#include "com/Result.h"
#include "mezzanine/controls/FrameGrabberHelper.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

namespace {

// Read by the file producer's threads while a paused clip is positioned.
std::atomic<bool> scrubAudio{false};

}  // namespace

// ---- player commands ----

bool Crossbar::IsClipLoaded() const { return playerControl_ != nullptr && playerControl_->HasItem(); }

// Returns 0 without doing anything when no clip is loaded, so 0 alone does not prove that playback
// began.
std::int32_t Crossbar::PlayRange(std::int64_t start, std::int64_t end) {
  return IsClipLoaded() ? playerControl_->PlayRange(start, end) : 0;
}

// A playing clip is paused and the range is ignored. Otherwise playback goes through PlayRange
// with the caller's start; the paused position is not looked up here, so a caller who wants to go
// on from it must pass it.
std::int32_t Crossbar::TogglePlayback(std::int64_t start, std::int64_t end) {
  if (!IsClipLoaded()) return 0;
  if (playerControl_->IsPlaying()) return playerControl_->Pause();
  return playerControl_->PlayRange(start, end);
}

// Needs only the player control, not a loaded clip, and fails when that control does not exist.
std::int32_t Crossbar::StopPlayer() {
  return playerControl_ != nullptr ? playerControl_->Stop() : com::E_FAIL;
}

// The player need not be the active source, and t is handed on without a range check.
void Crossbar::SeekPlayer(std::int64_t t) {
  if (playerControl_ != nullptr) playerControl_->SeekTo(t);
}

void Crossbar::SeekPlayerToStart() { SeekPlayer(0); }

void Crossbar::SeekPlayerToEnd() {
  if (playerControl_ != nullptr) playerControl_->SeekTo(playerControl_->GetDuration());
}

// Stepping works only while the player is the active source, unlike the seeks above, which also
// reach a player in the background.
void Crossbar::StepBackOneFrame() {
  if (IsPlayerSourceActive()) playerControl_->Step(-1);
}

void Crossbar::StepForwardOneFrame() {
  if (IsPlayerSourceActive()) playerControl_->Step(1);
}

void Crossbar::RefreshPausedFrame() {
  // A paused item's state reads as stopped (pausing is a passing state).
  if (IsPlayerSourceActive() && IsClipLoaded() && !playerControl_->IsPlaying())
    playerControl_->RefreshFrame();
}

// Opens a scrub and moves to its first position at once. The flag set here is what ScrubTo checks,
// and EndScrub clears it, so each drag has to end with that call. With another source active the
// flag stays as it was, and that value is returned.
bool Crossbar::BeginScrub(std::int64_t t) {
  if (IsPlayerSourceActive()) {
    scrubbing_ = true;
    playerControl_->SeekTo(t);
  }
  return scrubbing_;
}

// Positions are dropped unless a scrub is open, so a late drag event after EndScrub does not move
// the clip.
void Crossbar::ScrubTo(std::int64_t t) {
  if (scrubbing_ && playerControl_ != nullptr) playerControl_->SeekTo(t);
}

// The flag belongs to the process, not to the instance, so it can be set before the crossbar
// exists.
void Crossbar::SetScrubAudio(bool on) { scrubAudio.store(on); }
bool Crossbar::GetScrubAudio() { return scrubAudio.load(); }

// The sink is checked before the source: a null sink gives E_INVALIDARG even while the player is
// inactive, which by itself gives E_ABORT.
std::int32_t Crossbar::GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position) {
  if (sink == nullptr) return com::E_INVALIDARG;
  if (!IsPlayerSourceActive()) return com::E_ABORT;
  return playerControl_->GetPosterFrame(sink, position);
}

// ---- the player's clip ----

void Crossbar::SetClipPath(const std::u16string& path) {
  // An empty path leaves the old one in place; clearing it is the work of UnloadClip.
  if (path.empty()) return;
  // Nothing is loaded here. The path is only kept, and ReloadClip reads it later.
  currentClipPath_ = path;
  uiListeners_.Notify(&CrossbarUIListener::OnCurrentClipChanged, this, path);
}

void Crossbar::ReloadClip() {
  if (!IsPlayerSourceActive() || currentClipPath_.empty()) return;
  // The local copy keeps the load, the media bin and the notice on one path even if a callee
  // changes currentClipPath_ meanwhile.
  const std::u16string path = currentClipPath_;
  // The renderers are stopped while the clip under them is exchanged, and started again once Load
  // has returned.
  StopRenderers();
  playerControl_->Load(path);
  StartRenderers();
  if (mediaBin_) mediaBin_->SetPlayerClipPath(path);
  uiListeners_.Notify(&CrossbarUIListener::OnPlayingClipChanged, this, path);
  // The duration is asked for after Load; before it the control would still answer for the
  // previous clip.
  uiListeners_.Notify(&CrossbarUIListener::OnClipDurationChanged, this, playerControl_->GetDuration());
}

void Crossbar::UnloadClip() {
  // The path is cleared before the first notice, so a listener that asks for the current clip
  // during these calls already finds none.
  currentClipPath_.clear();
  uiListeners_.Notify(&CrossbarUIListener::OnCurrentClipChanged, this, std::u16string());
  if (playerControl_ != nullptr) playerControl_->Unload();
  // Read once, so the notices and the clearing of the window below go by the same answer.
  const bool playerActive = IsPlayerSourceActive();
  if (playerActive) {
    if (mediaBin_) mediaBin_->SetPlayerClipPath(std::u16string());
    uiListeners_.Notify(&CrossbarUIListener::OnPlayingClipChanged, this, std::u16string());
  }
  // Sent whichever source is active, since the duration belongs to the loaded clip and not to the
  // picture on show.
  uiListeners_.Notify(&CrossbarUIListener::OnClipDurationChanged, this, std::int64_t{0});
  // With another source active the window shows that source's picture, which must stay.
  if (playerActive) ClearMainWindowFrame();
}

// ---- analysis ----

void Crossbar::AddVideoAnalysisRequest(std::uint32_t mask) {
  // Both the device and the player take the request whichever is active, so a change between them
  // needs no new request. The still picture's analyzer is left out.
  if (deviceControl_ != nullptr) deviceControl_->GetVideoAnalyzer()->AddAnalysisRequest(mask);
  if (playerControl_ != nullptr) playerControl_->GetVideoAnalyzer()->AddAnalysisRequest(mask);
}

void Crossbar::RemoveVideoAnalysisRequest(std::uint32_t mask) {
  // Mirrors the adding: the mask has to leave both analyzers, or the inactive source would keep
  // the request.
  if (deviceControl_ != nullptr) deviceControl_->GetVideoAnalyzer()->RemoveAnalysisRequest(mask);
  if (playerControl_ != nullptr) playerControl_->GetVideoAnalyzer()->RemoveAnalysisRequest(mask);
}

void Crossbar::AddAudioAnalysisRequest(std::uint32_t mask) {
  // Only the two controls' analyzers get the mask. The media bin's audio analyzer, which the two
  // peak queries below read for clips, is not touched here.
  if (deviceControl_ != nullptr) deviceControl_->GetAudioAnalyzer()->AddAnalysisRequest(mask);
  if (playerControl_ != nullptr) playerControl_->GetAudioAnalyzer()->AddAnalysisRequest(mask);
}

void Crossbar::RemoveAudioAnalysisRequest(std::uint32_t mask) {
  if (deviceControl_ != nullptr) deviceControl_->GetAudioAnalyzer()->RemoveAnalysisRequest(mask);
  if (playerControl_ != nullptr) playerControl_->GetAudioAnalyzer()->RemoveAnalysisRequest(mask);
}

// Returns its argument, not the former setting.
bool Crossbar::SetAnalysisThrottled(bool on) {
  if (deviceControl_ != nullptr) deviceControl_->GetVideoAnalyzer()->SetThrottled(on);
  if (playerControl_ != nullptr) playerControl_->GetVideoAnalyzer()->SetThrottled(on);
  return on;
}

void Crossbar::ShareGrabbedFrame() {
  VideoControlBase* active = activeSource_.load();
  if (active == nullptr) return;
  qd::bitmap::bitmap_t frame;
  active->GetVideoAnalyzer()->GetGrabbedFrame(&frame);
  ForEachControl([&](VideoControlBase* control) {
    // The active source is skipped because the frame came from its own analyzer.
    if (control != active) control->GetVideoAnalyzer()->SetGrabbedFrame(&frame);
  });
  // Freed only after the other sources have been handed the frame. The bitmap is local, so the
  // pointer they were given is not valid past this method.
  frame.Free();
}

void Crossbar::ClearGrabbedFrame() {
  // A default-made bitmap stands for no picture. Unlike ShareGrabbedFrame, the loop below includes
  // the active source.
  const qd::bitmap::bitmap_t empty;
  for (VideoControlBase* control :
       {static_cast<VideoControlBase*>(bitmapControl_), static_cast<VideoControlBase*>(deviceControl_),
        static_cast<VideoControlBase*>(playerControl_)})
    if (control != nullptr) control->GetVideoAnalyzer()->SetGrabbedFrame(&empty);
}

// For live audio the device control's analyzer answers; for clips it is the media bin's, not the
// player control's. Without an analyzer the result is 0, which looks the same as a peak at time 0.
std::int64_t Crossbar::GetAnalysedAudioTime(bool live) {
  qd::ctrl::AudioStreamAnalyzer* analyzer = nullptr;
  if (live) {
    if (deviceControl_ != nullptr) analyzer = deviceControl_->GetAudioAnalyzer();
  } else if (mediaBin_) {
    analyzer = mediaBin_->GetAudioAnalyzer();
  }
  return analyzer != nullptr ? analyzer->GetLatestPeakTime() : 0;
}

// Picks the analyzer by the same rule as GetAnalysedAudioTime, so a time from there is looked up
// in the same analyzer as long as live is the same.
std::uint32_t Crossbar::GetAudioAnalysisAt(bool live, std::int64_t t) {
  qd::ctrl::AudioStreamAnalyzer* analyzer = nullptr;
  if (live) {
    if (deviceControl_ != nullptr) analyzer = deviceControl_->GetAudioAnalyzer();
  } else if (mediaBin_) {
    analyzer = mediaBin_->GetAudioAnalyzer();
  }
  return analyzer != nullptr ? analyzer->FindPeakEntry(t) : 0;
}

// ---- formats and stills ----

std::int32_t Crossbar::GetVideoFormat(float format[3]) {
  VideoControlBase* active = activeSource_.load();
  if (active == nullptr) return com::E_FAIL;
  if (active == static_cast<VideoControlBase*>(bitmapControl_)) {
    // The still picture shows in the format of the source before it.
    if (previousInput_ == kInputDevice) return deviceControl_->GetVideoFormat(format);
    if (previousInput_ == kInputPlayer) return playerControl_->GetVideoFormat(format);
    // With neither the device nor the player before it (previousInput_ is -1, say) the still
    // picture has no format to borrow.
    return com::E_FAIL;
  }
  return active->GetVideoFormat(format);
}

// The result is 0 in every case. Without a source, or with the still picture, the answer is YUY2
// and no control is asked.
std::int32_t Crossbar::GetPixelFormat(std::uint32_t* fourcc) {
  if (fourcc == nullptr) return 0;
  VideoControlBase* active = activeSource_.load();
  if (active == nullptr || active == static_cast<VideoControlBase*>(bitmapControl_)) {
    *fourcc = qd::bitmap::fmt::YUY2;
  } else {
    active->GetPixelFormat(fourcc);
  }
  return 0;
}

// Every failing return comes before the grab is started, and the completion is then not called. A
// caller must handle the returned error itself and expect the completion only after 0.
std::int32_t Crossbar::GrabFrame(const std::u16string& path, std::int32_t format, GrabCompletion completion) {
  // A path the framework would cut is refused whole.
  if (path.empty() || path.size() > FrameGrabberHelper::kMaxPathUnits) return com::E_INVALIDARG;
  VideoControlBase* active = activeSource_.load();
  qd::ctrl::Producer* producer = active != nullptr ? active->GetProducer() : nullptr;
  if (producer == nullptr || producer->GetVideoStream() == nullptr) return com::E_FAIL;
  // A paused clip delivers its picture once more, and exactly that frame is
  // taken. Only when the player is the source: another source's frames never
  // sit at the player's position.
  std::int64_t wanted = FrameGrabberHelper::kAnyFrame;
  const bool pausedClip = IsPlayerSourceActive() && IsClipLoaded() && !playerControl_->IsPlaying();
  // One reading serves both as the frame to wait for and as the seek target below. Paused at
  // position 5000, the grabber waits for 5000 and the player is sent to 5000.
  if (pausedClip) wanted = playerControl_->GetPosition();
  FrameGrabberHelper::Completion report;
  if (completion) {
    // The lambda holds its own copy of the completion, because the grab goes on after this call
    // has returned.
    report = [completion](FrameGrabberHelper::Outcome outcome) {
      switch (outcome) {
        case FrameGrabberHelper::Outcome::kWritten:
          completion(GrabOutcome::kWritten);
          break;
        case FrameGrabberHelper::Outcome::kNoFrame:
          completion(GrabOutcome::kNoFrame);
          break;
        // Whatever is neither written nor without a frame counts as not writable.
        default:
          completion(GrabOutcome::kNotWritable);
          break;
      }
    };
  }
  // The grabber must be started before the seek: the seek makes the paused clip deliver its frame
  // again, and a grabber started later could miss it.
  FrameGrabberHelper::Start(codecs_, producer, path, format, wanted, std::move(report));
  if (pausedClip) playerControl_->SeekTo(wanted);
  return 0;
}

// The outputs stay untouched without a source or with the still picture active, so the caller must
// set them beforehand.
void Crossbar::GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4) {
  VideoControlBase* active = activeSource_.load();
  if (active != nullptr && (active == static_cast<VideoControlBase*>(deviceControl_) ||
                            active == static_cast<VideoControlBase*>(playerControl_)))
    active->GetDecodeOptions(o1, o2, o3, o4);
}

// The options go to the controls whether or not they are active; deviceOnly leaves the player's as
// they are.
void Crossbar::SetDecodeOptions(bool o1, bool o2, bool o3, bool o4, bool deviceOnly) {
  if (deviceControl_ != nullptr) deviceControl_->SetDecodeOptions(o1, o2, o3, o4);
  if (!deviceOnly && playerControl_ != nullptr) playerControl_->SetDecodeOptions(o1, o2, o3, o4);
}

// Device and player both take the count, so it also holds for the one selected later.
void Crossbar::SetVideoOutputCount(std::int32_t count) {
  if (deviceControl_ != nullptr) deviceControl_->SetOutputCount(count);
  if (playerControl_ != nullptr) playerControl_->SetOutputCount(count);
}

void Crossbar::SetVideoStreamOption(std::int32_t visibleLines) {
  if (deviceControl_ != nullptr) deviceControl_->SetVideoStreamOption(visibleLines);
  if (playerControl_ != nullptr) playerControl_->SetVideoStreamOption(visibleLines);
}

// ---- scope renderers and buffer clients ----

void Crossbar::AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer,
                                qd::ctrl::ScopeOutput* scopeWindow) {
  if (renderer == nullptr || scopeWindow == nullptr) return;
  // The renderer joins the analyzer of each source, not just the active one, so a change of input
  // needs no new registration.
  for (VideoControlBase* control :
       {static_cast<VideoControlBase*>(deviceControl_), static_cast<VideoControlBase*>(playerControl_),
        static_cast<VideoControlBase*>(bitmapControl_)})
    if (control != nullptr) control->GetVideoAnalyzer()->AddRenderer(renderer);
  renderer->Prepare();
  // This reference belongs to the list and is given back in RemoveScopeRenderer; the caller's own
  // is not used up.
  renderer->AddRef();
  renderers_.push_back(renderer);
  // The output is set last, when the renderer is prepared and listed. Removal takes the output
  // away first.
  renderer->SetOutput(scopeWindow);
}

// The renderer alone identifies the entry; the window is not looked at.
void Crossbar::RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput*) {
  if (renderer == nullptr) return;
  // The analyzers let go of the renderer first, so that it is off every source before it is
  // stopped and unprepared.
  ForEachControl(
      [renderer](VideoControlBase* control) { control->GetVideoAnalyzer()->RemoveRenderer(renderer); });
  auto found = std::find(renderers_.begin(), renderers_.end(), renderer);
  // A renderer that is not listed has no reference from AddScopeRenderer to give back, so removing
  // it twice does not release it twice.
  if (found == renderers_.end()) return;
  renderer->SetOutput(nullptr);
  renderer->Stop();
  renderer->Unprepare();
  renderers_.erase(found);
  // Releasing may destroy the renderer, so this comes after the last use of it and after its entry
  // has left the list.
  renderer->Release();
}

// The cast from void* neither checks nor adjusts the address. The caller must convert its object
// to BufferManager::Client* before passing it, and give RemoveBufferClient the same pointer.
void Crossbar::AddBufferClient(void* client) {
  if (client != nullptr && bufferManager_ != nullptr)
    bufferManager_->AttachClient(static_cast<qd::ctrl::BufferManager::Client*>(client), 0.0f);
}

void Crossbar::RemoveBufferClient(void* client) {
  if (client != nullptr && bufferManager_ != nullptr)
    bufferManager_->DetachClient(static_cast<qd::ctrl::BufferManager::Client*>(client));
}

// ---- the media bin ----

bool Crossbar::IsSupportedMediaFile(const std::u16string& path) {
  // Without a media bin no file counts as supported, and likewise none as playable below.
  return mediaBin_ && mediaBin_->IsSupportedExtension(path);
}

bool Crossbar::IsPlayableFile(const std::u16string& path) {
  return mediaBin_ && mediaBin_->IsPlayableFile(path);
}

void Crossbar::ReleaseFile(const std::u16string& path) {
  if (mediaBin_) mediaBin_->ReleaseFile(path);
}

// A missing media bin is an error here, as it is for stopping an analysis and for metadata, while
// ReleaseFile and CancelPathTasks then just do nothing.
std::int32_t Crossbar::AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip) {
  return mediaBin_ ? mediaBin_->AnalyzeFile(path, start, clip) : com::E_FAIL;
}

std::int32_t Crossbar::StopAnalysis(const std::u16string& path, bool flag) {
  return mediaBin_ ? mediaBin_->StopAnalysis(path, flag) : com::E_FAIL;
}

std::int32_t Crossbar::ReadMetaData(const std::u16string& path, std::vector<std::uint8_t>* metadata) {
  return mediaBin_ ? mediaBin_->ReadMetaData(path, metadata) : com::E_FAIL;
}

std::int32_t Crossbar::WriteMetaDataAsync(const std::u16string& path,
                                          const std::vector<std::uint8_t>& metadata) {
  return mediaBin_ ? mediaBin_->WriteMetaDataAsync(path, metadata) : com::E_FAIL;
}

void Crossbar::SetThumbnailSize(std::uint32_t width, std::uint32_t height, float aspect) {
  if (mediaBin_) mediaBin_->SetThumbnailSize(width, height, aspect);
}

// The 0 says nothing about the thumbnail. Without a media bin icon is not written, so the caller
// should set it to null first.
std::int32_t Crossbar::GetThumbnail(qd::iconCache::IIconCacheSink* sink, qd::iconCache::IIconCacheIcon** icon,
                                    const std::u16string& path) {
  if (mediaBin_) mediaBin_->GetThumbnail(sink, icon, path);
  return 0;
}

void Crossbar::CancelPathTasks(const std::u16string& path) {
  if (mediaBin_) mediaBin_->CancelPathTasks(path);
}

// ---- audio ----

void Crossbar::GetAudioInputs(std::vector<AudioInput>* inputs) {
  inputs->clear();
  // The default entry comes first and does not depend on any driver, so the list is never empty:
  // two ASIO drivers give three entries.
  inputs->push_back(AudioInput{"Default", u"@wave:"});
  for (const trovan::asio::AudioOutputChoice& choice : trovan::asio::GetASIODeviceList())
    inputs->push_back(AudioInput{yulcore::ToUTF8(choice.displayName), choice.deviceName});
}

std::int32_t Crossbar::SetAudioOutput(const std::u16string& name) {
  // The old output is stopped and taken off the controller before its reference is given up, so
  // the controller is not left with a released device.
  if (audioOutput_ != nullptr) {
    audioOutput_->Stop();
    if (controller_ != nullptr) controller_->SetAudioDevice(nullptr);
    audioOutput_->Release();
    audioOutput_ = nullptr;
  }
  qd::audio::AudioDevice* device = nullptr;
  const std::int32_t result = qd::audio::CreateAudioDevice(name, &device);
  // A negative code is passed on as it is; a result of 0 with a null device becomes E_FAIL. The
  // old output is already gone at this point, so after a failure the crossbar has none.
  if (result < 0 || device == nullptr) return result < 0 ? result : com::E_FAIL;
  audioOutput_ = device;
  // Before Startup the device waits: Startup starts it with the controller.
  if (controller_ != nullptr) {
    // The device is prepared before the controller gets it and started only afterwards. If it is
    // not an AudioBuffer, the cast gives null and the controller is set to no device.
    audioOutput_->Prepare();
    controller_->SetAudioDevice(dynamic_cast<qd::audio::AudioBuffer*>(audioOutput_));
    audioOutput_->Start();
  }
  return 0;
}

void Crossbar::SetAudioDeviceWindow(void* window) { trovan::asio::SetMainWindowHandle(window); }

std::int32_t Crossbar::GetAudioDestination(qd::audio::AudioDestination** destination) {
  if (destination == nullptr) return com::E_POINTER;
  *destination = controller_ != nullptr ? controller_->GetAudioDestination() : nullptr;
  // Null is written and E_FAIL returned both when there is no controller and when the controller
  // has no destination.
  return *destination != nullptr ? 0 : com::E_FAIL;
}

// ---- relays and notices ----

std::int32_t Crossbar::GetRenderThread(qd::ui::UIRenderThread** out) {
  if (out == nullptr) return com::E_FAIL;
  *out = renderThread_ != nullptr ? renderThread_->Acquire() : nullptr;
  return *out != nullptr ? 0 : com::E_FAIL;
}

// This relay and the two below do not go through the delayer, so nothing here moves the call to
// the UI thread.
void Crossbar::NotifyVideoTextureChanged(std::uint32_t value) {
  uiListeners_.Notify(&CrossbarUIListener::OnVideoTextureChanged, this, value);
}

void Crossbar::NotifyVideoFormat(float width, float height, float aspect) {
  uiListeners_.Notify(&CrossbarUIListener::OnVideoFormatChanged, this, width, height, aspect);
}

void Crossbar::NotifyLiveMonitoringOverload() {
  uiListeners_.Notify(&CrossbarUIListener::OnLiveMonitoringOverload, this);
}

void Crossbar::PostFileAnalysisNotice(void* context, std::int32_t status) {
  qd::ctrl::CallBackDelayer* delayer = GetDelayer();
  // Without a delayer the notice is dropped, not kept for later.
  if (delayer == nullptr) return;
  if (status == 0) {
    delayer->Enqueue(uiListeners_, &CrossbarUIListener::OnFileAnalysisStarted, context);
  } else if (status == 3) {
    delayer->Enqueue(uiListeners_, &CrossbarUIListener::OnFileAnalysisFinished, context);
  } else {
    // Any status other than 0 and 3 is told as stopped, 1 or a negative code for instance. The
    // context is queued as a bare pointer, so a listener that reads through it needs the object to
    // be still alive when the queue runs.
    delayer->Enqueue(uiListeners_, &CrossbarUIListener::OnFileAnalysisStopped, context);
  }
}

}  // namespace kelvra::mezzanine
