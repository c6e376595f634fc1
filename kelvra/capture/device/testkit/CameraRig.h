#pragma once
// A stand-in camera loaded as a plug-in, opened through a device manager and
// recorded by a recorder with the real clip writers: the takes that tests of
// the recorder and of playback judge.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/UiQueue.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/Wait.h"

namespace trovan::device::testing {

// Writes down the recorder's messages and counts its position reports (one
// for every frame or picture the writer took).
struct Messages : qd::ctrl::RecorderListener {
  void OnFileStarted(qd::ctrl::Recorder*, std::uint32_t queued, const std::u16string&, std::int64_t,
                     const qd::mediaio::WriterCallback::infos_t&) override {
    startQueued = static_cast<std::int64_t>(queued);
  }
  void OnFileFinished(qd::ctrl::Recorder*, const std::u16string&, std::int32_t, std::int64_t duration,
                      std::int64_t start, std::int64_t, bool) override {
    finished = duration;
    startTimecode = start;
  }
  void OnTimecode(qd::ctrl::Recorder*, std::int64_t position, std::uint32_t, std::int64_t, std::int64_t,
                  std::int64_t frameDuration) override {
    ++positions;
    lastPosition = position;
    // Reports of the live stream, outside a take, carry no position.
    if (position < 0) liveFrameDuration = frameDuration;
  }
  void OnAnalysisProgress(std::int64_t, std::uint32_t) override {}
  void OnMessage(qd::ctrl::Recorder*, std::int32_t, const std::u16string& text) override {
    texts.push_back(writertest::Utf8(text));
  }
  void OnRecordingInterrupted(qd::ctrl::Recorder*, std::int64_t) override {}
  void OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t frames) override { dropped += frames; }
  std::vector<std::string> texts;
  std::int64_t liveFrameDuration = 0;
  int positions = 0;
  std::uint32_t dropped = 0;
  // What the program shows: the frames queued when the file started, the
  // last recording position and the finished file's duration.
  std::int64_t startQueued = -1;
  std::int64_t lastPosition = -1;
  std::int64_t finished = -1;
  std::int64_t startTimecode = -1;
};

// One camera plug-in in a plug-in folder of its own, opened through a
// manager, its frames copied as the producer's side receives them and
// recorded by a recorder with the real writers.
class CameraRig {
 public:
  // The buffer pool has `regions` regions of 32 MiB to begin with and may
  // grow to `most`.
  CameraRig(const char* plugin, const std::string& settings, std::uint32_t regions = 2,
            std::uint32_t most = 4) {
    SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
    folder.CopyPlugin(testing::CapturePluginPath(plugin), folder.PluginFolder(),
                      std::string(plugin) + ".plugin");
    // Only the camera under test is listed.
    const bool synthetic = std::string(plugin) == "SyntheticSource";
    folder.WriteSettings(settings + (synthetic ? "\n" : "\nsynthetic.enabled = 0\n"));
    std::filesystem::create_directories(folder.Sub("clips"));
    pool = new qd::ctrl::BufferManager();
    pool->ReserveRegions(regions, most);
    manager = new TestManager();
    manager->SetDelayer(&delayer, pool);
    for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);
    sink.inspect = [this](qd::ctrl::BufferManager::Buffer* frame) {
      std::lock_guard<std::mutex> hold(sentLock);
      sent.emplace_back(frame->Data(), frame->Data() + frame->Size());
    };
  }
  ~CameraRig() {
    if (recorder != nullptr) {
      recorder->RemoveListener(&messages);
      recorder->Release();
    }
    if (device != nullptr) {
      device->SetSink(nullptr);
      device->Release();
    }
    delayer.DiscardPending();
    manager->Release();
    pool->Release();
  }
  // Where the recorder puts its clips: the rig's own folder unless a test
  // names another (a disk of its own) before the recording starts.
  std::string Clips() const { return !clipsFolder.empty() ? clipsFolder : folder.Sub("clips"); }
  std::string clipsFolder;

  // Records the `frames` buffers the camera sends until the writer has taken
  // `pictures` pictures; returns the recorded file, or "" when there is not
  // exactly one.
  std::string Record(std::int32_t format, std::uint32_t frames, int pictures) {
    if (!Start(format) || !sink.WaitFor(frames)) return "";
    // Everything sent is written before the recorder shuts down, which
    // closes the file and drops what is still queued. The writer counts a
    // picture at its start: the packets that end the last one may still be
    // queued then, so the recorder's worker must also have dealt with every
    // buffer.
    if (!kelvra::testkit::WaitFor([&] {
          delayer.RunPending();
          return recorder->BuffersTaken() >= frames && messages.positions >= pictures;
        }))
      return "";
    return Finish();
  }

  // Records until the camera's `frames` frames were either delivered or
  // dropped and every delivered one is written.
  std::string RecordAll(std::int32_t format, std::uint32_t frames, int seconds = 20) {
    if (!Start(format)) return "";
    if (!kelvra::testkit::WaitFor(
            [&] {
              delayer.RunPending();
              return sink.Count() + device->DroppedFrames() >= frames &&
                     recorder->BuffersTaken() >= sink.Count();
            },
            std::chrono::seconds(seconds)))
      return "";
    return Finish();
  }

  bool Start(std::int32_t format) {
    if (!Open()) return false;
    recorder->StartRecord(format, 0);
    return device->StartCapture() == 0;
  }

  // Opens the camera as the program does, with no settings applied, and arms
  // the recorder: the camera's frames gather in the pre-roll.
  bool Open() {
    if (manager->Init() != 0 || manager->GetDevices().size() != 1) return false;
    Device* opened = nullptr;
    if (manager->OpenDevice(manager->GetDevices()[0].id, &opened) != 0) return false;
    device = static_cast<DeviceHost*>(opened);
    device->SetSink(&sink);
    if (recorder == nullptr) recorder = new qd::ctrl::Recorder(&delayer);
    pool->AttachClient(recorder, 1.0f);
    recorder->AddListener(&messages);
    recorder->AttachSource(device);
    recorder->SetFolder(writertest::Utf16(Clips()));
    recorder->ArmPreRoll();
    return true;
  }

  // Lets the camera send its `frames` frames into the pre-roll, then starts a
  // recording; returns the file once the writer has taken what the pre-roll
  // held, or "".
  std::string RecordPreRoll(std::int32_t format, std::uint32_t frames) {
    if (!Open() || device->StartCapture() != 0) return "";
    // Every frame delivered or dropped; an encoding camera hands its frames to
    // the recorder a little later.
    if (!kelvra::testkit::WaitFor([&] { return sink.Count() + device->DroppedFrames() >= frames; }))
      return "";
    kelvra::testkit::WaitFor([&] { return recorder->FramesReceived() + device->DroppedFrames() >= frames; },
                             std::chrono::seconds(3));
    preRolled = recorder->PreRollFrames();
    preRolledBuffers = recorder->PreRollBuffers();
    recorder->StartRecord(format, 0);
    if (!kelvra::testkit::WaitFor([&] {
          delayer.RunPending();
          return recorder->BuffersTaken() >= preRolledBuffers;
        }))
      return "";
    return Finish();
  }

  // Stops capture and recording; the one file recorded, or "".
  std::string Finish() {
    device->StopCapture();
    recorder->Shutdown();
    while (base::UiQueue::Get().Drain() > 0) {
    }
    delayer.RunPending();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Clips()))
      files.push_back(entry.path().string());
    return files.size() == 1 ? files[0] : "";
  }

  // What the camera sent, as one file.
  std::string SentFile(const std::string& name) {
    std::string path = folder.Sub(name);
    std::ofstream out(path, std::ios::binary);
    for (const auto& frame : sent)
      out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    return path;
  }

  TestFolder folder;
  qd::ctrl::CallBackDelayer delayer;
  qd::ctrl::BufferManager* pool = nullptr;
  TestManager* manager = nullptr;
  CollectingSink sink{false};
  std::mutex sentLock;
  std::vector<std::vector<std::uint8_t>> sent;
  DeviceHost* device = nullptr;
  qd::ctrl::Recorder* recorder = nullptr;
  Messages messages;
  std::int32_t preRolled = 0;  // frames the pre-roll held at the start
  std::uint32_t preRolledBuffers = 0;
};

}  // namespace trovan::device::testing
