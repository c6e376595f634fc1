#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBMessaging/ImmutableString.h"

namespace KZ {

// {9B1E4C2A-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioWaveformBuffer{
    0x9B1E4C2A, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};

// Peaks of a stretch of sound: one list of 32-bit entries per channel (each
// entry packs two 16-bit values, the low half first), sized by its maker.
// A waveform's points also carry how many of them are filled, whether their
// drawer still wants them, and where and under which identification the
// drawer hears that they are ready.
class IAudioWaveformBuffer : public KWB::KWBUnknown {
 public:
  virtual std::vector<std::vector<std::uint32_t>>& GetChannels() = 0;
  // The entries of each list (0 without lists).
  virtual std::uint32_t GetPointCount() = 0;
  // Entries filled from the first on; the rest are not drawn yet.
  virtual std::uint32_t GetValidPointCount() = 0;
  virtual void SetValidPointCount(std::uint32_t count) = 0;
  // Every entry is filled.
  virtual bool IsFinished() = 0;
  // Cleared by the drawer once it no longer looks at the buffer: work for
  // it stops at the next chunk.
  virtual bool IsWanted() = 0;
  virtual void SetWanted(bool wanted) = 0;
  // The source is still being made: the points come later.
  virtual bool IsPending() = 0;
  virtual void SetPending(bool pending) = 0;
  // Each point spans one sample or more (else samples repeat over points).
  virtual bool HasSamplesPerPointMark() = 0;
  virtual void SetSamplesPerPointMark(bool mark) = 0;
  // Where the ready notice goes, and the value it carries.
  virtual KWB::ImmutableString GetStation() = 0;
  virtual void SetStation(const KWB::ImmutableString& station) = 0;
  virtual std::uint32_t GetIdentification() = 0;
  virtual void SetIdentification(std::uint32_t identification) = 0;
};

// The one worker of the process that makes waveforms: requests run one at
// a time, in the order they came, as tasks of the shared executor (platform
// base's; tests install a manual one). Shutdown stops it: waiting requests
// are dropped and generations that ask IsAborted give up.
class AudioWaveformQueue {
 public:
  static AudioWaveformQueue& GetQueue();

  // Queues `request` (the queue holds a reference until it has run). 0, or
  // -1 after Shutdown.
  std::int32_t QueueRequest(KWB::IThreadedQueueRequest* request);
  // Requests waiting, not counting one that runs.
  std::size_t Pending();

  static bool IsAborted();
  // Drops the waiting requests; the queue goes on taking new ones.
  static void Clear();
  // Drops the waiting requests and refuses further ones, until Start.
  static void Shutdown();
  // Takes requests again after a Shutdown (the library started again).
  static void Start();

  // A new, empty buffer (no channels), wanted, with nothing filled.
  static KWB::InterfaceRef<IAudioWaveformBuffer> CreateAudioWaveformBuffer();

 private:
  AudioWaveformQueue() = default;
  void RunNext();

  std::mutex lock_;
  std::deque<KWB::InterfaceRef<KWB::IThreadedQueueRequest>> waiting_;
  // A task of the executor is on its way or running the requests.
  bool draining_ = false;
  std::atomic<bool> aborted_{false};
};

}  // namespace KZ
