// A small outside host of the player host, for tests in a real X server:
// a Qt window that a player draws into. It installs the reference player
// into its own plug-ins folder, plays a second of a colour-bar pattern with
// the player drawing every frame into the window through its display
// callback, then prints
//
//   ready X Y WIDTH HEIGHT FRAME
//
// (the window's client area on the screen and the frame it shows last) and
// keeps the window up until its standard input closes (30 s at most). With
// "put" it then puts pattern frame 200 on the player's desktop output, which
// the player draws into the window, and names that frame. With "timeline"
// it prints
//
//   waiting X Y WIDTH HEIGHT
//
// and waits for a click into the window: the click puts a small timeline
// (the pattern, cut at frame 10 to its stretch from frame 200) at its frame
// 12 on the desktop output. The player reads the timeline and has the host
// render the frame from the cutlist; "ready" then names pattern frame 202
// (the exit status is 1 when the player did not read the timeline). With
// "clip" it plays the first second of the take TAKE instead, opened
// through the importer plug-in IMPORTER_FILE as the program opens a clip:
// the take's video clip becomes a one-segment timeline whose frames the
// render graph draws from the importer's, and its sound plays to the
// player; the window has the take's size. The sound the player pulled is
// written to WORK_FOLDER/sound.f32 (interleaved 32-bit float stereo). With
// "sequence" it plays the first second of a pattern sequence through a
// player the player factory makes for the sequence (activated, so that it
// holds the audio device's host instance), with the renderer module
// RENDERER_FILE current: the sequence's own segments run 100 frames ahead
// of the cutlists the module reads, so the frame named reaches the window
// only through the module (the exit status is 1
// when the player had no accelerated renderer or held no host instance).
//
//   stagehost PLAYER_FILE WORK_FOLDER [put | timeline | clip TAKE IMPORTER_FILE |
//                                      sequence RENDERER_FILE]
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Hookwell/Hookwell.h"
#include "IPlayer.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "PatternSegments.h"
#include "PatternSequence.h"
#include "PlayModuleThreadQueue.h"
#include "ReferencePlayer.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioDeviceObject.h"
#include "Soundmill/AudioRenderer.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/Backend.h"
#include "Stackroot/Media.h"
#include "Stackroot/ProjectModel.h"
#include "TakeMedia.h"
#include "VideoPlayer.h"
#include "VideoPlayerProxy.h"
#include "base/UiQueue.h"
#include "d3d9/PresentTarget.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/ClipVideoSegments.h"
#include "framesmith/testing/CpuSequenceRenderer.h"
#include "hostsuites/HostSuites.h"
#include "playstage.h"

namespace {

// The window's size: the pattern's, or the take's in "clip" mode.
int kWidth = 320, kHeight = 180;
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// The window: shows the last picture presented to its handle.
class StageWindow : public QWidget {
 public:
  StageWindow() {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void Take(const d3d9::PresentedRect& rect) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (picture_.isNull()) {
        picture_ = QImage(kWidth, kHeight, QImage::Format_RGB32);
        picture_.fill(Qt::black);
      }
      for (std::uint32_t y = 0; y < rect.height; ++y) {
        const std::int64_t row = rect.y + static_cast<std::int64_t>(y);
        if (row < 0 || row >= kHeight) continue;
        const std::uint8_t* from = rect.pixels + static_cast<std::ptrdiff_t>(y) * rect.pitch;
        auto* to = reinterpret_cast<std::uint32_t*>(picture_.scanLine(static_cast<int>(row)));
        for (std::uint32_t x = 0; x < rect.width; ++x) {
          const std::int64_t column = rect.x + static_cast<std::int64_t>(x);
          if (column < 0 || column >= kWidth) continue;
          const std::uint8_t* p = from + 4 * x;
          to[column] = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
      }
      ++presents_;
    }
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
  }
  int Presents() {
    std::lock_guard<std::mutex> hold(lock_);
    return presents_;
  }
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (onClick) onClick();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    std::lock_guard<std::mutex> hold(lock_);
    if (picture_.isNull())
      painter.fillRect(rect(), Qt::black);
    else
      painter.drawImage(0, 0, picture_);
  }

 private:
  std::mutex lock_;
  QImage picture_;
  int presents_ = 0;
};

// What the device contexts of the window present reaches the window.
class WindowTarget final : public d3d9::PresentTarget {
 public:
  explicit WindowTarget(StageWindow& window) : window_(window) {}
  bool ClientSize(std::uint32_t* width, std::uint32_t* height) override {
    *width = kWidth;
    *height = kHeight;
    return true;
  }
  void Present(const d3d9::PresentedRect& rect) override { window_.Take(rect); }

 private:
  StageWindow& window_;
};

// The take's sound as a player renders it: read from the medium's audio
// source at the asked time, a mono take on both channels; silence for a
// rate other than the source's or a failed read.
class TakeSound final : public KWB::RefCounted<KZ::IAudioRenderable> {
 public:
  explicit TakeSound(KWB::InterfaceRef<KZ::IAudioSource> source) : source_(std::move(source)) {}
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != KZ::kIID_IAudioRenderable) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<KZ::IAudioRenderable*>(this);
    AddRef();
    return 0;
  }
  void RenderAudio(yulmediatypes::TickTime start, double sampleRate, KZ::AudioBufferBase& out) override {
    for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
      if (float* channel = out.GetChannel(c)) std::fill(channel, channel + out.GetNumFrames(), 0.0f);
    const yulmediatypes::FrameRate rate = source_->GetSampleRate();
    if (rate.GetTicksPerFrame() <= 0 ||
        std::llround(static_cast<double>(kSecond) / rate.GetTicksPerFrame()) != std::llround(sampleRate))
      return;
    const std::uint32_t channels = YW::ChannelCountOf(source_->GetChannelType());
    KZ::AudioBuffer samples(16, true);
    if (channels == 0 || !samples.Init(channels, out.GetNumFrames()) ||
        source_->GetAudio(YW::BinaryData(), samples, start, false) < 0)
      return;
    for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c) {
      const float* from = samples.GetChannel(c < channels ? c : channels - 1);
      if (float* channel = out.GetChannel(c)) std::copy(from, from + out.GetNumFrames(), channel);
    }
  }

 private:
  KWB::InterfaceRef<KZ::IAudioSource> source_;
};

// The video of the take at `path` as the player host is given it, and its
// sound in `sound`; empty when the importer cannot open it.
KWB::InterfaceRef<JQ::IVideoSegments> OpenTake(const std::string& path,
                                               KWB::InterfaceRef<KZ::IAudioRenderable>& sound) {
  const KWB::InterfaceRef<JQ::Deprecated::IMedia> media = playstage_test::OpenTakeMedia(path);
  if (!media) return {};
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  QV::ClipVideoSegments::Create(segments, JQ::MasterClipFactory::CreateMasterClip({media}, 101));
  const KWB::InterfaceRef<KWB::KWBUnknown> track =
      media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Audio));
  void* audio = nullptr;
  if (track && track->QueryInterface(KZ::kIID_IAudioSource, &audio) == 0 && audio != nullptr)
    sound = KWB::InterfaceRef<KZ::IAudioRenderable>(
        new TakeSound(KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(audio))));
  return segments;
}

const yulcore::utility::Guid kReferencePlayerID(
    *com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
const yulcore::utility::Guid kCpuRendererID(*com::GUID::FromString("0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59"));

// Plays the first second of a pattern sequence through a player the
// factory makes for it, drawing into `handle`; 0 when the player drew
// through the accelerated renderer, the module taking at least as many
// frames as were drawn, while holding the audio device's host instance.
// `shown` is the frame drawn last.
int PlaySequence(d3d9::HWND handle, void* plugin, std::int64_t& shown) {
  KWB::InterfaceRef<playstage_test::PatternSequence> sequence(
      new playstage_test::PatternSequence(kWidth, kHeight, 10));
  sequence->video->softwareShift = true;
  auto settings = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
  settings->frame = {0, 0, kWidth, kHeight};
  const KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID);
  void* face = nullptr;
  if (!object || object->QueryInterface(QV::kIID_IPlayerFactory, &face) != 0 || face == nullptr) return 1;
  const auto factory = KWB::InterfaceRef<QV::IPlayerFactory>::Adopt(static_cast<QV::IPlayerFactory*>(face));
  KWB::InterfaceRef<QV::IPlayer> player;
  if (factory->CreatePlayerForSequence(
          &player, kReferencePlayerID,
          KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(sequence.Get())),
          KWB::InterfaceRef<JQ::IProjectSettings>(settings.Get()), 0, nullptr, nullptr, 0, false) != 0) {
    std::fprintf(stderr, "stagehost: no player was made for the sequence\n");
    return 1;
  }
  int status = 0;
  player->Activate();
  player->SetDisplay(handle, {0, 0, kWidth, kHeight});
  player->StartPlayback(0, 0, kSecond, 0, kSecond, false, 1.0f);
  player->FlushDeferredCalls();
  const std::int32_t holds = QV::AudioDeviceHostHolds();
  std::int32_t delivered = 0, missing = 0;
  reinterpret_cast<RPlayFramesWaitFunc>(dlsym(plugin, "RPlayFramesWait"))(&delivered, &missing);
  shown = delivered - 1;
  void* proxy = nullptr;
  bool accelerated = false;
  if (player->QueryInterface(QV::kCLSID_VideoPlayerProxy, &proxy) == 0 && proxy != nullptr) {
    auto* held = static_cast<QV::VideoPlayerProxy*>(static_cast<QV::IPlayer*>(proxy));
    accelerated = static_cast<bool>(held->Player().FrameRenderer().GetAcceleratedRenderer());
    held->Release();
  }
  // What the renderer module itself counts of the frames it took.
  std::int32_t taken = 0;
  const char* plugins = std::getenv("KELVRA_PLUGINS_DIR");
  if (void* module = plugins != nullptr ? dlopen((std::string(plugins) + "/CpuSequenceRenderer.cvm").c_str(),
                                                 RTLD_NOW | RTLD_NOLOAD)
                                        : nullptr) {
    if (const auto count = reinterpret_cast<CpuSequenceRendererFramesTakenFunc>(
            dlsym(module, "CpuSequenceRendererFramesTaken")))
      taken = count();
    dlclose(module);
  }
  std::fprintf(
      stderr,
      "stagehost: %d frames of the sequence drawn, accelerated renderer: %s, frames the module took: "
      "%d, host holds: %d\n",
      delivered, accelerated ? "yes" : "no", taken, holds);
  if (!accelerated || taken < delivered || holds < 1 || !player->IsActive()) status = 1;
  player->Stop();
  player->FlushDeferredCalls();
  player.Reset();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[3] : "";
  const bool put = mode == "put" && argc == 4, timeline = mode == "timeline" && argc == 4;
  const bool clip = mode == "clip" && argc == 6;
  const bool sequence = mode == "sequence" && argc == 5;
  if (argc != 3 && !put && !timeline && !clip && !sequence) {
    std::fprintf(stderr,
                 "usage: stagehost PLAYER_FILE WORK_FOLDER [put | timeline | clip TAKE IMPORTER_FILE |\n"
                 "                                          sequence RENDERER_FILE]\n");
    return 2;
  }
  const std::filesystem::path folder(argv[2]);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "plugins");
  std::filesystem::create_directories(folder / "prefs");
  const std::string player = (folder / "plugins" / "reference.cvm").string();
  std::filesystem::copy_file(argv[1], player);
  if (clip) std::filesystem::copy_file(argv[5], folder / "plugins" / "avireader.cvm");
  if (sequence) std::filesystem::copy_file(argv[4], folder / "plugins" / "CpuSequenceRenderer.cvm");
  setenv("KELVRA_PLUGINS_DIR", (folder / "plugins").c_str(), 1);
  setenv("KELVRA_PREFS_DIR", (folder / "prefs").c_str(), 1);

  QApplication app(argc, argv);
  KWB::InterfaceRef<JQ::IVideoSegments> take;
  KWB::InterfaceRef<KZ::IAudioRenderable> takeSound;
  if (clip) {
    kWidth = 720;
    kHeight = 576;
  }
  StageWindow window;
  window.setWindowTitle("stagehost");
  window.move(40, 60);
  window.show();
  d3d9::HWND handle = &window;
  d3d9::RegisterPresentTarget(handle, std::make_shared<WindowTarget>(window));

  void* plugin = dlopen(player.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "stagehost: %s\n", dlerror());
    return 1;
  }
  reinterpret_cast<RPlaySetFrameSinkFunc>(dlsym(plugin, "RPlaySetFrameSink"))(nullptr, clip ? 1 : 0);
  reinterpret_cast<RPlaySetDrawingFunc>(dlsym(plugin, "RPlaySetDrawing"))(1, nullptr);

  JQ::Initialize();
  QV::Hookwell::Initialize();
  QV::playstage::Initialize();
  hostsuites::RegisterHostSuites();
  // Renderer modules are taken from the plug-ins folder too.
  if (sequence) QV::framesmith::EnableAcceleratedRendering();
  QV::Hookwell::LoadAllPlugins();
  if (sequence) QV::SetCurrentAcceleratedSequenceRendererID(kCpuRendererID);
  QTimer messages;
  QObject::connect(&messages, &QTimer::timeout, [] { base::UiQueue::Get().Drain(); });
  messages.start(10);

  if (clip) {
    take = OpenTake(argv[4], takeSound);
    if (!take) {
      std::fprintf(stderr, "stagehost: the take %s could not be opened\n", argv[4]);
      return 1;
    }
    const JQ::FrameRect bounds = take->GetBounds();
    kWidth = bounds.right - bounds.left;
    kHeight = bounds.bottom - bounds.top;
    window.setFixedSize(kWidth, kHeight);
  }
  auto video = QV::VideoPlayer::Make();
  QV::VideoPlayerCreation creation;
  creation.playerModuleID = kReferencePlayerID;
  creation.durationFrames = 250;
  creation.right = kWidth;
  creation.bottom = kHeight;
  creation.segments = KWB::InterfaceRef<JQ::IVideoSegments>(
      new playstage_test::PatternSegments(kWidth, kHeight, 10 * kSecond));
  if (clip) {
    // The take as its own timeline: its frame, pixel shape, field order
    // and length.
    const auto* segments = static_cast<QV::ClipVideoSegments*>(take.Get());
    const yulmediatypes::FrameRate rate = segments->GetFrameRate();
    creation.durationFrames = static_cast<std::int32_t>(segments->GetDuration() / rate.GetTicksPerFrame());
    creation.timeScale = static_cast<std::int32_t>(kSecond / rate.GetTicksPerFrame());
    creation.pixelAspectNum = take->GetPixelAspectRatio().numerator;
    creation.pixelAspectDen = take->GetPixelAspectRatio().denominator;
    creation.fieldType = take->GetFieldType();
    creation.segments = take;
    creation.audioSource = takeSound;
  }
  int status = 0;
  if (sequence) {
    std::int64_t shown = 0;
    status = PlaySequence(handle, plugin, shown);
    QTimer::singleShot(500, [&] {
      const QPoint at = window.mapToGlobal(QPoint(0, 0));
      std::printf("ready %d %d %d %d %lld\n", at.x(), at.y(), kWidth, kHeight, static_cast<long long>(shown));
      std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
    });
    QTimer::singleShot(30000, [&] { app.quit(); });
    app.exec();
  } else if (video->CreateSynchronous(creation) != 0) {
    std::fprintf(stderr, "stagehost: the player was not created\n");
    status = 1;
  } else {
    video->QueueActivate();
    video->QueueSetDisplay(handle, 0, 0, kWidth, kHeight);
    video->QueueStartPlayback(0, 0, kSecond, false, 1.0f);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    std::int32_t delivered = 0, missing = 0;
    reinterpret_cast<RPlayFramesWaitFunc>(dlsym(plugin, "RPlayFramesWait"))(&delivered, &missing);
    std::fprintf(stderr, "stagehost: %d frames drawn, %d presents\n", delivered, window.Presents());
    std::int64_t shown = delivered - 1;
    if (clip) {
      reinterpret_cast<RPlayWaitFunc>(dlsym(plugin, "RPlayWait"))();
      std::int64_t frames = 0;
      const float* samples = reinterpret_cast<RPlaySamplesFunc>(dlsym(plugin, "RPlaySamples"))(&frames);
      if (FILE* out = std::fopen((folder / "sound.f32").c_str(), "wb")) {
        std::fwrite(samples, sizeof(float), static_cast<std::size_t>(frames) * 2, out);
        std::fclose(out);
      }
      std::fprintf(stderr, "stagehost: %lld sound frames pulled\n", static_cast<long long>(frames));
    }
    if (put) {
      video->QueuePutFrame(playstage_test::PatternFrame(200, kWidth, kHeight), PM_PUT_DESKTOP);
      QV::PlayModuleThreadQueue::Instance()->Flush();
      shown = 200;
    }

    // Once the window has shown the last frame, say where it is.
    const auto ready = [&] {
      QTimer::singleShot(500, [&] {
        const QPoint at = window.mapToGlobal(QPoint(0, 0));
        std::printf("ready %d %d %d %d %lld\n", at.x(), at.y(), kWidth, kHeight,
                    static_cast<long long>(shown));
        std::fflush(stdout);
      });
    };
    bool clicked = false;
    if (timeline) {
      constexpr std::int64_t kFrame = kSecond / 25;
      const auto segments = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(
          new playstage_test::TimelineSegments(kWidth, kHeight, 10 * kFrame, 20 * kFrame, 200 * kFrame)));
      window.onClick = [&, segments] {
        if (std::exchange(clicked, true)) return;
        video->QueuePutSegment(segments, 12 * kFrame, 0, {QV::MediaOutput_VideoDesktop});
        QV::PlayModuleThreadQueue::Instance()->Flush();
        // The player read the timeline (two segments, the time in the second).
        RPlayTimelineSeen seen{};
        reinterpret_cast<RPlayTimelineFunc>(dlsym(plugin, "RPlayTimeline"))(&seen);
        std::fprintf(stderr,
                     "stagehost: the player read %d timeline(s) of %d segments, the time in segment %d\n",
                     seen.puts, seen.segmentCount, seen.segmentIndex);
        if (seen.puts != 1 || seen.segmentCount != 2 || seen.segmentIndex != 1) status = 1;
        shown = 202;
        ready();
      };
      QTimer::singleShot(500, [&] {
        const QPoint at = window.mapToGlobal(QPoint(0, 0));
        std::printf("waiting %d %d %d %d\n", at.x(), at.y(), kWidth, kHeight);
        std::fflush(stdout);
      });
    } else {
      ready();
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
    });
    QTimer::singleShot(30000, [&] { app.quit(); });
    app.exec();
    window.onClick = nullptr;
    video->QueueStop();
    video->QueueClose();
    QV::PlayModuleThreadQueue::Instance()->Flush();
  }
  video.Reset();
  take.Reset();
  takeSound.Reset();
  base::UiQueue::Get().Drain();
  QV::playstage::Shutdown();
  QV::Hookwell::Shutdown();
  JQ::Shutdown();
  d3d9::UnregisterPresentTarget(handle);
  return status;
}
