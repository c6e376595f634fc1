#pragma once

// XDCAM EX test cards made with ffmpeg, and ffprobe's frame count: clip folders with their essence,
// media profiles and take lists written by hand.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace xdcamcards {

using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::WriteFile;
namespace fs = std::filesystem;

// The frames ffprobe counts in the first picture stream of `path`.
inline int ProbeFrames(const std::string& path) {
  return std::atoi(
      kelvra::testkit::RunTool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               Quote(path))
          .c_str());
}

inline std::string Umid(const std::string& id) { return "060A2B340101010501010D4313000000" + id; }

// A clip folder with its essence: 320x240 mpeg4 at 25 and 48 kHz 16-bit
// stereo PCM (as the camera writes it), `frames` long, a tone per clip.
inline bool MakeClip(const std::string& bpav, const std::string& clip, int frames, int tone) {
  const std::string dir = bpav + "/CLPR/" + clip;
  fs::create_directories(dir);
  return RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=" +
      std::to_string(tone) + ":sample_rate=48000 -t " + std::to_string(frames / 25.0) +
      " -c:v mpeg4 -q:v 3 -g 5 -bf 0 -c:a pcm_s16be -ac 2 -f mov " + Quote(dir + "/" + clip + ".MP4"));
}
inline std::string ClipMaterial(const std::string& clip, const std::string& umid,
                                const std::string& uri = "") {
  const std::string essence = uri.empty() ? "./CLPR/" + clip + "/" + clip + ".MP4" : uri;
  return "<Material uri=\"" + essence + "\" type=\"MP4\" umid=\"" + umid + "\"><Component uri=\"" + essence +
         "\" type=\"MP4\" umid=\"" + umid + "\"/></Material>\n";
}
inline std::string TakeMaterial(const std::string& take, const std::string& umid) {
  return "<Material uri=\"./TAKR/" + take + "/" + take + ".SMI\" type=\"PD-SMIL\" umid=\"" + umid + "\"/>\n";
}
inline void WriteProfile(const std::string& bpav, const std::string& materials) {
  WriteFile(bpav + "/MEDIAPRO.XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile><Contents>\n" +
                                        materials + "</Contents></MediaProfile>\n");
}
// A take list; a reference without an end goes on in the take it names.
inline void WriteTake(const std::string& bpav, const std::string& take, const std::vector<std::string>& refs,
                      bool ended) {
  fs::create_directories(bpav + "/TAKR/" + take);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil><body><par>\n";
  for (std::size_t i = 0; i < refs.size(); ++i)
    text += "<ref src=\"urn:smpte:umid:" + refs[i] + "\"" +
            (ended || i + 1 < refs.size() ? " clipEnd=\"smpte-25=00:00:01:00\"" : "") + "/>\n";
  WriteFile(bpav + "/TAKR/" + take + "/" + take + ".SMI", text + "</par></body></smil>\n");
}

// Two cards side by side in `folder` + "/EX" (answered; empty when ffmpeg
// fails): take 123_0001 on the first (clips _01 of 13 frames and _02 of 8)
// goes on to take 123_0002 on the second (clip _01 of 10); clip 123_0003_01
// belongs to no take.
inline std::string MakeCards(const std::string& folder) {
  const std::string root = folder + "/EX";
  // Afresh: cards a run earlier in this process made there, and changed, go.
  std::filesystem::remove_all(root);
  const std::string one = root + "/CARD-1/BPAV", two = root + "/CARD-2/BPAV";
  if (!MakeClip(one, "123_0001_01", 13, 440) || !MakeClip(one, "123_0001_02", 8, 660) ||
      !MakeClip(one, "123_0003_01", 6, 880) || !MakeClip(two, "123_0002_01", 10, 990))
    return {};
  WriteProfile(one, ClipMaterial("123_0001_01", Umid("A1")) + ClipMaterial("123_0001_02", Umid("A2")) +
                        ClipMaterial("123_0003_01", Umid("C1")) + TakeMaterial("123_0001", Umid("T1")));
  WriteTake(one, "123_0001", {Umid("A1"), Umid("A2"), Umid("T2")}, false);
  WriteProfile(two, ClipMaterial("123_0002_01", Umid("B1")) + TakeMaterial("123_0002", Umid("T2")));
  WriteTake(two, "123_0002", {Umid("A1"), Umid("A2"), Umid("B1")}, true);
  return root;
}

}  // namespace xdcamcards
