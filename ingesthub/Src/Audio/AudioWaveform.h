#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Soundmill/AudioWaveform.h"
#include "Tapewell/MediaMap.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

class AudioSourceImpl;
class AudioPeakFile;

// {5B7A0E93-1C4D-4F2A-9E86-D3B1F07C2A45}: the waveform's own identity.
inline constexpr com::GUID kClassID_AudioWaveform{
    0x5B7A0E93, 0x1C4D, 0x4F2A, {0x9E, 0x86, 0xD3, 0xB1, 0xF0, 0x7C, 0x2A, 0x45}};

// The display waveform of one audio source: for a time range and a number
// of points, one packed pair a point and channel (the maximum in the low 16
// bits, the minimum in the high 16, as the peak file packs its runs). Points
// come in chunks of 128: from the source's peak runs when a point spans 256
// samples or more, else from the samples. Point k spans the peak runs from
// floor(k X/256) up to floor((k+1) X/256), or the samples floor(k X) to
// floor((k+1) X) both included, X being samples a point; so a boundary
// sample counts for both of its points, and with less than one sample a
// point neighbours repeat one sample. Computed chunks are kept per point
// rate in a map the media manager may thin out.
//
// Threads: RequestWaveform on the caller's (the UI); GenerateWaveform and
// ComputeChunk on the waveform queue's worker while the source may be
// prepared on the audio source queue's. The setup lock guards the sources
// and the rate at the start of a generation, the source lock while a chunk
// reads; DetachSource takes the source lock, then the setup lock. The
// samples are read into one scratch buffer of the process (16 channels of
// 16,384 frames), held by one generation at a time.
class INGESTHUB_API AudioWaveform final : public KZ::IAudioWaveform,
                                          public KZ::IAudioWaveformGenerator,
                                          public KWB::IWeakReferenceCapable {
 public:
  static constexpr std::uint32_t kChunkPoints = 128;
  static constexpr std::uint32_t kPieceFrames = 16384;
  static constexpr std::uint32_t kScratchChannels = 16;
  // A plain source without a peak file of its own reads peaks of its reader
  // only when it is longer than this.
  static constexpr double kPlainPeakSeconds = 300.0;

  struct AudioWaveformDataKey {
    std::uint32_t chunk;
    yulmediatypes::FrameRate pointRate;
    friend bool operator<(const AudioWaveformDataKey& a, const AudioWaveformDataKey& b) {
      if (a.pointRate != b.pointRate) return a.pointRate < b.pointRate;
      return a.chunk < b.chunk;
    }
  };

  static KWB::InterfaceRef<AudioWaveform> CreateAudioWaveform();
  // A new waveform attached to a source of the family, or to a plain source.
  static KWB::InterfaceRef<KZ::IAudioWaveform> Over(AudioSourceImpl* source);
  static KWB::InterfaceRef<KZ::IAudioWaveform> Over(KZ::IAudioSource* source);
  void AttachSource(AudioSourceImpl* source);
  void AttachAudioSource(const KWB::InterfaceRef<KZ::IAudioSource>& source);
  // Clears the buffer's lists and makes one of `points` entries a drawn
  // channel; nothing is filled.
  void SizeBuffer(KZ::IAudioWaveformBuffer& buffer, std::uint32_t points);
  std::int32_t ComputeChunk(const yulmediatypes::FrameRate& pointRate, KZ::AudioBuffer& scratch,
                            std::uint32_t chunk, KWB::InterfaceRef<KZ::IAudioWaveformBuffer>* out);
  std::uint32_t GetNumChannels() const { return channels_; }

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // KZ::IAudioWaveform
  void SetSpeed(double speed) override;
  void SetSingleChannel(std::int32_t channel) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetWaveformObject() override;

  // KZ::IAudioWaveformGenerator
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> CreateWaveformBuffer(std::uint32_t points,
                                                                   std::uint32_t identification) override;
  void RequestWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                       const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer) override;
  void RequestWaveformWithGate(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                               const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer,
                               const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>& gate) override;
  std::int32_t GenerateWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                std::uint32_t points,
                                const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer, bool cacheOnly,
                                const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>& gate,
                                yulmediatypes::TickTime* readyTime) override;
  void DetachSource() override;

  // KWB::IWeakReferenceCapable
  KWB::WeakReference GetWeakReference() override { return holder_; }

 private:
  using ChunkMap = YW::MediaMap<AudioWaveformDataKey, KZ::IAudioWaveformBuffer>;

  explicit AudioWaveform(KWB::WeakReference holder);
  ~AudioWaveform() override;

  void PostUpdate(KZ::IAudioWaveformBuffer& buffer);
  std::uint32_t DrawnChannels() const { return singleChannel_ < 0 ? channels_ : 1; }
  std::int32_t PeakChunk(double samplesPerPoint, std::uint32_t chunk, KZ::IAudioWaveformBuffer& out);
  std::int32_t SampleChunk(double samplesPerPoint, KZ::AudioBuffer& scratch, std::uint32_t chunk,
                           KZ::IAudioWaveformBuffer& out);
  // Reads `frames` frames from sample `first` into the scratch buffer.
  std::int32_t ReadPiece(std::int64_t first, KZ::AudioBuffer& scratch);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> source_;  // the family's source, when one is attached
  AudioSourceImpl* impl_ = nullptr;             // the same object, held through source_
  KWB::InterfaceRef<KZ::IAudioSource> plainSource_;
  std::uint32_t channels_ = 0;
  yulmediatypes::FrameRate sampleRate_{44100.0};
  // Set on the UI thread while a generation may run.
  std::atomic<double> speed_{1.0};
  std::atomic<std::int32_t> singleChannel_{-1};
  KWB::InterfaceRef<AudioPeakFile> peakFile_;
  KWB::CriticalSection sourceLock_;
  KWB::CriticalSection setupLock_;
  ChunkMap chunks_;
};

}  // namespace QV
