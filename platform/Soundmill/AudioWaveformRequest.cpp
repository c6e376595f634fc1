/*
 * Carries one waveform job through the queue: it passes the gate, has the generator fill the
 * buffer, and puts itself back by timer while the source is not ready. The retry ends once the
 * buffer is no longer wanted, the queue is aborted or the generator gives any other result.
 */
#include "Soundmill/AudioWaveform.h"
#include "base/Clock.h"

namespace KZ {

namespace {

class WaveformRequest final : public KWB::ThreadedQueueRequest {
 public:
  WaveformRequest(const KWB::InterfaceRef<IAudioWaveformGenerator>& generator, yulmediatypes::TickTime start,
                  yulmediatypes::TickTime end, std::uint32_t points,
                  const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer,
                  const KWB::InterfaceRef<IAudioWaveformWaitableGateHolder>& gate)
      : generator_(generator), start_(start), end_(end), points_(points), buffer_(buffer), gate_(gate) {}

  void Execute() override {
    if (AudioWaveformQueue::IsAborted() || !buffer_->IsWanted()) return;
    // Waits on the queue's worker, so the requests behind this one wait too.
    if (gate_) gate_->WaitForGate();
    yulmediatypes::TickTime ready = 0;
    const std::int32_t rc =
        generator_->GenerateWaveform(start_, end_, points_, buffer_, false, gate_, &ready);
    // A missing source is worth another try only while the buffer is marked pending; otherwise it
    // is final.
    const bool notYet = rc == kWaveform_PeaksNotReady || rc == kWaveform_SamplesNotReady ||
                        (rc == kWaveform_NoSource && buffer_->IsPending());
    // Asked again because the drawer may have lost interest during the generation.
    if (!notYet || !buffer_->IsWanted() || AudioWaveformQueue::IsAborted()) return;
    base::Clock& clock = base::CurrentClock();
    // The queue drops its reference after Execute; the one captured by the timer keeps the request
    // alive until it is queued again.
    KWB::InterfaceRef<KWB::IThreadedQueueRequest> self = GetSelfReference();
    clock.StartTimer(clock.Microseconds() + AudioWaveformRequest::kRetryMicroseconds,
                     [self] { AudioWaveformQueue::GetQueue().QueueRequest(self.Get()); });
  }

 private:
  KWB::InterfaceRef<IAudioWaveformGenerator> generator_;
  yulmediatypes::TickTime start_, end_;
  std::uint32_t points_;
  KWB::InterfaceRef<IAudioWaveformBuffer> buffer_;
  KWB::InterfaceRef<IAudioWaveformWaitableGateHolder> gate_;
};

}  // namespace

KWB::InterfaceRef<KWB::IThreadedQueueRequest> AudioWaveformRequest::CreateAudioWaveformRequest(
    const KWB::InterfaceRef<IAudioWaveformGenerator>& generator, yulmediatypes::TickTime start,
    yulmediatypes::TickTime end, std::uint32_t points, const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer,
    const KWB::InterfaceRef<IAudioWaveformWaitableGateHolder>& gate) {
  // Execute uses both without a check, so null is refused here; the gate may be null.
  if (!generator || !buffer) throw KWB::NullInterfaceException();
  return KWB::InterfaceRef<KWB::IThreadedQueueRequest>(
      new WaveformRequest(generator, start, end, points, buffer, gate));
}

}  // namespace KZ
