#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/BufferQueue.h"
#include "capture/ctrl/FileNameGenerator.h"
#include "capture/device/CapturePluginProtocol.h"
#include "capture/recorder/RecorderListener.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Thread.h"
#include "framework/property/Property.h"
#include "mediafiles/dv/DVFrameInfo.h"
#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/writers/Writer.h"
#include "mediafiles/writers/WriterCallback.h"
#include "mediafiles/writers/WriterTable.h"

namespace trovan::device {
class Device;
}

namespace qd::ctrl {

class VideoStreamAnalyzer;
class AudioStreamAnalyzer;

// Turns the frames of one capture device into clip files. The device's
// capture thread hands every buffer to the intake (TakeBuffer). Before a
// recording starts the intake keeps the last seconds in a pre-roll queue, so
// that a recording can begin with material from before the user pressed
// Record; while recording, buffers go to a record queue that one worker
// thread drains into a clip writer. The writer's reports become delayed calls
// to the recorder's listeners, delivered on the UI thread.
//
// Locks: the recorder lock before a writer's lock, and before a queue's
// lock. The worker leaves the recorder lock while the writer writes.
class Recorder : public qd::os::Thread::Runnable,
                 public qd::mediaio::WriterCallback,
                 public BufferManager::Client,
                 public FileNameGenerator {
 public:
  using Buffer = BufferManager::Buffer;

  // Requests to the worker.
  enum Command : std::int32_t {
    kCommandNone = 0,
    kCommandStart = 1,
    kCommandStopNow = 2,
    kCommandStopAfterQueued = 3,
    kCommandShutdown = 5,
  };

  // What the worker does with the buffers it takes.
  enum WriteState : std::int32_t {
    kIdle = 0,       // drops them
    kRecording = 1,  // writes every one
    kFinishing = 9,  // writes those queued when the stop came, then closes
  };

  // File formats of StartRecord: the codes of the writer table.
  using Format = qd::mediaio::WriterFormat;
  using enum qd::mediaio::WriterFormat;

  // Device kinds as the recorder reads them.
  static constexpr std::uint32_t kKindRaw = trovan::device::kKindRaw;
  static constexpr std::uint32_t kKindHDV = trovan::device::kKindHDV;

  // A buffer that cannot be read.
  static constexpr const char16_t* kNoPointerText = u"RecordWriter : Cannot get pointer";
  // A start for a format that no writer records for the source.
  static constexpr const char16_t* kNoWriterText = u"RecordWriter : No writer for this file format";

  explicit Recorder(CallBackDelayer* delayer);

  // Shuts down and lets go of a previous source, then holds `device`.
  void AttachSource(trovan::device::Device* device);
  void DetachSource();
  // Either may be null; they are not owned and must outlive the recorder or
  // be replaced first.
  void SetAnalyzers(VideoStreamAnalyzer* video, AudioStreamAnalyzer* audio);

  // The source starts feeding the intake; its buffers gather in the pre-roll.
  void ArmPreRoll();
  // Starts a recording in `format`, beginning with the pre-roll. Bits 0 and 1
  // of `quickTimeFlags` go to the QuickTime writer.
  void StartRecord(std::int32_t format, std::uint32_t quickTimeFlags);
  // Ends the recording: at once, or after the frames queued so far.
  void Stop(bool immediately);
  // Ends the worker and drops every queued buffer.
  void Shutdown();

  void SetFolder(const std::u16string& folder);
  void SetRemovePulldown(bool remove);
  // The XMP packet of the files the current writer makes.
  void SetWriterXMP(const std::string& packet);

  // The intake; the device's capture thread calls it for every buffer.
  void TakeBuffer(Buffer* buffer);
  // The source lost `frames` frames before they reached the intake, or the
  // writer could not place them in a file; the listeners hear of it.
  void FramesDropped(std::uint32_t frames) override;

  void AddListener(RecorderListener* listener) { listeners_->AddListener(listener); }
  void RemoveListener(RecorderListener* listener) { listeners_->RemoveListener(listener); }

  // The pool's pressure: the pre-roll gives its oldest buffers back first.
  void Trim(int level) override;
  Buffer* Reclaim(std::uint32_t size) override;

  // The worker thread.
  int Run() override;

  // What the writer reports (on the worker thread).
  void FileStarted(std::uint32_t queuedFrames, const std::u16string& fileName, std::int64_t sampleTime,
                   const infos_t& infos) override;
  void FileFinished(const std::u16string& fileName, std::int32_t value, std::int64_t duration,
                    std::int64_t startTimecode, std::int64_t endTimecode, bool split) override;
  void TimecodeUpdate(std::int64_t position, std::uint32_t queuedFrames, std::uint32_t timecode,
                      std::int64_t sampleTime, std::int64_t frameDuration) override;
  void TimecodeInTicks(std::int64_t position, std::uint32_t queuedFrames, std::int64_t timecodeTicks,
                       std::int64_t sampleTime, std::int64_t frameDuration) override;
  void Message(std::int32_t result, const std::u16string& text) override;
  void RecordingInterrupted(std::int64_t sampleTime) override;
  void RequestFileName(std::u16string& name, const std::u16string& extension, const infos_t& infos) override;

  void PropertySetChanged() override;
  void UnbindProperties() override;

  // State, for the monitor layer and tests.
  std::int32_t GetWriteState();
  std::int32_t GetWriterFormat();
  std::int32_t PreRollFrames();
  std::int32_t RecordFrames();
  std::uint32_t FramesReceived();
  std::uint32_t PreRollBuffers() { return preRoll_.Count(); }
  std::uint32_t RecordBuffers() { return record_.Count(); }
  BufferQueue::State PreRollState() { return preRoll_.GetState(); }
  BufferQueue::State RecordState() { return record_.GetState(); }
  // Frames per second of the source (DV rounded up; HDV from its sequence
  // headers, 0 until one was seen).
  float SourceFrameRate();
  // The packed time code of the last DV frame, or the HDV picture index.
  std::uint32_t PictureIndex();
  bool WorkerRunning();
  // Buffers the worker has taken from the record queue and dealt with (a
  // stop that comes after this count has grown applies to the next buffer).
  std::uint32_t BuffersTaken();

 protected:
  ~Recorder() override;

  // The writer for `format` from a source of `streamKind`, or null when none
  // records that combination. The recorder hands it its callback.
  virtual qd::mediaio::Writer* MakeWriter(std::uint32_t streamKind, std::int32_t format);

 private:
  // HDV picture counting state of one queue.
  struct TransportScan {
    std::int32_t pmtPid = -1;
    std::int32_t videoPid = 0;  // 0: not known yet
    qd::mpeg::StartCodeScanner scanner;
    // Bytes of a sequence header still to come (its first four bytes after
    // the start code say the frame size and rate).
    std::int32_t sequenceBytes = -1;
    std::uint8_t sequence[4] = {};
  };

  std::int32_t CountTransportPictures(const std::uint8_t* data, std::uint32_t size, TransportScan& scan);
  void ScanPayload(const std::uint8_t* payload, std::size_t size, bool unitStart, TransportScan& scan,
                   std::int32_t& pictures);
  void ScanGroupsOfPictures(const std::uint8_t* data, std::uint32_t size);
  // Pictures in the buffer for the queue whose scan state is `scan` (the
  // pre-roll's also follows the time code); sets `*keep` false when the
  // buffer must not be queued.
  std::int32_t CountPictures(Buffer* buffer, TransportScan& scan, bool preRoll, bool* keep);
  void TrimPreRollWindow(std::int64_t position);
  // A buffer holding `pictures` left the pre-roll (never below 0).
  void LowerPreRollFrames(std::int32_t pictures);
  void ReportIntakeTimecode(Buffer* buffer);

  void MovePreRollToRecord(bool keep);
  void MoveRecordToPreRoll();
  void DropRecordQueue();
  void CloseWriter();
  void CarryOutCommand();
  // One pass of the worker over `buffer`; false when the worker must end.
  bool WriteBuffer(Buffer* buffer);
  // A new file or a break in the time line starts the analyzers' time anew.
  void RestartAnalyzers(std::int64_t time);
  void EndWorker();
  void FinishStopWithoutFrames();

  template <class Method, class... Args>
  void Post(Method method, Args... args);

  trovan::device::Device* source_ = nullptr;
  qd::os::CriticalSection analyzersLock_;  // guards the two analyzer pointers only
  VideoStreamAnalyzer* videoAnalyzer_ = nullptr;
  AudioStreamAnalyzer* audioAnalyzer_ = nullptr;
  std::int32_t writeState_ = kIdle;
  std::int32_t writerFormat_ = -1;
  qd::mediaio::Writer* writer_ = nullptr;
  std::atomic<std::int32_t> command_{kCommandNone};
  // Set by a stop, cleared by the next start: the camera's losses after a
  // stop belong to no take.
  std::atomic<bool> stopAsked_{false};
  std::int32_t nextFormat_ = -1;
  std::int32_t requestedFormat_ = -1;
  BufferQueue preRoll_;
  BufferQueue record_;
  TransportScan preRollScan_;
  TransportScan recordScan_;
  std::uint32_t framesReceived_ = 0;
  std::uint32_t framesInLastBuffer_ = 0;
  // Also lowered by the pool's Trim and Reclaim, which run without our lock.
  std::atomic<std::int32_t> preRollFrames_{0};
  std::int32_t recordFrames_ = 0;
  std::uint32_t pictureIndex_ = 0;
  std::uint32_t quickTimeFlags_ = 0;
  std::int32_t framesLeft_ = 0;
  std::uint32_t buffersTaken_ = 0;
  qd::os::Thread* thread_ = nullptr;
  bool workerRunning_ = false;
  qd::os::CriticalSection recorderLock_;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> preRollSeconds_;
  qd::property::Property<std::uint32_t, qd::property::kTypeBoolean> preRollEnabled_;
  std::uint32_t sourceKind_ = 0;
  std::uint32_t streamKind_ = 0;
  float sourceFrameRate_ = 0;
  // The frame duration the HDV stream's last sequence header gives, in
  // ticks (0 before one): the rate its live reports carry.
  std::int64_t streamFrameTicks_ = 0;
  // Guards the folder and the naming properties while a writer asks for a
  // name; never held while the recorder lock is taken.
  qd::os::CriticalSection nameLock_;
  std::u16string folder_;
  CallBackDelayer* delayer_;
  std::uint8_t removePulldown_ = 1;
  // The position of the last frame written in this recording (worker
  // thread); none before its first.
  std::int64_t lastPosition_ = 0;
  bool havePosition_ = false;
  qd::dv::DVFrameInfo intakeFrame_;
  // Shared with the queued calls, so that a call run after the recorder has
  // gone still finds its list.
  std::shared_ptr<ListenerList<RecorderListener>> listeners_;
};

}  // namespace qd::ctrl
