#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Station.h"
#include "Soundmill/AudioSource.h"
#include "base/TimerQueue.h"
#include "model/ClipAudioHistory.h"

namespace kelvra::mezzanine {

// Draws a played clip's sound into the peak strip, also for a clip that
// brings no peak history of its own (a file the program did not record):
// once the player has the clip's audio source open, its waveform is asked
// for one point a strip column over the clip,
// and the points come back as an overview history (channel 1 above the
// middle, channel 2 below; a mono clip draws its one channel on both
// sides).
//
// UI thread, apart from the look-up timer on the process clock, which only
// posts to the UI queue.
class ClipWaveformFeed : public KWB::Listener {
 public:
  static constexpr std::uint32_t kPoints = kelvra::ui::ClipAudioHistory::kEntries;
  // Microseconds between two looks for the played clip's source.
  static constexpr std::int64_t kLookEvery = 200000;
  using Deliver = std::function<void(const kelvra::ui::ClipAudioHistory&)>;

  explicit ClipWaveformFeed(Deliver deliver);
  ~ClipWaveformFeed() override;
  ClipWaveformFeed(const ClipWaveformFeed&) = delete;
  ClipWaveformFeed& operator=(const ClipWaveformFeed&) = delete;

  // Draws the clip at `path` (`duration` ticks; 0: the sound's own) once
  // its source is published; forgets what was drawn before.
  void Follow(const std::u16string& path, std::int64_t duration);
  void Stop();
  // Takes up the played clip's source if it is there now.
  void Look();

  bool HasHistory() const { return hasHistory_; }
  const kelvra::ui::ClipAudioHistory& History() const { return history_; }
  const std::u16string& FollowedPath() const { return path_; }

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

  // The overview history of a waveform buffer's points (each the maximum
  // in its low 16 bits, the minimum in its high 16; at most 1,024).
  static kelvra::ui::ClipAudioHistory HistoryFromPoints(KZ::IAudioWaveformBuffer& buffer);

 private:
  void Start(const KWB::InterfaceRef<KZ::IAudioSource>& source);
  void ScheduleLook();
  void CancelLook();

  Deliver deliver_;
  KWB::ImmutableString station_;
  std::u16string path_;
  std::int64_t duration_ = 0;
  std::uint32_t identification_ = 0;
  KWB::InterfaceRef<KZ::IAudioWaveform> waveform_;
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> buffer_;
  bool hasHistory_ = false;
  kelvra::ui::ClipAudioHistory history_;
  base::TimerId look_ = 0;
  std::shared_ptr<ClipWaveformFeed*> alive_;
};

}  // namespace kelvra::mezzanine
