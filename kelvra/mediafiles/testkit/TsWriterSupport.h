#pragma once

// Shared by the transport stream writer tests: HDV-like streams made by
// ffmpeg, feeding them to a writer in runs of packets as a capture device
// delivers them, an independent look at where their groups of pictures
// begin, ffprobe/ffmpeg judgements of the files, and a file that runs out of
// disk space.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/os/OpenFile.h"
#include "mediafiles/testkit/MpegFixtures.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/MPEG2TSWriter.h"

namespace tstest {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPacket = 188;
constexpr std::int64_t kHeader = 564;
// ffmpeg's muxer puts the first stream (the video) on this PID.
constexpr int kVideoPid = 0x100;
constexpr std::int64_t kTicks25 = 10160640000;  // one frame at 25 fps

// An HDV-like stream: MPEG-2 video in closed groups of 12 pictures (two B
// pictures between references) and MPEG-1 Layer II stereo audio.
struct StreamSpec {
  std::string name;
  std::string size = "720x576";
  std::string rate = "25";
  double seconds = 2.0;
  std::string extra;  // further output options (aspect, time code)
};

// Two seconds of 576-line video at 25 frames per second.
inline StreamSpec PalStream() { return {"pal", "720x576", "25", 2.0, ""}; }

inline Bytes MakeStream(const StreamSpec& spec) {
  const std::string path = fixtures::Ffmpeg(
      spec.name + ".ts",
      "-f lavfi -i testsrc2=size=" + spec.size + ":rate=" + spec.rate +
          ":duration=" + std::to_string(spec.seconds) +
          " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(spec.seconds) +
          " -c:v mpeg2video -b:v 8M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000"
          " -pix_fmt yuv420p -c:a mp2 -b:a 384k -ac 2 " +
          spec.extra + " -f mpegts");
  return path.empty() ? Bytes() : fixtures::ReadBytes(path);
}

inline int Pid(const std::uint8_t* p) { return ((p[1] & 0x1F) << 8) | p[2]; }

// Whole packets of a stream: where a recording of all of it ends, its last
// group of pictures having arrived whole.
inline std::size_t Packets(const Bytes& ts) { return ts.size() / kPacket; }

// Packet indices at which a video PES begins with a sequence header: the
// starts of the groups of pictures as a reader of the stream sees them.
inline std::vector<std::size_t> GopStarts(const Bytes& ts) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; (i + 1) * kPacket <= ts.size(); ++i) {
    const std::uint8_t* p = ts.data() + i * kPacket;
    if (Pid(p) != kVideoPid || (p[1] & 0x40) == 0) continue;
    std::size_t at = 4;
    if (p[3] & 0x20) at += 1 + p[4];
    at += 9 + p[at + 8];  // PES header
    if (at + 4 <= kPacket && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xB3) {
      starts.push_back(i);
    }
  }
  return starts;
}

// Feeds packets [from, to) of a stream in runs of `run` packets, each run
// followed by `junk` bytes that are not a whole packet.
inline void Feed(qd::mediaio::Writer& writer, const Bytes& ts, std::size_t run, std::size_t junk = 0,
                 std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, ts.size() / kPacket);
  Bytes chunk;
  for (std::size_t at = from; at < to; at += run) {
    const std::size_t n = std::min(run, to - at);
    chunk.assign(ts.begin() + static_cast<std::ptrdiff_t>(at * kPacket),
                 ts.begin() + static_cast<std::ptrdiff_t>((at + n) * kPacket));
    chunk.insert(chunk.end(), junk, 0x47);
    writer.WriteSample(chunk.data(), static_cast<std::uint32_t>(chunk.size()), 3, false);
  }
}

// Pictures (picture start codes) carried by the video packets [from, to).
inline int CountPictures(const Bytes& ts, std::size_t from, std::size_t to) {
  Bytes es;
  for (std::size_t i = from; i < to; ++i) {
    const std::uint8_t* p = ts.data() + i * kPacket;
    if (Pid(p) != kVideoPid || (p[3] & 0x10) == 0) continue;
    std::size_t at = 4;
    if (p[3] & 0x20) at += 1 + p[4];
    if (p[1] & 0x40) at += 9 + p[at + 8];
    if (at < kPacket) es.insert(es.end(), p + at, p + kPacket);
  }
  int pictures = 0;
  for (std::size_t i = 0; i + 4 <= es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) ++pictures;
  }
  return pictures;
}

inline Bytes Slice(const Bytes& ts, std::size_t fromPacket, std::size_t toPacket) {
  return Bytes(ts.begin() + static_cast<std::ptrdiff_t>(fromPacket * kPacket),
               ts.begin() + static_cast<std::ptrdiff_t>(toPacket * kPacket));
}

// ffprobe's "codec,frames" of the first video or audio stream ("v" or "a").
inline std::string ProbeStream(const std::string& path, const std::string& kind) {
  std::string out = writertest::Capture("ffprobe -v error -count_frames -select_streams " + kind +
                                        ":0 -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " +
                                        writertest::Quote(path));
  // The stream is listed once under its program and once on its own; the
  // first line is enough.
  out = out.substr(0, out.find('\n'));
  while (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

// Everything ffmpeg complains about while decoding the whole file.
inline std::string DecodeErrors(const std::string& path) {
  return writertest::Capture("(ffmpeg -nostdin -v error -i " + writertest::Quote(path) + " -f null - 2>&1)");
}

inline bool HaveTools() { return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe"); }

// A writer that reports to a recording callback naming files <stem>_<n>.
struct Recording {
  writertest::RecordingCallback callback;
  qd::mediaio::MPEG2TSWriter writer{u"", 0};
  explicit Recording(const std::string& stem) : callback(stem) { writer.SetCallback(&callback); }
  std::string Path() const { return callback.Path(0); }
  Bytes File() const { return writertest::ReadBytes(Path()); }
};

using writertest::FullDiskFile;

}  // namespace tstest
