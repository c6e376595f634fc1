#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

// DV files made by ffmpeg at test time, and ffmpeg's own decode of them.
namespace dvtest {

using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedTempDir;

// Test cases run as separate processes that share the temporary folder: each
// writes under its own name and renames the finished file into place.
inline std::string PrivateName(const std::string& path) {
  return path + "." + std::to_string(getpid()) + ".part";
}

inline bool Publish(const std::string& part, const std::string& path) {
  return std::rename(part.c_str(), path.c_str()) == 0;
}

struct FixtureSpec {
  const char* name;
  const char* size;
  const char* rate;
  const char* pixelFormat;
  bool audio;
  std::size_t frameBytes;  // bytes of one picture as ffmpeg writes it
  const char* extra = "";  // further ffmpeg output options (filters, flags)
};

// Makes `<name>.dv` from ffmpeg's test picture (with stereo 48 kHz tone, a
// time code and a recording date when `audio`) and returns its path.
inline std::string MakeDv(const FixtureSpec& spec) {
  const std::string path = SharedTempDir() + "/" + spec.name + ".dv";
  std::string cmd =
      "ffmpeg -nostdin -y -f lavfi -i testsrc2=s=" + std::string(spec.size) + ":r=" + spec.rate + ":d=0.2";
  if (spec.audio)
    cmd += " -f lavfi -i sine=frequency=1000:sample_rate=48000:d=0.4 -ac 2 -c:a pcm_s16le";
  else
    cmd += " -an";
  cmd += " " + std::string(spec.extra);
  cmd += " -pix_fmt " + std::string(spec.pixelFormat) +
         " -c:v dvvideo -timecode 10:20:30:15 -metadata creation_time=2009-05-06T07:08:09Z -f dv " +
         PrivateName(path);
  return RunCommand(cmd) && Publish(PrivateName(path), path) ? path : std::string();
}

// ffmpeg's decode of a DV file as raw planes of `pixelFormat`.
inline std::vector<std::uint8_t> FfmpegPlanes(const std::string& dv, const char* pixelFormat) {
  const std::string out = dv + "." + pixelFormat + ".raw";
  const std::string part = PrivateName(out);
  if (!RunCommand("ffmpeg -nostdin -y -i " + dv + " -f rawvideo -pix_fmt " + pixelFormat + " " + part))
    return {};
  auto bytes = ReadBytes(part);
  std::remove(part.c_str());
  return bytes;
}

inline std::vector<std::uint8_t> FfmpegAudio(const std::string& dv) {
  const std::string out = dv + ".s16le";
  const std::string part = PrivateName(out);
  if (!RunCommand("ffmpeg -nostdin -y -i " + dv + " -f s16le -acodec pcm_s16le " + part)) return {};
  auto bytes = ReadBytes(part);
  std::remove(part.c_str());
  return bytes;
}

}  // namespace dvtest
