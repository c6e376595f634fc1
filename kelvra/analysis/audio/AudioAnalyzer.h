#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "analysis/audio/AudioAnalysis.h"
#include "analysis/audio/AudioAnalyzerParams.h"
#include "analysis/audio/AudioCheckEngine.h"
#include "analysis/audio/AudioCheckNotify.h"
#include "analysis/audio/AudioSampleView.h"
#include "analysis/audio/ComplexFft.h"
#include "picture/AnalyzerDefect.h"

namespace qd::ctrl {

// Analyses every buffer of one audio source: peaks and their history, clip
// counters, a level spectrum, a coarse waveform, and the quality checks whose
// state changes become alerts. Only requested outputs are computed.
//
// Threads: AnalyzeBuffer runs on the stream's thread; restarts, parameter
// changes and request changes may come from any thread and are serialised
// with it; the peak history may be read from any thread at any time.
class AudioAnalyzer : protected AudioCheckNotify {
 public:
  // Request bits of the analysis mask.
  enum : std::uint32_t {
    AnalyzeAudioSpectrum = 0x01000000,
    AnalyzeAudioWaveform = 0x02000000,
    AnalyzeAudioPeaks = 0x04000000,
    AnalyzeAudioPeakHistory = 0x08000000,
    AnalyzeAudioClipping = 0x10000000,
    AnalyzeAudioCheckValues = 0x20000000,
    AnalyzeAudioAlerts = 0x40000000,
  };

  static constexpr int kSpectrumFrame = 2048;
  // No time stamp (OnChecksRestarted before any buffer was checked).
  static constexpr std::int64_t kNoStamp = INT64_MIN;
  static constexpr int kParameterCount = kAudioAnalyzerParamCount;

  AudioAnalyzer();
  ~AudioAnalyzer() override;

  AudioAnalysisPtr AnalyzeBuffer(const AudioSampleView& buffer);

  void AddAnalysisRequest(std::uint32_t mask);
  void RemoveAnalysisRequest(std::uint32_t mask);
  bool IsRequested(std::uint32_t bits) const;
  std::uint32_t RequestedMask() const;

  void SetDefectTag(std::uint32_t tag) { tag_.store(tag, std::memory_order_relaxed); }
  std::uint32_t DefectTag() const { return tag_.load(std::memory_order_relaxed); }

  // Restarts the checks at the current rate with the parameters kept; alerts
  // still open are first ended with an end report. Times of later alerts and
  // history look-ups count from `baseTime`. OnChecksRestarted then tells
  // where the ended time line had got to, so a listener can place the
  // alerts of both time lines on one.
  void ResetChecks(std::int64_t baseTime);
  void ClearChecks() { ResetChecks(0); }
  // Clears every history and level, then restarts the checks.
  void Reset();

  std::int64_t GetLatestPeakTime() const;
  // The peak entry of the newest buffer stamped at or before `time` (relative
  // to the base time); the oldest entry when none is.
  std::uint32_t FindPeakEntry(std::int64_t time) const;

  // Parameters by name (case-insensitive), as kAudioAnalyzerDefaults lists
  // them. Only lnAttackDB and lnDecayDB reach the running checks;
  // clippingThreshold and clippingDuration are read by every buffer. False
  // for an unknown name.
  bool SetParameter(std::string_view name, double value);
  std::optional<double> GetParameter(std::string_view name) const;

  std::uint32_t SampleRate() const;

 protected:
  virtual void OnDefectBegin(const AnalyzerDefect& /*defect*/) {}
  virtual void OnDefectEnd(const AnalyzerDefect& /*defect*/) {}
  // After a restart of the checks: `endedAt` is the position the old time
  // line had reached (ticks, counted as its alerts' times); the last
  // `closed` end reports before this one are of the alerts the restart
  // itself ended. `restartAt` is where that position lies by the time
  // stamps of the buffers analysed, counted from the base time (the end of
  // the last buffer, however late it was analysed); kNoStamp before any.
  // `resumeAt`, by the same stamps, is where the new time line's 0 lies:
  // the end of the sound fed so far (the samples the checks had not yet
  // taken in a block go with their state).
  virtual void OnChecksRestarted(std::int64_t /*endedAt*/, std::uint32_t /*closed*/,
                                 std::int64_t /*restartAt*/, std::int64_t /*resumeAt*/) {}
  void CheckChanged(int check, int channel, const AudioCheckState& state) override;

 private:
  void RestartChecks(std::uint32_t sampleRate, std::int64_t baseTime);
  void FeedChecks(const AudioSampleView& buffer, std::uint32_t frames);
  void AddToSpectrum(const AudioSampleView& buffer, std::uint32_t frames, AudioAnalysis& analysis);
  void ComputeSpectrum(AudioAnalysis& analysis);
  void CountClips(const AudioSampleView& buffer, std::uint32_t frames);
  void TrackPeaks(const AudioSampleView& buffer, std::uint32_t frames);
  void AddToWaveform(const AudioSampleView& buffer, std::uint32_t frames);
  std::int64_t Ticks(std::int64_t position) const;

  // Alert records, index 2 x check + channel.
  std::array<AnalyzerDefect, 10> defects_;
  std::array<double, kParameterCount> parameters_;

  // Serialises buffer analysis with restarts and parameter changes.
  mutable std::mutex workLock_;
  // While a restart ends the open alerts, and how many it ended (under
  // workLock_).
  bool restarting_ = false;
  std::uint32_t closedByRestart_ = 0;
  // The last buffers the checks took (under workLock_): the samples fed to
  // the checks before each and its time stamp, oldest first in a ring, and
  // the samples fed in all. The checks work in blocks, so their position
  // lags what was fed; these say where it lies by the stamps.
  struct Stamp {
    std::int64_t fedBefore = 0;
    std::int64_t time = 0;
  };
  std::array<Stamp, 64> stamps_{};
  std::size_t stampCount_ = 0;
  std::int64_t fed_ = 0;
  // The time stamp of the check position: kNoStamp when no buffer fed to
  // the checks holds it.
  std::int64_t StampOfPosition() const;
  // The time stamp of the end of the sound fed: kNoStamp before any.
  std::int64_t StampOfFed() const;
  // Guards the peak and time-stamp histories and the base time, which other
  // threads read while the stream's thread shifts them.
  mutable std::mutex historyLock_;

  std::array<std::int8_t, 2 * AudioAnalysis::kWaveformEntries> waveform_{};
  std::uint32_t waveformIndex_ = 0;
  std::array<float, kSpectrumFrame> spectrumLeft_{};
  std::array<float, kSpectrumFrame> spectrumRight_{};
  std::uint32_t spectrumFill_ = 0;
  std::array<float, 2 * kSpectrumFrame> fftWork_{};
  float peak_[2] = {};
  float clipRate_[2] = {};
  std::uint32_t clipRun_[2] = {};
  std::array<std::int64_t, AudioAnalysis::kHistoryEntries> times_{};
  std::array<std::uint32_t, AudioAnalysis::kHistoryEntries> peaks_{};

  std::unique_ptr<AudioCheckEngine> engine_;
  ComplexFft fft_;
  std::atomic<std::uint32_t> sampleRate_{48000};
  std::array<std::atomic<std::uint32_t>, 32> requests_{};
  std::int64_t baseTime_ = 0;
  std::atomic<std::uint32_t> tag_{0};
};

}  // namespace qd::ctrl
