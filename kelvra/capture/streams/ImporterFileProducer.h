#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioBufferBase.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/Media.h"
#include "Stackroot/MediaInfo.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/VideoFrame.h"
#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/VideoAnalysisDestination.h"
#include "capture/streams/DVVideoStream.h"
#include "capture/streams/FrameSkipCadence.h"
#include "capture/streams/RawAudioStream.h"
#include "capture/streams/RawVideoStream.h"
#include "capture/streams/ThroughputProfiler.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"

namespace qd::ctrl {

class AudioStreamAnalyzer;
class VideoStreamAnalyzer;

// Where a poster frame goes: a 64 x 48 bottom-up 32-bit RGB picture, on the
// producer's video fetch thread.
class PosterFrameSink {
 public:
  virtual ~PosterFrameSink() = default;
  virtual void OnPosterFrame(const qd::bitmap::bitmap_t& picture) = 0;
};

// The producer of a clip file opened through the importer host. Opening
// reads the clip's media information and posts its importer status; two
// fetch threads then read frames and sound blocks ahead of the controller's
// clock into two bounded queues, from which the controller thread hands each
// frame and block to the DV or raw video stream and the audio stream when
// its time has come. Seeks show one frame while paused, posters go to a
// sink, and an import analysis feeds the streams' analyzers as fast as they
// go.
//
// Threads: the constructor's caller, the controller thread
// (PresentVideoUntil), the video and audio fetch threads, the conform thread,
// the analysis thread, and the callers of Start, Stop, Prepare, Unprepare
// and the poster. Each queue has its own lock; the presenter takes the video
// lock, lets it go, then takes the audio lock. The fetch threads take only
// their own queue's lock. Every thread has a running flag; stopping sets the
// stop flags, wakes both events and joins the conform, the fetch and the
// analysis threads, in that order.
class ImporterFileProducer : public FileProducerCB {
 public:
  // Importer status values.
  static constexpr std::int32_t kStatusOpened = 0;
  static constexpr std::int32_t kStatusReady = 1;
  static constexpr std::int32_t kStatusCannotPlay = 2;
  static constexpr std::int32_t kStatusMissing = 3;
  // Files smaller than this are never handed to an importer.
  static constexpr std::int64_t kMinimumFileBytes = 120000;
  // Buffers a fetch queue holds before its thread waits.
  static constexpr std::size_t kQueueLimit = 15;
  // Sample frames of one audio block.
  static constexpr std::uint32_t kAudioBlockFrames = 1600;
  // How far the sound runs ahead of the picture.
  static constexpr std::int64_t kAudioLead = 63504000000LL;

  // Play modes.
  enum Mode : std::int32_t { kIdle = 0, kPlay = 1, kSeek = 2, kPoster = 3, kAnalysis = 4 };

  // Opens the clip (see the class comment); never throws for a bad file:
  // the outcome is the status and IsFileOpened.
  ImporterFileProducer(const std::u16string& path, CallBackDelayer* delayer);

  // The delivered four-character code a source code is shown as, 0 when the
  // streams cannot show it; DV codes become "YUY2" (the DV stream decodes
  // them to that).
  static std::uint32_t MapSourceFourCC(const yulmediatypes::PixelFormat& source);
  static bool IsPlanarFourCC(std::uint32_t code);
  // The first of `offered` the streams can show, -1 for none.
  static int FirstShowableFormat(const std::vector<yulmediatypes::PixelFormat>& offered);
  // One audio block of kAudioBlockFrames as interleaved stereo floats: a
  // mono source on both sides, two or more channels their first two, no
  // channels (or too short a read) silence; every sample is written.
  static void WriteStereoBlock(const KZ::AudioBufferBase& samples, std::uint32_t channels, float* out);
  std::size_t QueuedVideoBuffers();
  std::size_t QueuedAudioBuffers();
  bool FetchThreadsRunning() const { return videoRunning_.load() || audioRunning_.load(); }
  bool VideoFetchRunning() const { return videoRunning_.load(); }
  bool AudioFetchRunning() const { return audioRunning_.load(); }
  // Frames handed to the main stream that it has not finished with.
  bool MainStreamBusy() const;
  // Frames handed to the main video stream since the last start.
  std::uint32_t FramesHandedToStream() const { return deliveredToMain_.load(); }
  // Seconds the video fetch thread spent, since the producer was made, in
  // the importer's GetFrame and in its own work on each frame (taking a
  // buffer, the copy into it where the frame was not read straight in, and
  // the queue).
  std::pair<double, double> VideoFetchTimes() const {
    return {static_cast<double>(getFrameNanos_.load()) * 1e-9,
            static_cast<double>(fetchWorkNanos_.load()) * 1e-9};
  }

  std::int32_t GetMediaInfo(MediaInfo* info) override;
  std::int64_t GetDuration() override;
  void* GetDevice() override { return nullptr; }

  std::int32_t Prepare() override;
  std::int32_t Unprepare() override;
  std::int32_t Start(std::int64_t position, std::int64_t length) override;
  void Stop() override;
  void PresentVideoUntil(std::int64_t mediaTime) override;

  // The clip's poster goes to the sink; this face's icon sink is not one.
  std::int32_t GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position) override;
  // The frame at `time` (clamped to the clip, aligned to a frame) as a
  // 64 x 48 picture to `sink`, from the video fetch thread. 0.
  std::int32_t GetPosterFrame(PosterFrameSink* sink, std::int64_t time);

  std::int32_t GetMetaData(std::vector<std::uint8_t>* metadata) override;
  std::int32_t SetMetaData(const std::vector<std::uint8_t>& metadata) override;
  void StartAudioConform() override;

  std::int32_t StartImportAnalysis(std::uint32_t cookie, ImportAnalysisStatusListener* listener,
                                   RecorderListener* progress, std::int64_t, std::int64_t, std::int64_t,
                                   AudioStreamAnalyzer* audioAnalyzer,
                                   VideoStreamAnalyzer* videoAnalyzer) override;

  AudioStream* GetAudioStream() override { return &audioStream_; }

  // What tests look at.
  std::uint32_t DeliveredFourCC() const { return deliveredFourCC_; }
  bool SourcePlanar() const { return sourcePlanar_; }
  bool HasAudioSource() const { return hasAudioSource_; }
  std::int32_t CadenceLevel() const { return cadence_.Level(); }
  std::int32_t PlayMode() const { return mode_.load(); }
  std::int64_t LastPresentedTime() const { return lastPresented_.load(); }
  VideoStream* MainVideoStream() const { return mainStream_.load(); }
  std::int32_t AudioChannelCount() const { return channelCount_; }
  const yulmediatypes::FrameRate& VideoRate() const { return videoRate_; }

 protected:
  ~ImporterFileProducer() override;

 private:
  using Buffer = BufferManager::Buffer;

  // Opening steps; results are importer statuses.
  std::int32_t Open();
  std::int32_t CreateMedia();
  std::int32_t ReadMediaInfo();
  void ChooseFormat(const std::vector<yulmediatypes::PixelFormat>& offered);
  void ReleaseFile();
  KWB::InterfaceRef<KWB::KWBUnknown> VideoTrack();
  // The clip's sound as the host hands it out to be played (see the .cpp).
  KWB::InterfaceRef<KWB::KWBUnknown> AudioTrack() { return AudioTrackOf(audioMedia_); }
  KWB::InterfaceRef<KWB::KWBUnknown> AudioTrackOf(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media);

  void StartAt(std::int64_t position, std::int64_t length, std::int32_t mode);
  void StartFetchThreads(std::int64_t start, std::int64_t length, PosterFrameSink* sink);
  void StopFetchThreads(bool fromAnalysis = false);
  // Gives up the wait for the clip's conform, and the conform itself: only
  // when the clip is let go. Playing, stopping and seeking leave the conform
  // running on the audio source queue, so its file is made once.
  void StopConform();
  std::int32_t Unprepare(bool fromAnalysis);
  void FlushQueues();
  void RunVideo(KWB::InterfaceRef<JQ::Deprecated::IMedia> media, std::int64_t start, std::int64_t end,
                PosterFrameSink* sink);
  void RunAudio(KWB::InterfaceRef<JQ::Deprecated::IMedia> media, std::int64_t start, std::int64_t end);
  void RunConform(KWB::InterfaceRef<KWB::KWBUnknown> file);
  void RunAnalysis(std::int64_t start, std::int64_t end);
  void QueueVideoFrame(Buffer* buffer);
  // A buffer of `size` bytes with one use, or null.
  Buffer* TakeBuffer(std::uint32_t size);
  // The buffer a frame goes to the main stream in, described; `filled` is
  // one a DV frame was read straight into (TakeDVFrameBuffer), taken over
  // on success. Null when the frame cannot be shown.
  Buffer* MakeVideoBuffer(std::int64_t time, const YW::VideoFrameRef& frame, Buffer* filled = nullptr);
  // A buffer with one use and, in `frame`, a DV frame over its memory for
  // the importer to read into (the frame holds a use of its own); null when
  // there is none, and `frame` is then empty.
  Buffer* TakeDVFrameBuffer(YW::VideoFrameRef& frame, std::int32_t width, std::int32_t height);
  void MakePosterFrame(const YW::VideoFrameRef& frame, PosterFrameSink* sink);
  void DeliverToMainStream(Buffer* buffer);
  void PostProgress(std::int64_t time);
  void EndOfClip();
  // Resets a fetch thread's event (its queue is full) unless a stop is on.
  void HoldFetch(qd::os::Event& event);
  // Joins `thread` unless it is the calling thread.
  static void Join(std::thread& thread, qd::os::CriticalSection& lock);

  // Media information and the clip's state.
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info_;
  YW::BinaryData privateData_;
  JQ::DependencyMap metadata_;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> videoMedia_;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> audioMedia_;
  std::int64_t fileSize_ = 0;

  bool hasVideoSource_ = false;
  std::atomic<bool> asyncVideoReady_{false};
  bool hasAudioSource_ = false;
  bool audioReady_ = false;
  yulmediatypes::FrameRate videoRate_ = yulmediatypes::kFrameRate_VideoNTSC;
  yulmediatypes::FrameRate audioRate_ = yulmediatypes::FrameRate(48000, 1);
  std::int32_t channelType_ = 0;
  std::int32_t channelCount_ = 0;
  yulmediatypes::PixelFormat sourceFormat_ = yulmediatypes::kPixelFormat_Any;
  std::uint32_t deliveredFourCC_ = 0;
  std::uint32_t sourceIRFormat_ = 0;
  bool sourcePlanar_ = false;
  bool sourceDV_ = false;
  std::int32_t rect_[4] = {0, 0, 0, 0};
  yulmediatypes::PixelAspectRatio aspect_ = yulmediatypes::kPixelAspectRatio_Any;
  std::int32_t fieldType_ = 4;
  qd::audio::AudioFormat audioFormat_;
  // What the clip's sound is published as for the views that draw it.
  KWB::InterfaceRef<KZ::IAudioSource> publishedAudio_;

  // Streams: one of the two video streams becomes the main stream.
  DVVideoStream dvStream_;
  RawVideoStream rawStream_;
  RawAudioStream audioStream_;
  std::atomic<VideoStream*> mainStream_{nullptr};
  std::atomic<std::uint32_t> deliveredToMain_{0};
  std::atomic<std::uint32_t> processedBase_{0};

  // Transport.
  std::atomic<std::int32_t> mode_{kIdle};
  std::atomic<std::int64_t> presentationBase_;
  std::atomic<std::int64_t> alignedStart_;
  std::atomic<std::int64_t> lastPresented_{0};
  std::atomic<bool> fetchStop_{true};
  std::atomic<bool> analysisStop_{true};
  // Wakes an idle analysis pass at once when it is told to stop.
  qd::os::Event analysisWake_;
  qd::os::Event conformWake_;
  std::atomic<bool> conformStop_{false};
  std::atomic<bool> endReported_{false};
  qd::os::CriticalSection transportLock_;  // Start, Stop, posters, analysis starts

  // Fetch channels.
  qd::os::CriticalSection videoLock_;
  std::deque<Buffer*> videoQueue_;
  qd::os::Event videoEvent_;
  qd::os::CriticalSection audioLock_;
  std::deque<Buffer*> audioQueue_;
  qd::os::Event audioEvent_;

  std::thread video_, audio_, conform_, analysis_;
  qd::os::CriticalSection videoThreadLock_, audioThreadLock_, conformThreadLock_, analysisThreadLock_;
  std::atomic<bool> videoRunning_{false}, audioRunning_{false}, conformRunning_{false},
      analysisRunning_{false};

  // Import analysis.
  ListenerList<RecorderListener> analysisListeners_;
  std::uint32_t cookie_ = 0;
  ImportAnalysisStatusListener* statusListener_ = nullptr;
  VideoAnalysisDestination* analysisDestination_ = nullptr;
  AudioStreamAnalyzer* audioAnalyzer_ = nullptr;
  VideoStreamAnalyzer* videoAnalyzer_ = nullptr;

  FrameSkipCadence cadence_;
  ThroughputProfiler profiler_;
  std::atomic<std::int64_t> getFrameNanos_{0}, fetchWorkNanos_{0};
};

}  // namespace qd::ctrl
