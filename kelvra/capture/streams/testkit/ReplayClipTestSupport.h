#pragma once
// Clip files played through the importer host in tests: the replay importer
// plug-in loaded into the host's factory once for the test program, clips
// made by ffmpeg, ffmpeg's own decodes to judge against, and a presenter
// that drives a file producer on the manual clock the way the controller's
// thread does.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/RegistryKey.h"
#include "Sprigwell/SprigwellSupport.h"
#include "base/Clock.h"
#include "capture/device/testkit/CameraRig.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl::replaytest {

using yulmediatypes::kTicksPerSecond;
// The controller's tick.
inline constexpr std::int64_t kTick = kTicksPerSecond / 200;

// Loads the importer plug-in file `path` into the host, its capabilities
// kept under `cacheKey`; true when the host took it.
inline bool LoadImporter(const char* path, const char16_t* cacheKey) {
  if (ingesthub::Initialize() < 0) return false;
  auto plugin = QV::PluginImpl::Create(path);
  if (!plugin) return false;
  auto factory = QV::ImporterFactory::Instance();
  KWB::InterfaceRef<QV::IPluginModule> module;
  if (factory->CreateModule(&module, plugin) != 0) return false;
  KWB::RegistryKey key(registry::Hive::kCurrentUser, cacheKey);
  std::uint8_t cacheable = 0;
  if (module->SaveToPluginCache(key, &cacheable) != 0) return false;
  factory->ModuleReady(module);
  return true;
}

// Whether the replay importer was loaded in this process.
inline bool& ReplayImporterLoaded() {
  static bool loaded = false;
  return loaded;
}

// Loads the replay importer into the host once.
inline bool LoadReplayImporter() {
  static const bool loaded = [] {
    ReplayImporterLoaded() = LoadImporter(KELVRA_REPLAY_IMPORTER, u"Software\\Test\\ReplayImporter");
    return ReplayImporterLoaded();
  }();
  return loaded;
}

#ifdef KELVRA_REPLAY_CONFORMED_IMPORTER
// The replay importer built as a module that leaves its sound to the host
// to conform; it opens DV in AVI named ".rca". Loaded once.
inline bool LoadReplayConformedImporter() {
  static const bool loaded =
      LoadImporter(KELVRA_REPLAY_CONFORMED_IMPORTER, u"Software\\Test\\ReplayConformedImporter");
  return loaded;
}
#endif

// Loads one of the program's importers, as installed, into the host, with
// the host's suites it makes its frames with (the media layer's start
// registers them in the program).
inline bool LoadInstalledImporter(const char* path, const char16_t* cacheKey) {
  static const bool suites = [] {
    QV::SprigwellSupport::Initialize();
    return hostsuites::RegisterHostSuites() == 0;
  }();
  return suites && LoadImporter(path, cacheKey);
}

#ifdef KELVRA_AVIREADER_PLUGIN
// The program's AVI importer, loaded once.
inline bool LoadAviImporter() {
  static const bool loaded = LoadInstalledImporter(KELVRA_AVIREADER_PLUGIN, u"Software\\Test\\AviImporter");
  return loaded;
}
#endif

#ifdef KELVRA_MPEGREADER_PLUGIN
// The program's MPEG importer, loaded once.
inline bool LoadMpegImporter() {
  static const bool loaded = LoadInstalledImporter(KELVRA_MPEGREADER_PLUGIN, u"Software\\Test\\MpegImporter");
  return loaded;
}
#endif

#ifdef KELVRA_P2READER_PLUGIN
// The program's P2 importer, loaded once.
inline bool LoadP2Importer() {
  static const bool loaded = LoadInstalledImporter(KELVRA_P2READER_PLUGIN, u"Software\\Test\\P2Importer");
  return loaded;
}
#endif

// A clip and ffmpeg's decode of it: 4:2:0 pictures and interleaved stereo
// floats.
struct Clip {
  std::string path;
  int width = 0, height = 0, frames = 0;
  std::vector<std::uint8_t> pictures;
  std::vector<float> sound;

  std::size_t PictureBytes() const {
    return static_cast<std::size_t>(width) * height +
           2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
  const std::uint8_t* Luma(int frame) const {
    return pictures.data() + static_cast<std::size_t>(frame) * PictureBytes();
  }
};

// ffmpeg's decode of the clip file at `path`; no frames when ffmpeg fails.
inline Clip DecodeClip(const std::string& path, int width, int height) {
  using kelvra::testkit::Quote;
  Clip clip;
  clip.width = width;
  clip.height = height;
  const std::string yuv = path + ".yuv", pcm = path + ".f32";
  if (!kelvra::testkit::RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(path) +
                                   " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                                   Quote(yuv)))
    return clip;
  // A clip without sound leaves the sound empty.
  kelvra::testkit::RunCommand("ffmpeg -v quiet -nostdin -y -i " + Quote(path) + " -map 0:a -ac 2 -f f32le " +
                              Quote(pcm));
  clip.pictures = kelvra::testkit::ReadBytes(yuv);
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(pcm);
  clip.sound.resize(bytes.size() / 4);
  if (!clip.sound.empty()) std::memcpy(clip.sound.data(), bytes.data(), clip.sound.size() * 4);
  clip.frames = static_cast<int>(clip.pictures.size() / clip.PictureBytes());
  clip.path = path;
  return clip;
}

// Makes `name` with ffmpeg from `arguments` (generators and codecs) once for
// the test program, and decodes it with ffmpeg.
inline Clip MakeClip(const std::string& name, const std::string& arguments, int width, int height) {
  const std::string path = kelvra::testkit::TempPath(name);
  if (!kelvra::testkit::RunCommand("ffmpeg -v error -nostdin -y " + arguments + " " +
                                   kelvra::testkit::Quote(path))) {
    Clip clip;
    clip.width = width;
    clip.height = height;
    return clip;
  }
  return DecodeClip(path, width, height);
}

// Appends ffmpeg's decode of the pictures of `path` (4:2:0) and of the mono
// sound of `soundPath` (floats, each sample on both channels, as a player
// plays a mono stream) to `clip`; false when ffmpeg fails.
inline bool AppendDecode(const std::string& path, const std::string& soundPath, Clip& clip) {
  using kelvra::testkit::Quote;
  const std::string yuv = kelvra::testkit::TempPath("append.yuv"),
                    pcm = kelvra::testkit::TempPath("append.f32");
  if (!kelvra::testkit::RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(path) +
                                   " -map 0:v -f rawvideo -pix_fmt yuv420p " + Quote(yuv)) ||
      !kelvra::testkit::RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(soundPath) +
                                   " -af \"pan=stereo|c0=c0|c1=c0\" -f f32le " + Quote(pcm)))
    return false;
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(yuv);
  clip.pictures.insert(clip.pictures.end(), pictures.begin(), pictures.end());
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(pcm);
  const std::size_t at = clip.sound.size();
  clip.sound.resize(at + bytes.size() / 4);
  if (bytes.size() >= 4) std::memcpy(clip.sound.data() + at, bytes.data(), bytes.size() / 4 * 4);
  clip.frames = static_cast<int>(clip.pictures.size() / clip.PictureBytes());
  return true;
}

#ifdef KELVRA_P2_MAKE_CARDS
// A PAL DV shot a P2 camera split over two clips (20 and 15 frames, from
// the P2 importer's test cards), opened from its first clip; its pictures
// and first sound channel are the two clips' one after another.
inline const Clip& P2Shot() {
  static const Clip clip = [] {
    Clip made;
    made.width = 720;
    made.height = 576;
    const std::string cards = kelvra::testkit::TempPath("p2-cards");
    if (!kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + kelvra::testkit::Quote(cards)))
      return made;
    const std::string contents = cards + "/span-pal/CARD/CONTENTS/";
    for (const char* name : {"0050SP", "0051SP"})
      if (!AppendDecode(contents + "VIDEO/" + name + ".MXF", contents + "AUDIO/" + name + "00.MXF", made))
        return Clip{};
    made.path = contents + "VIDEO/0050SP.MXF";
    return made;
  }();
  return clip;
}
#endif

// Two seconds of PAL DV in an AVI with a 1 kHz tone beside a 440 Hz one.
inline const Clip& DvAvi() {
  static const Clip clip = MakeClip("replay-dv.avi",
                                    "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                    "\"aevalsrc=sin(1000*2*PI*t)*0.5|sin(440*2*PI*t)*0.25:s=48000\" "
                                    "-t 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le",
                                    720, 576);
  return clip;
}

// Three seconds of 1280 x 720 H.264 with AC-3 sound in a BDAV transport
// stream, as an AVCHD camera writes its stream files.
inline const Clip& AvchdMts() {
  static const Clip clip = MakeClip(
      "replay-avchd.mts",
      "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i \"sine=frequency=1000:sample_rate=48000\" "
      "-t 3 -c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a ac3 -ac 2 -f mpegts -mpegts_m2ts_mode "
      "1",
      1280, 720);
  return clip;
}

// Two seconds of 1440 x 1080 MPEG-2 with MPEG audio in a transport stream,
// groups of 12 with B pictures, as an HDV camera writes them.
inline const Clip& HdvTs() {
  static const Clip clip = MakeClip(
      "replay-hdv.m2t",
      "-f lavfi -i testsrc2=size=1440x1080:rate=25 -f lavfi -i \"sine=frequency=1000:sample_rate=48000\" "
      "-t 2 -c:v mpeg2video -pix_fmt yuv420p -b:v 20M -g 12 -bf 2 -c:a mp2 -b:a 384k -ac 2 -f mpegts",
      1440, 1080);
  return clip;
}

// A take as the crew records it, and ffmpeg's decode of it: four seconds of
// a tape made by ffmpeg, played by the replay camera (DV, or HDV with
// `hdv`) through the device host into our recorder, which writes it in
// `format`. Runs on the real clock: the camera and the recorder run on
// threads of their own.
inline Clip RecordedTake(const std::string& name, bool hdv, std::int32_t format) {
  using kelvra::testkit::Quote;
  const std::string tape = kelvra::testkit::TempPath(name + "-tape");
  std::string settings;
  if (hdv) {
    if (!kelvra::testkit::RunCommand(
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1440x1080:rate=25 -f lavfi -i "
            "\"sine=frequency=1000:sample_rate=48000\" -t 4 -c:v mpeg2video -pix_fmt yuv420p -b:v 20M -g 12 "
            "-bf 2 -flags +cgop -sc_threshold 1000000000 -c:a mp2 -b:a 384k -ac 2 -f mpegts " +
            Quote(tape)))
      return Clip{};
    settings = "hdv.file = " + tape + "\nhdv.pace = fast\nhdv.loop = 0\nhdv.packets = 32";
  } else {
    if (!kelvra::testkit::RunCommand(
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
            "\"aevalsrc=sin(1000*2*PI*t)*0.5|sin(440*2*PI*t)*0.25:s=48000\" -t 4 -target pal-dv -f dv " +
            Quote(tape)))
      return Clip{};
    settings = "dv.file = " + tape + "\ndv.pace = fast\ndv.frames = 100";
  }
  std::string recorded;
  {
    trovan::device::testing::CameraRig rig(hdv ? "HDVReplay" : "DVReplay", settings);
    const auto buffers = static_cast<std::uint32_t>((std::filesystem::file_size(tape) / 188 + 31) / 32);
    const std::string file = hdv ? rig.RecordAll(format, buffers) : rig.Record(format, 100, 100);
    if (file.empty()) return Clip{};
    recorded = kelvra::testkit::TempPath(name + std::filesystem::path(file).extension().string());
    std::filesystem::copy_file(file, recorded, std::filesystem::copy_options::overwrite_existing);
  }
  return DecodeClip(recorded, hdv ? 1440 : 720, hdv ? 1080 : 576);
}

}  // namespace qd::ctrl::replaytest
