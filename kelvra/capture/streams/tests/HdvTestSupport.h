#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediafiles/mpeg/PESPacket.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/testkit/MpegFixtures.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl::streamstest {

using yulmediatypes::kTicksPer90k;

// One PES payload of a transport stream with its time stamp (90 kHz).
struct Pes {
  std::vector<std::uint8_t> payload;
  std::int64_t pts = 0;
  bool sequenceHeader = false;
};

// Splits a whole transport stream into the PES payloads of its video and
// audio, as a device producer would see them.
class PesCollector : public qd::mpeg::TransportSplitter {
 public:
  std::vector<Pes> video, audio;

 protected:
  int OnVideoPacket(StreamEntry&, const qd::mpeg::PESPacket& p) override {
    video.push_back(Make(p));
    const auto& b = video.back().payload;
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB3) video.back().sequenceHeader = true;
    return 0;
  }
  int OnAudioPacket(StreamEntry&, const qd::mpeg::PESPacket& p) override {
    audio.push_back(Make(p));
    return 0;
  }

 private:
  static Pes Make(const qd::mpeg::PESPacket& p) {
    Pes pes;
    pes.payload.assign(p.payload, p.payload + p.payloadSize);
    std::uint64_t pts = 0;
    qd::mpeg::ReadPesTimestamp(p, &pts);
    pes.pts = static_cast<std::int64_t>(pts);
    return pes;
  }
};

struct SplitStream {
  std::vector<Pes> video, audio;
};

inline SplitStream SplitFile(const std::string& path) {
  PesCollector collector;
  const std::vector<std::uint8_t> ts = fixtures::ReadBytes(path);
  collector.Parse(ts.data(), ts.size());
  return {std::move(collector.video), std::move(collector.audio)};
}

// ffmpeg's decode of a transport stream's pictures, every frame as it
// comes, in `pixelFormat` (any of ffmpeg's names), kept as `output`.
inline std::string ReferencePictures(const std::string& ts, const std::string& output,
                                     const std::string& pixelFormat, const std::string& filter = "") {
  if (ts.empty()) return "";
  return fixtures::Ffmpeg(output, "-i " + ts + " -map 0:v -fps_mode passthrough " +
                                      (filter.empty() ? "" : "-vf " + filter + " ") + "-pix_fmt " +
                                      pixelFormat + " -f rawvideo");
}

// ffmpeg's picture decode of the shared HDV fixture.
inline std::string HdvReferencePictures() {
  return ReferencePictures(fixtures::HdvStream(), "streams-hdv-yuv420p.raw", "yuv420p");
}

// The shared fixture's picture, one group long, with a sequence display
// extension that leaves the colour primaries unspecified: the decoder's
// frames then take the Rec. 601 family of planar codes.
inline std::string HdvUnspecifiedColourStream() {
  return fixtures::Ffmpeg("streams-hdv-unspecified.ts",
                          "-f lavfi -i testsrc2=size=1440x1080:rate=25:duration=0.48 "
                          "-c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M -g 12 -bf 2 -pix_fmt yuv420p "
                          "-seq_disp_ext always -f mpegts");
}

inline std::string HdvReferenceAudio() {
  return fixtures::Ffmpeg("streams-hdv-audio.s16",
                          "-i " + fixtures::HdvStream() + " -map 0:a -acodec pcm_s16le -f s16le");
}

}  // namespace qd::ctrl::streamstest
