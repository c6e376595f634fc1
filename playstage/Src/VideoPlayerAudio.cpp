// The video player's audio output for its plug-in: the audio renderer plays
// the player's sound, into the player itself when the plug-in pulls the
// samples, and drives the player's audio clock.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Hookwell/Conversions.h"
#include "HostAudioDevice.h"
#include "KWBMessaging/Station.h"
#include "PlayerMessages.h"
#include "QVFoundation/SafeAreas.h"
#include "VideoPlayer.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {

using yulmediatypes::TickTime;

namespace {

// Map entries from this index on get no buffer in FillAudioBuffers, so renderer channels past the
// sixteenth are handed over as null.
constexpr std::size_t kMaxMappedChannels = 16;
// Both bounds are inclusive: 1000 and 768000 pass, 999 is refused. The two format setters compare
// in a way that refuses a NaN rate as well.
constexpr float kMinSampleRate = 1000.0f, kMaxSampleRate = 768000.0f;

// An unknown type keeps the count in use, so a record of type 9 after one of type 2 leaves two
// channels.
std::uint32_t ChannelsOfType(std::int32_t type, std::uint32_t current) {
  switch (type) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 6;
    default:
      return current;
  }
}

}  // namespace

// Builds the two shells FillAudioBuffers works with: the renderer's has one channel per map entry,
// the player's has audioChannels_ of them. Both are made in locals and moved in last, so a throw
// while building leaves the present shells in place.
void VideoPlayer::AudioFaces::OpenChannels(const std::vector<std::uint32_t>& channelMap) {
  auto renderer = std::make_unique<KZ::AudioBufferShell>();
  renderer->Init(static_cast<std::uint32_t>(channelMap.size()));
  auto own = std::make_unique<KZ::AudioBufferShell>();
  own->Init(player_.audioChannels_.load());
  player_.channelMap_ = channelMap;
  player_.rendererShell_ = std::move(renderer);
  player_.playerShell_ = std::move(own);
}

// With the shells gone, FillAudioBuffers returns PM_AUDIO_NOT_PLAYING until OpenChannels has made
// new ones.
void VideoPlayer::AudioFaces::CloseChannels() {
  player_.rendererShell_.reset();
  player_.playerShell_.reset();
}

// Without an audio object the transport reads as stopped, at rate 0, with a range from 0 to 0 and
// no loop.
bool VideoPlayer::AudioFaces::IsRunning() {
  return player_.audioObject_ && player_.audioObject_->IsPlaying();
}
double VideoPlayer::AudioFaces::Rate() {
  return player_.audioObject_ ? player_.audioObject_->GetSpeed() : 0.0;
}
TickTime VideoPlayer::AudioFaces::StartTime() {
  return player_.audioObject_ ? player_.audioObject_->GetInPoint() : 0;
}
TickTime VideoPlayer::AudioFaces::EndTime() {
  return player_.audioObject_ ? player_.audioObject_->GetOutPoint() : 0;
}
bool VideoPlayer::AudioFaces::Loops() { return player_.audioObject_ && player_.audioObject_->GetLoop(); }
TickTime VideoPlayer::AudioFaces::LoopStart() { return StartTime(); }

// The player travels as the integer OpenAudio gave to the clock. The callback is loaded once into
// a local, so StopAudio clearing it between the test and the call cannot lead to a call through
// null.
void VideoPlayer::CallClockCallback(std::intptr_t player, std::int64_t anchor) {
  auto* self = reinterpret_cast<VideoPlayer*>(player);
  if (PlayAudioClockCallback callback = self->clockCallback_.load())
    callback(self->clockCallbackContext_.load(), anchor);
}

// Returns 0 or throws; the callers turn an exception into PM_AUDIO_NO_OUTPUT. They hold audioLock_
// and have checked audioObject_, which is used here without a test.
std::int32_t VideoPlayer::OpenAudio(bool asDevice, bool prime) {
  (void)prime;  // the renderer keeps nothing to prime ahead
  // Export audio goes before the normal renderable. StopAudio resets it, so a later opening falls
  // back to the normal one unless export audio was set again.
  audioObject_->SetSource(exportAudio_ ? exportAudio_ : audioRenderable_);
  // The plug-in pulls the samples itself, or the host's own output plays them.
  KWB::InterfaceRef<IAudioDevice> device;
  if (asDevice)
    device = KWB::InterfaceRef<IAudioDevice>(&audioFaces_);
  else
    device = KWB::InterfaceRef<IAudioDevice>(new HostAudioDevice(audioObject_.Get()));
  audioObject_->Open(device, &audioFaces_, audioInPoint_.load(), audioOutPoint_.load());
  audioClock_.SetCallback(&VideoPlayer::CallClockCallback, reinterpret_cast<std::intptr_t>(this));
  return 0;
}

// The callback and its context are stored before the output opens, so a clock update during the
// opening already finds them.
std::int32_t VideoPlayer::OpenAudioOutput(PlayAudioClockCallback callback, std::int32_t context, bool prime) {
  std::lock_guard<std::mutex> hold(audioLock_);
  if (!audioObject_) return PM_AUDIO_NO_OUTPUT;
  clockCallback_ = callback;
  clockCallbackContext_ = context;
  audioClock_.ResetClock();
  try {
    return OpenAudio(false, prime);
  } catch (...) {
    return PM_AUDIO_NO_OUTPUT;
  }
}

std::int32_t VideoPlayer::SetAudioFormat(bool prime, const PlayAudioFormatRecord1& format) {
  std::lock_guard<std::mutex> hold(audioLock_);
  // With the host's channel layout the plug-in sets its format with version 2.
  if (!audioObject_ || hostChannels_) return PM_AUDIO_NO_OUTPUT;
  // Rates no device plays are refused.
  if (!(format.sampleRate >= kMinSampleRate && format.sampleRate <= kMaxSampleRate))
    return PM_AUDIO_NO_OUTPUT;
  audioClock_.ResetClock();
  // Stored before the output opens, because OpenChannels sizes the player's shell from this count.
  // If the opening fails, the new format values stay.
  audioChannels_ = ChannelsOfType(format.channelType, audioChannels_.load());
  audioSampleRate_ = static_cast<double>(format.sampleRate);
  audioFormatValue_ = format.value;
  audioTicksA_ = format.ticksA;
  audioTicksB_ = format.ticksB;
  try {
    return OpenAudio(true, prime);
  } catch (...) {
    return PM_AUDIO_NO_OUTPUT;
  }
}

// The early return leaves the record untouched, while a refused rate or a failed opening still
// fills in the layout. The channel count is reported here, not taken from the record.
std::int32_t VideoPlayer::SetAudioFormatWithHostChannels(bool prime, PlayAudioFormatRecord2& format) {
  std::lock_guard<std::mutex> hold(audioLock_);
  // Without the host's channel layout the plug-in sets its format with version 1.
  if (!audioObject_ || !hostChannels_) return PM_AUDIO_NO_OUTPUT;
  std::int32_t result = PM_AUDIO_NO_OUTPUT;
  if (format.sampleRate >= kMinSampleRate && format.sampleRate <= kMaxSampleRate) {
    audioSampleRate_ = static_cast<double>(format.sampleRate);
    audioFormatValue_ = format.value;
    audioTicksA_ = format.ticksA;
    audioTicksB_ = format.ticksB;
    try {
      result = OpenAudio(true, prime);
    } catch (...) {
      result = PM_AUDIO_NO_OUTPUT;
    }
  }
  // The layout goes back whether or not the output opened.
  format.channelDescription = channelDescription_;
  format.channelCount = static_cast<std::int32_t>(audioChannels_.load());
  return result;
}

std::int32_t VideoPlayer::StartAudio(const PlayAudioRangeRecord& range, float speed, std::int64_t) {
  std::lock_guard<std::mutex> hold(audioLock_);
  if (!audioObject_) return PM_AUDIO_NO_OUTPUT;
  if (audioObject_->IsPlaying()) return PM_AUDIO_PLAYING;
  // The range must not be empty, must start at 0 or later and must hold the position, both ends
  // included: with in 0 and out 100, position 100 passes and 101 is refused.
  if (!(0 <= range.inPoint && range.inPoint <= range.position && range.position <= range.outPoint &&
        range.inPoint < range.outPoint) ||
      !std::isfinite(speed))
    return PM_AUDIO_BAD_REQUEST;
  try {
    audioObject_->SetSpeed(static_cast<double>(speed));
    audioObject_->SetLoop(range.loop != 0);
    audioObject_->SetPosition(range.position);
    audioObject_->SetOutPoint(range.outPoint);
    audioObject_->SetInPoint(range.inPoint);
    // Drops the reading of an earlier run before playing begins, so GetAudioPosition does not
    // count on from an old anchor.
    audioFaces_.ClockUpdate(AudioClock::kNoClock);
    audioObject_->Play();
    // Set after Play has returned, so a throwing Play does not set it. FillAudioBuffers delivers
    // nothing while it is false.
    audioPlaying_ = true;
  } catch (...) {
    return PM_AUDIO_BAD_REQUEST;
  }
  return 0;
}

// The plug-in's pull. `buffers` must hold at least as many channel pointers as the player's shell
// has channels, since map entries below that count index it directly.
std::int32_t VideoPlayer::FillAudioBuffers(float** buffers, std::int32_t samples) {
  std::lock_guard<std::mutex> hold(audioLock_);
  if (!audioObject_) return PM_AUDIO_PLAYING;
  if (!audioPlaying_ || !rendererShell_ || !playerShell_ || !audioObject_->IsPlaying())
    return PM_AUDIO_NOT_PLAYING;
  if (buffers == nullptr || samples < 0) return PM_AUDIO_BAD_REQUEST;
  const auto frames = static_cast<std::uint32_t>(samples);
  playerShell_->Assign(buffers, frames);
  // Silences the player's channels first, because a channel that no map entry names gets nothing
  // from the renderer.
  playerShell_->Zero();
  const std::uint32_t count = playerShell_->GetNumChannels();
  const std::size_t mapped = std::min(channelMap_.size(), kMaxMappedChannels);
  // Points the renderer's channels into the plug-in's own buffers, so no second copy is needed.
  // With two player channels the map {1, 0} swaps them, and in {0, 1, 7} the third entry gets
  // null. The vector has to outlive Render.
  std::vector<float*> channels(rendererShell_->GetNumChannels(), nullptr);
  for (std::size_t i = 0; i < mapped && i < channels.size(); ++i)
    channels[i] = channelMap_[i] < count ? buffers[channelMap_[i]] : nullptr;
  rendererShell_->Assign(channels.data(), frames);
  audioObject_->Render(*rendererShell_);
  return 0;
}

std::int32_t VideoPlayer::SetAudioPosition(std::int64_t position, std::int64_t* positionOut) {
  if (!audioObject_) return PM_AUDIO_PLAYING;
  audioObject_->SetPosition(position);
  const TickTime now = audioObject_->GetPosition();
  if (positionOut != nullptr) *positionOut = now;
  // GetAudioPosition returns the clock's anchor while the audio stands still, so without this
  // update it would go on reporting the old place.
  if (!audioObject_->IsPlaying()) audioFaces_.ClockUpdate(now);
  return 0;
}

// Counts on from the clock's last anchor by the time passed since. Unlike in SetAudioPosition,
// `positionOut` must not be null.
std::int32_t VideoPlayer::GetAudioPosition(std::int64_t* positionOut) {
  std::lock_guard<std::mutex> hold(audioLock_);
  const AudioClock::Reading reading = audioClock_.ReadClock();
  // At a rate other than 1.0, or when nothing plays, the anchor is returned as it stands, without
  // counting on or clamping.
  if (!audioObject_ || !audioObject_->IsPlaying() || reading.rate != 1.0) {
    *positionOut = reading.anchor;
    return 0;
  }
  // With anchor 1000 and half a second elapsed this gives 1000 plus half of kTicksPerSecond.
  TickTime position =
      reading.anchor + static_cast<TickTime>(reading.rate * reading.elapsedSeconds *
                                             static_cast<double>(yulmediatypes::kTicksPerSecond));
  // A value still below zero goes back unclamped.
  if (position < 0) {
    *positionOut = position;
    return 0;
  }
  if (reading.anchor < 0) position = startPosition_.load();
  // The clamp at the end takes the smaller of the two as its lower bound, since std::clamp needs a
  // lower bound that is not above the upper one.
  const TickTime in = audioObject_->GetInPoint(), out = audioObject_->GetOutPoint();
  // In a loop the overshoot wraps by the range's length: with in 100 and out 500, position 950 is
  // 450 past the end, 450 % 400 is 50, and the result is 150.
  if (position >= out) {
    // A loop over an empty range stands at its end.
    if (audioObject_->GetLoop() && out > in)
      position = in + (position - out) % (out - in);
    else
      position = out;
  }
  *positionOut = std::clamp(position, std::min(in, out), out);
  return 0;
}

std::int32_t VideoPlayer::SetAudioRange(const PlayAudioRangeRecord& range, PlayAudioRangeRecord* rangeOut) {
  if (!audioObject_) return PM_AUDIO_PLAYING;
  audioObject_->SetOutPoint(range.outPoint);
  audioObject_->SetInPoint(range.inPoint);
  audioObject_->SetPosition(range.position);
  audioObject_->SetLoop(range.loop != 0);
  // The caller gets back what the audio object holds after the change, which may differ from the
  // request.
  if (rangeOut != nullptr) {
    rangeOut->position = audioObject_->GetPosition();
    rangeOut->outPoint = audioObject_->GetOutPoint();
    rangeOut->inPoint = audioObject_->GetInPoint();
    rangeOut->loop = audioObject_->GetLoop() ? 1 : 0;
  }
  if (!audioObject_->IsPlaying()) audioFaces_.ClockUpdate(range.position);
  return 0;
}

std::int32_t VideoPlayer::SetAudioSpeed(float speed) {
  if (!audioObject_) return PM_AUDIO_PLAYING;
  // Negative speeds pass; zero, infinities and NaN are refused.
  if (speed == 0.0f || !std::isfinite(speed)) return PM_AUDIO_BAD_REQUEST;
  audioObject_->SetSpeed(static_cast<double>(speed));
  return 0;
}

std::int32_t VideoPlayer::StopAudio() {
  std::int32_t result = 0;
  if (audioObject_) {
    std::lock_guard<std::mutex> hold(audioLock_);
    if (audioObject_->IsPlaying()) {
      audioPlaying_ = false;
      audioObject_->Stop();
    } else {
      result = PM_AUDIO_NOT_PLAYING;
    }
    // Done also when nothing was playing: the source is let go, and OpenAudio has to set one again
    // before the next start.
    audioObject_->SetSource({});
    exportAudio_.Reset();
  } else {
    result = PM_AUDIO_NO_AUDIO;
  }
  // From here on CallClockCallback does nothing. The callback is cleared and the gate released
  // whatever the result was, so a start waiting at the gate is not held up by a failed stop.
  clockCallback_ = nullptr;
  if (startGate_) startGate_->ReleaseGate(gateToken_.load());
  return result;
}

// ---- the player callbacks -----------------------------------------------------

namespace {

// Releases a window's device context however the drawing ends.
class WindowContext {
 public:
  explicit WindowContext(gdi::HWND window) : window_(window), context_(gdi::GetDC(window)) {}
  ~WindowContext() {
    if (context_ != nullptr) gdi::ReleaseDC(window_, context_);
  }
  // A copy would release the same context twice.
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;
  gdi::HDC Get() const { return context_; }

 private:
  gdi::HWND window_;
  gdi::HDC context_;
};

// A span of the sub-rectangle that is not the whole axis scales the region
// up to the whole frame's size on that axis.
std::int32_t WholeExtent(std::int32_t extent, float from, float to) {
  const double span = static_cast<double>(to) - static_cast<double>(from);
  // An extent of 320 showing 0.25 to 0.75 has a span of 0.5, so the whole axis is 640. An empty,
  // reversed or NaN span keeps the extent.
  if ((from == 0.0f && to == 1.0f) || !(span > 0)) return extent;
  const double whole = extent / span + 0.5;
  return whole >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(whole);
}

std::int32_t Scaled(float fraction, std::int32_t extent) {
  const double value = static_cast<double>(fraction) * extent;
  // The negated test also catches NaN, whose cast to an integer would be undefined. Values in
  // range are cut toward zero.
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Returns false when the renderer gives no frame; nothing is drawn then. A missing displayer
// throws instead.
bool VideoPlayer::RenderAndDisplayFrame(gdi::HDC context, const YW::Rect& destination, const YW::Rect& source,
                                        std::int64_t ticks, const KWB::ParamRect& outputRect,
                                        yulmediatypes::RenderQuality quality,
                                        const yulmediatypes::PixelAspectRatio& aspect,
                                        std::int32_t fieldType) {
  if (!frameDisplayer_) throw KWB::NullInterfaceException();
  YW::VideoFrameRef frame;
  if (!frameRenderer_.RenderForDisplay(ticks, outputRect, aspect, quality, fieldType, frame)) return false;
  frameDisplayer_->DrawToDC(std::move(frame), source, context, destination, 0, fieldType, false);
  return true;
}

void VideoPlayer::DisplayFrame(std::int32_t time, const PlayWindowRegion* region,
                               const PlayFrameFractions* subRect, const void* safeAreas) {
  if (!created_ || region == nullptr || time < 0) return;
  const PlayFrameFractions part = subRect != nullptr ? *subRect : PlayFrameFractions{0, 0, 1, 1};
  // Added up in 64 bits, so that a far edge beyond the 32-bit range is noticed and not wrapped.
  const std::int64_t left = region->left, top = region->top;
  const std::int64_t right = left + region->width, bottom = top + region->height;
  if (right > INT32_MAX || bottom > INT32_MAX) return;
  const YW::Rect destination{region->left, region->top, static_cast<std::int32_t>(right),
                             static_cast<std::int32_t>(bottom)};
  const std::int32_t wholeWidth = WholeExtent(region->width, part.left, part.right);
  const std::int32_t wholeHeight = WholeExtent(region->height, part.top, part.bottom);
  if (wholeWidth < 1 || wholeHeight < 1) return;
  // A time base without a sample size names no frame.
  if (sampleSize_ <= 0 || timeScale_ <= 0) return;

  const std::int32_t frameWidth = frameWidth_.load(), frameHeight = frameHeightForPut_.load();
  YW::Rect source{0, 0, frameWidth, frameHeight};
  if (part.left != 0.0f) source.left = Scaled(part.left, frameWidth);
  if (part.top != 0.0f) source.top = Scaled(part.top, frameHeight);
  // A right or bottom of 0 counts as not given and keeps the full frame edge. For 0.25 to 0.75 of
  // a width of 1920 the source runs from 480 to 1440.
  if (part.right != 1.0f && part.right != 0.0f) source.right = Scaled(part.right, frameWidth);
  if (part.bottom != 1.0f && part.bottom != 0.0f) source.bottom = Scaled(part.bottom, frameHeight);

  // Rounds down to the frame's start: time 2500 with sample size 1001 is frame 2, so the ticks are
  // those of time 2002.
  const std::int64_t frameNumber = time / sampleSize_;
  const std::int64_t ticks = frameNumber * (yulmediatypes::kTicksPerSecond / timeScale_) * sampleSize_;
  yulmediatypes::RenderQuality quality = static_cast<yulmediatypes::RenderQuality>(3);
  if (ConvertAndValidateForRenderSDKToJQQuality(plugInQuality_.load(), quality) != 0)
    quality = static_cast<yulmediatypes::RenderQuality>(3);

  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  std::int32_t drawField = 0;
  if (segments_) {
    aspect = segments_->GetPixelAspectRatio();
    if (fieldType_ != 0) {
      const JQ::FrameRect bounds = segments_->GetBounds();
      const double height = bounds.bottom - bounds.top;
      const auto scaledTop = static_cast<std::int64_t>(part.top * height + 0.5);
      const auto scaledBottom = static_cast<std::int64_t>(part.bottom * height + 0.5);
      // Fields are drawn apart only when the picture is scaled vertically and the geometry flag is
      // set. The whole of a 480-line frame in a region 480 high gives 0; in a region 240 high it
      // gives fieldType_.
      drawField = scaledBottom - scaledTop == region->height || geometryFlag_.load() == 0 ? 0 : fieldType_;
    }
  }
  {
    // The block ends this context's life before the safe areas fetch their own.
    WindowContext context(static_cast<gdi::HWND>(region->window));
    if (context.Get() == nullptr) return;
    RenderAndDisplayFrame(context.Get(), destination, source, ticks, {0, 0, frameWidth, frameHeight}, quality,
                          aspect, drawField);
  }
  if (safeAreas == nullptr) return;
  PlaySafeAreasRecord areas;
  // The record comes as an untyped pointer, so it is copied out, which needs no alignment.
  std::memcpy(&areas, safeAreas, sizeof areas);
  // The whole frame's rectangle in the window, of which the region shows the part.
  const auto wholeLeft =
      static_cast<std::int32_t>(std::lround(region->left - static_cast<double>(part.left) * wholeWidth));
  // A region at top 100 and 320 high that shows 0.25 to 0.75 belongs to a frame 640 high, whose
  // top is 100 - 160 = -60.
  const auto wholeTop =
      static_cast<std::int32_t>(std::lround(region->top - static_cast<double>(part.top) * wholeHeight));
  const SafeAreaRect whole{wholeLeft, wholeTop, wholeLeft + wholeWidth, wholeTop + wholeHeight};
  WindowContext context(static_cast<gdi::HWND>(region->window));
  if (context.Get() == nullptr) return;
  DrawSafeAreas(context.Get(), areas.titleSafe != 0, areas.titleWidthPercent, areas.titleHeightPercent,
                areas.actionSafe != 0, areas.actionWidthPercent, areas.actionHeightPercent, whole,
                [](gdi::HDC dc, const SafeAreaRect& line, const std::uint32_t* white) {
                  gdi::BITMAPINFO info;
                  info.bmiHeader.biWidth = 1;
                  info.bmiHeader.biHeight = 1;
                  // Stretches one white pixel over the line's rectangle, so no brush or pen has to
                  // be made and freed.
                  gdi::StretchDIBits(dc, line[0], line[1], line[2] - line[0], line[3] - line[1], 0, 0, 1, 1,
                                     white, &info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
                });
}

// Gives the last anchor in seconds without counting on for elapsed time, as GetAudioPosition does.
// The result tells whether clockUpdated_ is set, and -1 means a null argument.
std::int32_t VideoPlayer::GetClock(double* seconds) {
  if (seconds == nullptr) return -1;
  *seconds = static_cast<double>(audioClock_.ReadClock().anchor) /
             static_cast<double>(yulmediatypes::kTicksPerSecond);
  return clockUpdated_ ? 1 : 0;
}

void VideoPlayer::ReportDroppedFrames(std::int32_t count) {
  if (!reportDroppedFrames_) return;
  PlayerDroppedFrameMessage message;
  message.playerId = playerId_;
  message.count = count;
  KWB::StationUtils::PostMessageToUIThread(stationId_, message, false);
}

// DisplayFrame reads these values at its next call; nothing is redrawn here.
void VideoPlayer::SetFrameGeometry(std::int32_t width, std::int32_t height, std::int32_t quality,
                                   std::int32_t flag) {
  frameWidth_ = width;
  frameHeightForPut_ = height;
  plugInQuality_ = quality;
  geometryFlag_ = flag;
}

}  // namespace QV
