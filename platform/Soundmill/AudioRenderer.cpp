/*
 * Plays a renderable into the blocks a device pulls, keeping the play position from one block to
 * the next. The control calls and Render share their state behind lock_. Render works out under
 * the lock which stretches of media time a block covers and moves the position on, then lets go of
 * the lock and has the source write each stretch straight into the output. Open goes through
 * Close, which stops playback, so Play has to come after it.
 */
#include "Soundmill/AudioRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Soundmill/AudioBufferShell.h"

namespace KZ {

using yulmediatypes::TickTime;

std::int32_t AudioRenderer::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<KWB::KWBUnknown*>(this);
  AddRef();
  return 0;
}

void AudioRenderer::SetSource(KWB::InterfaceRef<IAudioRenderable> source) {
  std::lock_guard<std::mutex> hold(lock_);
  source_ = std::move(source);
}

void AudioRenderer::Open(KWB::InterfaceRef<QV::IAudioDevice> device, QV::IAudioClocked* clock,
                         TickTime inPoint, TickTime outPoint) {
  Close();
  {
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    clock_ = clock;
    inPoint_ = inPoint;
    outPoint_ = outPoint;
    position_ = inPoint;
  }
  if (device) {
    std::vector<std::uint32_t> map(device->GetChannelCount());
    for (std::uint32_t i = 0; i < map.size(); ++i) map[i] = i;
    device->OpenChannels(map);
  }
}

void AudioRenderer::Close() {
  KWB::InterfaceRef<QV::IAudioDevice> device;
  {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
    device = std::move(device_);
    device_ = {};
    clock_ = nullptr;
  }
  // Called with lock_ free: a device that waits here for a running Render to end would otherwise
  // deadlock, as Render takes the same lock.
  if (device) device->CloseChannels();
}

void AudioRenderer::Play() {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = true;
}

void AudioRenderer::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = false;
}

bool AudioRenderer::IsPlaying() {
  std::lock_guard<std::mutex> hold(lock_);
  return playing_;
}

void AudioRenderer::SetPosition(TickTime position) {
  std::lock_guard<std::mutex> hold(lock_);
  position_ = position;
}

TickTime AudioRenderer::GetPosition() {
  std::lock_guard<std::mutex> hold(lock_);
  return position_;
}

void AudioRenderer::SetInPoint(TickTime inPoint) {
  std::lock_guard<std::mutex> hold(lock_);
  inPoint_ = inPoint;
}

TickTime AudioRenderer::GetInPoint() {
  std::lock_guard<std::mutex> hold(lock_);
  return inPoint_;
}

void AudioRenderer::SetOutPoint(TickTime outPoint) {
  std::lock_guard<std::mutex> hold(lock_);
  outPoint_ = outPoint;
}

TickTime AudioRenderer::GetOutPoint() {
  std::lock_guard<std::mutex> hold(lock_);
  return outPoint_;
}

void AudioRenderer::SetLoop(bool loop) {
  std::lock_guard<std::mutex> hold(lock_);
  loop_ = loop;
}

bool AudioRenderer::GetLoop() {
  std::lock_guard<std::mutex> hold(lock_);
  return loop_;
}

void AudioRenderer::SetSpeed(double speed) {
  std::lock_guard<std::mutex> hold(lock_);
  speed_ = speed;
}

double AudioRenderer::GetSpeed() {
  std::lock_guard<std::mutex> hold(lock_);
  return speed_;
}

namespace {

// Times from a caller may sit anywhere in the 64-bit range: sums and
// differences are taken wide and saturated back.
using Wide = __int128;

TickTime Saturated(Wide value) {
  if (value > std::numeric_limits<TickTime>::max()) return std::numeric_limits<TickTime>::max();
  if (value < std::numeric_limits<TickTime>::min()) return std::numeric_limits<TickTime>::min();
  return static_cast<TickTime>(value);
}

// Skips null channels, which AudioBufferBase::Zero does not, and can clear just part of a block.
void Silence(AudioBufferBase& out, std::uint32_t from, std::uint32_t frames) {
  for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
    if (float* channel = out.GetChannel(c)) std::fill(channel + from, channel + from + frames, 0.0f);
}

}  // namespace

void AudioRenderer::Render(AudioBufferBase& out) {
  const std::uint32_t frames = out.GetNumFrames();
  std::unique_lock<std::mutex> hold(lock_);
  KWB::InterfaceRef<IAudioRenderable> source = source_;
  const double rate = device_ ? device_->GetSampleRate() : 0.0;
  QV::IAudioClocked* clock = clock_;
  const TickTime playedAt = position_;
  // A stopped renderer, or one without a device, leaves the position where it is and tells the
  // clock nothing.
  if (!playing_ || rate <= 0 || frames == 0) {
    hold.unlock();
    Silence(out, 0, frames);
    return;
  }
  const double ticksPerSample = static_cast<double>(yulmediatypes::kTicksPerSecond) / rate;
  auto ticksOf = [&](double samples) { return static_cast<Wide>(std::llround(samples * ticksPerSample)); };
  // This branch does not look at the in and out points; a position it carries past the out point
  // is folded back by the next looping block at speed 1.
  if (speed_ != 1.0) {
    // Speeds are bounded by the callers; a distance beyond the time range stops at its end.
    const double moved = static_cast<double>(frames) * ticksPerSample * speed_;
    // llround needs a result that fits 64 bits: 9.0e18 lies just under 2^63, about 9.22e18.
    if (std::isfinite(moved) && std::fabs(moved) < 9.0e18)
      position_ = Saturated(static_cast<Wide>(position_) + static_cast<Wide>(std::llround(moved)));
    hold.unlock();
    Silence(out, 0, frames);
    if (clock != nullptr) clock->ClockUpdate(playedAt);
    return;
  }
  // The pieces of this block: up to the out point, then from the in point
  // again while looping. An empty range plays nothing.
  struct Piece {
    std::uint32_t offset, frames;
    TickTime start;
  };
  std::vector<Piece> pieces;
  std::uint32_t done = 0;
  TickTime position = position_;
  // Asking for a non-empty range also keeps the remainder below from dividing by zero.
  const bool loops = loop_ && outPoint_ > inPoint_;
  while (done < frames) {
    if (position >= outPoint_) {
      if (!loops) break;
      // The overshoot is carried into the next pass: with in point 100 and out point 200, position
      // 205 becomes 100 + 5 % 100 = 105, and 450 becomes 150.
      position = Saturated(static_cast<Wide>(inPoint_) + (static_cast<Wide>(position) - outPoint_) %
                                                             (static_cast<Wide>(outPoint_) - inPoint_));
    }
    const double left = static_cast<double>(static_cast<Wide>(outPoint_) - position) / ticksPerSample;
    std::uint32_t take = frames - done;
    // Rounding up plays a last partial sample whole: with 2.3 samples left it takes 3, and the
    // position lands about 0.7 of a sample past the out point, which a loop carries over. Taking
    // at least one frame keeps the while loop moving.
    if (left < static_cast<double>(take))
      take = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(left)));
    pieces.push_back({done, take, position});
    done += take;
    position = Saturated(static_cast<Wide>(position) + ticksOf(take));
  }
  // Stored before any sound is made, so a SetPosition that arrives during RenderAudio is not
  // overwritten when the block ends.
  position_ = position;
  hold.unlock();

  AudioBufferShell view;
  view.Init(out.GetNumChannels());
  std::vector<float*> channels(out.GetNumChannels());
  for (const Piece& piece : pieces) {
    // The pointers lead into the output's own memory. If 300 of 1024 frames remain before the out
    // point of a long loop, the pieces start at offsets 0 and 300.
    for (std::uint32_t c = 0; c < channels.size(); ++c)
      channels[c] = out.GetChannel(c) != nullptr ? out.GetChannel(c) + piece.offset : nullptr;
    view.Assign(channels.data(), piece.frames);
    if (source)
      source->RenderAudio(piece.start, rate, view);
    else
      Silence(out, piece.offset, piece.frames);
  }
  Silence(out, done, frames - done);
  if (clock != nullptr) clock->ClockUpdate(playedAt);
}

}  // namespace KZ
