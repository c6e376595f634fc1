#pragma once

// Shared by the QuickTime writer tests: pushing DV frames through the writer
// and walking the atoms of the movie it wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVQTWriter.h"

namespace qttest {

using qd::mediaio::DVQTWriter;
using writertest::RecordingCallback;

using Bytes = std::vector<std::uint8_t>;

struct Options {
  bool avid = false;
  bool flipHorizontal = false;
  bool flipVertical = false;
  bool audioOff = false;
  std::string xmp;
};

// Pushes frames into a QuickTime writer, one sample per frame as the
// recorder does, and closes the movie. Returns the file's path.
inline std::string WriteMovie(const std::vector<Bytes>& frames, RecordingCallback& cb,
                              const Options& options = {}) {
  DVQTWriter writer(u"", 0, options.avid, options.flipHorizontal, options.flipVertical, false,
                    options.audioOff);
  writer.SetCallback(&cb);
  if (!options.xmp.empty()) writer.SetXMP(options.xmp);
  for (const Bytes& f : frames) {
    EXPECT_EQ(1, writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false));
  }
  EXPECT_EQ(0, writer.Close());
  return cb.Path();
}

inline bool HaveJudges() { return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe"); }

inline std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// Atoms of `type` directly inside [begin, end) of a file: their offsets.
inline std::vector<std::size_t> Children(const Bytes& b, std::size_t begin, std::size_t end,
                                         const char* type) {
  std::vector<std::size_t> found;
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::uint32_t size = Be32(b, at);
    if (size < 8 || at + size > end) break;
    if (std::memcmp(&b[at + 4], type, 4) == 0) found.push_back(at);
    at += size;
  }
  return found;
}

// The first atom along a path of types below [begin, end); npos when absent.
inline std::size_t Find(const Bytes& b, std::size_t begin, std::size_t end, std::vector<const char*> path) {
  std::size_t at = std::string::npos;
  for (const char* type : path) {
    const auto found = Children(b, begin, end, type);
    if (found.empty()) return std::string::npos;
    at = found.front();
    begin = at + 8;
    end = at + Be32(b, at);
  }
  return at;
}

// The "trak" atoms of a movie in file order.
inline std::vector<std::size_t> Tracks(const Bytes& b) {
  const std::size_t moov = Find(b, 0, b.size(), {"moov"});
  if (moov == std::string::npos) return {};
  return Children(b, moov + 8, moov + Be32(b, moov), "trak");
}

inline std::size_t Inside(const Bytes& b, std::size_t atom, std::vector<const char*> path) {
  return Find(b, atom + 8, atom + Be32(b, atom), std::move(path));
}

// The handler subtype of a track ("vide", "soun", "tmcd").
inline std::string HandlerOf(const Bytes& b, std::size_t trak) {
  const std::size_t hdlr = Inside(b, trak, {"mdia", "hdlr"});
  return hdlr == std::string::npos ? "" : std::string(reinterpret_cast<const char*>(&b[hdlr + 16]), 4);
}

inline std::size_t TrackOf(const Bytes& b, const std::string& handler) {
  for (std::size_t trak : Tracks(b))
    if (HandlerOf(b, trak) == handler) return trak;
  return std::string::npos;
}

// One stream of a file decoded by ffmpeg to 16-bit PCM.
inline std::string DecodedAudio(const std::string& path, const std::string& stream) {
  return writertest::Capture("ffmpeg -nostdin -v error -i " + writertest::Quote(path) + " -map 0:" + stream +
                             " -f s16le -");
}

}  // namespace qttest
