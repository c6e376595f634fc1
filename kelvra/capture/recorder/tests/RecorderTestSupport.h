#pragma once

// Shared by the recorder tests: a capture device that feeds pool buffers as a
// plug-in's device would, a writer double with a gate and a failure switch, a
// recorder that makes that double, and a listener that writes its events down.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/device/Device.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "mediafiles/writers/Writer.h"
#include "testing/TempFiles.h"
#include "testing/Wait.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"

namespace recordertest {

using qd::ctrl::BufferManager;
using qd::ctrl::Recorder;

inline constexpr std::int64_t kPalTicks = 10160640000;  // one 25 fps frame

using kelvra::testkit::WaitFor;

// Runs the recorder's delayed listener calls, as the UI thread's idle pass does.
inline void DrainUi() {
  while (base::UiQueue::Get().Drain() > 0) {
  }
}

// A capture device of a given kind whose "plug-in" is the test: Feed fills a
// buffer of the device's pool client, stamps it and delivers it.
class TestDevice : public trovan::device::Device {
 public:
  TestDevice(std::uint32_t kind, std::uint32_t streamKind, yulmediatypes::FrameRate rate)
      : Device(nullptr, 0), rate_(rate) {
    kind_ = kind;
    streamKind_ = streamKind;
  }

  std::int32_t ApplySettings(const std::uint32_t*, trovan::device::DeviceSettings*) override { return 0; }
  std::int32_t GetFrameRate(yulmediatypes::FrameRate* rate) override {
    *rate = rate_;
    return 0;
  }
  std::int32_t SendIdentity() override { return 0; }
  std::int32_t Reinitialise() override { return 0; }
  std::int32_t StartCapture() override { return 0; }
  std::int32_t StopCapture() override { return 0; }
  std::int32_t Shutdown() override {
    ++shutdowns;
    return 0;
  }

  // One frame of `size` bytes from `bytes`, at `position`.
  bool Feed(const std::uint8_t* bytes, std::size_t size, std::int64_t position,
            std::int64_t deviceTime = qd::ctrl::kTime_Invalid) {
    Buffer* buffer = AllocateBuffer(static_cast<std::uint32_t>(size));
    if (buffer == nullptr) return false;
    if (buffer->Use() != 0) {
      buffer->Release();
      return false;
    }
    std::memcpy(buffer->Data(), bytes, size);
    buffer->dataSize = static_cast<std::uint32_t>(size);
    buffer->time = position;
    buffer->deviceTime = deviceTime;
    Deliver(buffer);
    ReturnBuffer(buffer);
    return true;
  }

  int shutdowns = 0;

 protected:
  ~TestDevice() override = default;

 private:
  yulmediatypes::FrameRate rate_;
};

// What the writer doubles of one test wrote, file by file.
struct WriterLog {
  struct File {
    std::u16string name;
    std::vector<std::uint32_t> tags;  // the first word of every sample written
    std::vector<std::int64_t> times;  // its sample time
    bool closed = false;
  };

  qd::os::CriticalSection mutex;
  std::condition_variable_any changed;
  std::vector<File> files;
  std::vector<std::int32_t> formats;  // of every writer made
  int failFrom = -1;                  // sample index (over all files) from which writes fail
  int attempts = 0;
  bool hold = false;  // the next write waits until Release
  bool held = false;

  int ClosedFiles() {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const File& f : files) n += f.closed ? 1 : 0;
    return n;
  }
  void HoldNextWrite() {
    std::lock_guard lock(mutex);
    hold = true;
    held = false;
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [this] { return held; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

inline constexpr const char16_t* kDiskFullText = u"Cannot write the clip file: the disk is full.";

// A clip writer that keeps what it is given in a log instead of a file (it
// still creates the file, through the base, so naming and reports are real).
class WriterDouble : public qd::mediaio::Writer {
 public:
  WriterDouble(WriterLog* log, std::uint32_t queued) : Writer(u"", queued), log_(log) {}

  std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t, bool) override {
    qd::os::CriticalSectionLock hold(lock);
    {
      std::unique_lock guard(log_->mutex);
      if (log_->hold) {
        log_->held = true;
        log_->changed.notify_all();
        log_->changed.wait(guard, [this] { return !log_->hold; });
      }
    }
    if (!isOpen) {
      qd::mediaio::WriterCallback::infos_t infos;
      infos.width = 720;
      infos.height = 576;
      infos.frameDuration = kPalTicks;
      infos.containerName = u"Test";
      if (OpenFile(u"dv", infos, false, false) != 0) return qd::mediaio::kWriterFailed;
      isOpen = 1;
      std::lock_guard guard(log_->mutex);
      log_->files.push_back({fileName, {}, {}, false});
    }
    std::uint32_t tag = 0;
    if (bytes >= 4) std::memcpy(&tag, data, 4);
    {
      std::lock_guard guard(log_->mutex);
      const int attempt = log_->attempts++;
      if (log_->failFrom >= 0 && attempt >= log_->failFrom) {
        ReportMessage(qd::mediaio::kWriterFailed, kDiskFullText);
        return qd::mediaio::kWriterFailed;
      }
      log_->files.back().tags.push_back(tag);
      log_->files.back().times.push_back(sampleTime);
    }
    ++framesWritten;
    return 1;
  }

  std::int64_t GetFrameDuration() override { return kPalTicks; }

  std::int32_t Close() override {
    qd::os::CriticalSectionLock hold(lock);
    if (!isOpen) return qd::mediaio::kWriterFailed;
    isOpen = 0;
    CloseFile(kPalTicks);
    std::lock_guard guard(log_->mutex);
    log_->files.back().closed = true;
    log_->changed.notify_all();
    return 0;
  }

 private:
  WriterLog* log_;
};

// A recorder whose writers are doubles: DV sources record formats 0 to 3,
// HDV sources format 200, as with the real writers.
class TestRecorder : public Recorder {
 public:
  TestRecorder(qd::ctrl::CallBackDelayer* delayer, WriterLog* log) : Recorder(delayer), log_(log) {}

 protected:
  ~TestRecorder() override = default;

  qd::mediaio::Writer* MakeWriter(std::uint32_t streamKind, std::int32_t format) override {
    const bool dv = streamKind >= 2 && streamKind <= 4 && format >= 0 && format <= 3;
    const bool hdv = streamKind == 5 && format == 200;
    if (!dv && !hdv) return nullptr;
    {
      std::lock_guard guard(log_->mutex);
      log_->formats.push_back(format);
    }
    return new WriterDouble(log_, static_cast<std::uint32_t>(RecordFrames()));
  }

 private:
  WriterLog* log_;
};

using yulcore::Narrow;

inline std::string BaseName(const std::u16string& path) {
  const std::string s = Narrow(path);
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Writes down what a recorder reports, time-code reports apart.
class EventLog : public qd::ctrl::RecorderListener {
 public:
  void OnFileStarted(Recorder*, std::uint32_t queued, const std::u16string& name, std::int64_t,
                     const infos_t&) override {
    events.push_back("started " + BaseName(name) + " queued=" + std::to_string(queued));
    startedNames.push_back(name);
  }
  void OnFileFinished(Recorder*, const std::u16string& name, std::int32_t, std::int64_t duration,
                      std::int64_t, std::int64_t, bool split) override {
    events.push_back("finished " + BaseName(name) + " frames=" + std::to_string(duration / kPalTicks) +
                     (split ? " split" : ""));
  }
  void OnTimecode(Recorder*, std::int64_t position, std::uint32_t queued, std::int64_t ticks, std::int64_t,
                  std::int64_t) override {
    timecodes.push_back({position, queued, ticks});
  }
  void OnMessage(Recorder*, std::int32_t result, const std::u16string& text) override {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<std::uint32_t>(result));
    events.push_back(std::string("message ") + code + " " + Narrow(text));
  }
  void OnRecordingInterrupted(Recorder*, std::int64_t) override { events.push_back("interrupted"); }
  void OnFramesDropped(Recorder*, std::uint32_t frames) override { dropped += frames; }

  struct Timecode {
    std::int64_t position;
    std::uint32_t queued;
    std::int64_t ticks;
  };
  std::vector<std::string> events;
  std::vector<std::u16string> startedNames;
  std::vector<Timecode> timecodes;
  std::uint32_t dropped = 0;  // frames reported lost, kept apart from `events`
};

// A folder of its own for this test process (test cases run as separate
// processes, side by side), removed when the process ends.
inline const std::string& TestFolder() { return kelvra::testkit::TempDir(); }

// A recorder on a test device whose buffers come from a pool, its events
// delivered through a call-back delayer.
class RecorderRig {
 public:
  static constexpr std::size_t kFrameBytes = 144000;

  explicit RecorderRig(std::uint32_t kind = 2, std::uint32_t streamKind = 2,
                       yulmediatypes::FrameRate rate = yulmediatypes::FrameRate(25, 1)) {
    pool = new BufferManager();
    pool->ReserveRegions(2, 4);
    device = new TestDevice(kind, streamKind, rate);
    pool->AttachClient(device, 1.0f);
    recorder = new TestRecorder(&delayer, &log);
    pool->AttachClient(recorder, 1.0f);
    recorder->AddListener(&events);
    recorder->AttachSource(device);
    const std::string folder = TestFolder();
    recorder->SetFolder(std::u16string(folder.begin(), folder.end()));
    recorder->SetFormat(u"take{counter}");
  }
  ~RecorderRig() {
    recorder->RemoveListener(&events);
    recorder->Release();
    device->Release();
    pool->Release();
    delayer.DiscardPending();
  }

  // `n` frames tagged with a running number in their first word, one frame
  // duration (`ticks`) of position apart.
  void Feed(int n, std::int64_t ticks = kPalTicks) {
    std::vector<std::uint8_t> frame(kFrameBytes, 0);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t tag = next++;
      std::memcpy(frame.data(), &tag, 4);
      device->Feed(frame.data(), frame.size(), static_cast<std::int64_t>(tag) * ticks);
    }
  }

  // The listener events so far (time codes apart), after the UI thread ran.
  std::vector<std::string> Events() {
    DrainUi();
    return events.events;
  }

  qd::ctrl::CallBackDelayer delayer;
  WriterLog log;
  EventLog events;
  BufferManager* pool;
  TestDevice* device;
  TestRecorder* recorder;
  std::uint32_t next = 0;
};

}  // namespace recordertest
