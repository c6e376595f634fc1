#pragma once

// Shared by the clip writer tests: a recording writer callback, DV fixtures
// made by ffmpeg and split into frames, and ffprobe/ffmpeg runs whose output
// the tests judge.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/OpenFile.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/writers/WriterCallback.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace writertest {

inline std::string Utf8(const std::u16string& text) { return yulcore::ToUTF8(text); }

inline std::u16string Utf16(const std::string& text) { return yulcore::ToUTF16(text); }

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::TempDir;

// Runs a shell command and returns what it printed on standard output.
inline std::string Capture(const std::string& command) {
  return kelvra::testkit::RunTool(command + " 2>/dev/null");
}

// ffprobe's JSON description of a file: format and streams, plus whatever
// further options are given (for example "-count_frames").
inline std::string FfprobeJson(const std::string& path, const std::string& options = "") {
  return Capture("ffprobe -v error -print_format json -show_format -show_streams " + options + " " +
                 Quote(path));
}

// The text of the `occurrence`-th value of "key" in a JSON text (quotes
// removed), or empty when there is none. Enough for ffprobe's flat output.
inline std::string JsonValue(const std::string& json, const std::string& key, int occurrence = 0) {
  std::size_t at = 0;
  const std::string needle = "\"" + key + "\"";
  for (int i = 0; i <= occurrence; ++i) {
    at = json.find(needle, at);
    if (at == std::string::npos) return {};
    at += needle.size();
  }
  at = json.find(':', at);
  if (at == std::string::npos) return {};
  ++at;
  while (at < json.size() && json[at] == ' ') ++at;
  if (at < json.size() && json[at] == '"') {
    const std::size_t end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  std::size_t end = at;
  while (end < json.size() && json[end] != ',' && json[end] != '\n' && json[end] != '}') ++end;
  return json.substr(at, end - at);
}

// ffmpeg's per-frame hashes of one stream ("v:0" or "a:0") of a file, one
// line per frame, comments dropped.
inline std::vector<std::string> FrameHashes(const std::string& path, const std::string& stream) {
  const std::string text =
      Capture("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:" + stream + " -c copy -f framemd5 -");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '#') {
      // Keep only the hash: time stamps differ between containers.
      const std::size_t comma = line.rfind(',');
      lines.push_back(comma == std::string::npos ? line : line.substr(comma + 1));
    }
    start = end + 1;
  }
  return lines;
}

// A DV fixture: the file ffmpeg made and its frames.
struct DvFixture {
  std::string path;
  std::vector<std::vector<std::uint8_t>> frames;
  bool ok() const { return !frames.empty(); }
};

struct DvFixtureSpec {
  DvFixtureSpec(std::string name_, bool ntsc_ = false, double seconds_ = 2.0, bool audio_ = true,
                std::string timecode_ = "", std::string extra_ = "", std::string size_ = "",
                std::string pixelFormat_ = "")
      : name(std::move(name_)),
        ntsc(ntsc_),
        seconds(seconds_),
        audio(audio_),
        timecode(std::move(timecode_)),
        extra(std::move(extra_)),
        size(std::move(size_)),
        pixelFormat(std::move(pixelFormat_)) {}
  std::string name;
  bool ntsc;
  double seconds;
  bool audio;
  std::string timecode;     // "hh:mm:ss:ff" (";" before the frames for drop-frame), or empty
  std::string extra;        // further ffmpeg output options
  std::string size;         // picture size when not standard definition ("1440x1080")
  std::string pixelFormat;  // "yuv422p" for DVCPRO 50 and DVCPRO HD
};

// Makes a DV file (DV 25 unless the size or pixel format say otherwise) of
// ffmpeg's test picture with a 48 kHz stereo tone and splits it into frames.
inline DvFixture MakeDvFixture(const DvFixtureSpec& spec) {
  DvFixture fixture;
  fixture.path = TempDir() + "/" + spec.name + ".dv";
  const std::string size = !spec.size.empty() ? spec.size : spec.ntsc ? "720x480" : "720x576";
  const std::string rate = spec.ntsc ? "30000/1001" : "25";
  const std::string pixels = !spec.pixelFormat.empty() ? spec.pixelFormat : spec.ntsc ? "yuv411p" : "yuv420p";
  std::string cmd = "ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                    " -f lavfi -i sine=frequency=997:sample_rate=48000 -t " + std::to_string(spec.seconds);
  cmd += spec.audio ? " -ac 2 -c:a pcm_s16le -ar 48000" : " -an";
  cmd += " -pix_fmt " + pixels + " -c:v dvvideo";
  if (!spec.timecode.empty()) cmd += " -timecode " + Quote(spec.timecode);
  cmd += " " + spec.extra + " -f dv " + Quote(fixture.path);
  if (!RunCommand(cmd)) return fixture;
  const std::vector<std::uint8_t> bytes = ReadBytes(fixture.path);
  std::size_t at = 0;
  while (at < bytes.size()) {
    qd::dv::DVFrameInfo info;
    if (qd::dv::ParseFrameHeader(bytes.data() + at, bytes.size() - at, info) < 0 || info.frameBytes <= 0)
      break;
    const std::size_t n = static_cast<std::size_t>(info.frameBytes);
    if (at + n > bytes.size()) break;
    fixture.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return fixture;
}

// A writer callback that names files in the test folder and records every
// event.
class RecordingCallback : public qd::mediaio::WriterCallback {
 public:
  struct Started {
    std::uint32_t queuedFrames;
    std::u16string fileName;
    std::int64_t sampleTime;
    infos_t infos;
  };
  struct Finished {
    std::u16string fileName;
    std::int32_t value;
    std::int64_t duration;
    std::int64_t startTimecode;
    std::int64_t endTimecode;
    bool split;
  };
  struct Timecode {
    std::int64_t position;
    std::uint32_t queuedFrames;
    std::uint32_t timecode;
    std::int64_t sampleTime;
    std::int64_t frameDuration;
  };
  struct Note {
    std::int32_t result;
    std::u16string text;
  };

  // Files are named <stem>_<n>.<extension> in TempDir().
  explicit RecordingCallback(std::string stem = "clip") : stem_(std::move(stem)) {}

  void FileStarted(std::uint32_t queued, const std::u16string& name, std::int64_t time,
                   const infos_t& infos) override {
    started.push_back({queued, name, time, infos});
  }
  void FileFinished(const std::u16string& name, std::int32_t value, std::int64_t duration, std::int64_t start,
                    std::int64_t end, bool split) override {
    finished.push_back({name, value, duration, start, end, split});
  }
  void TimecodeUpdate(std::int64_t position, std::uint32_t queued, std::uint32_t timecode, std::int64_t time,
                      std::int64_t frameDuration) override {
    timecodes.push_back({position, queued, timecode, time, frameDuration});
  }
  void TimecodeInTicks(std::int64_t position, std::uint32_t queued, std::int64_t ticks, std::int64_t time,
                       std::int64_t frameDuration) override {
    tickTimecodes.push_back({position, queued, 0, time, frameDuration});
    tickValues.push_back(ticks);
  }
  void Message(std::int32_t result, const std::u16string& text) override {
    messages.push_back({result, text});
  }
  void RecordingInterrupted(std::int64_t time) override { interruptions.push_back(time); }
  void FramesDropped(std::uint32_t frames) override { dropped += frames; }
  void RequestFileName(std::u16string& name, const std::u16string& extension, const infos_t& infos) override {
    requestedInfos.push_back(infos);
    if (!nextName.empty()) {
      name = nextName;
      nextName.clear();
    } else {
      name = Utf16(TempDir() + "/" + stem_ + "_" + std::to_string(requestedInfos.size()) + "." +
                   Utf8(extension));
    }
    requestedNames.push_back(name);
  }

  // The path handed out by the n-th name request, as UTF-8.
  std::string Path(std::size_t n = 0) const {
    return n < requestedNames.size() ? Utf8(requestedNames[n]) : "";
  }

  // When set, the next name request answers this instead.
  std::u16string nextName;

  std::vector<Started> started;
  std::vector<Finished> finished;
  std::vector<Timecode> timecodes;
  std::vector<Timecode> tickTimecodes;
  std::vector<std::int64_t> tickValues;
  std::vector<Note> messages;
  std::vector<std::int64_t> interruptions;
  std::uint32_t dropped = 0;
  std::vector<infos_t> requestedInfos;
  std::vector<std::u16string> requestedNames;

 private:
  std::string stem_;
};

// A disk file on a disk that fills up: a write that would take the file
// beyond `limit` bytes stores what fits and reports the short count (or
// failure when nothing fits), as a full disk does. Rewriting bytes the file
// already holds still works.
class FullDiskFile : public qd::os::File {
 public:
  FullDiskFile(const char16_t* path, std::uint32_t mode, std::int64_t limit)
      : File(path, mode), inner_(qd::os::OpenFile(path, mode)), limit_(limit) {}

  // Every transfer completes at once, asked for in the background or not.
  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override {
    return Done(request, inner_->Read(buffer, count, nullptr));
  }
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override {
    const std::int64_t position = inner_->Seek(0, 1);
    const std::int64_t room = std::max<std::int64_t>(0, limit_ - position);
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, room));
    if (n > 0 && inner_->Write(buffer, n, nullptr) != n) return Done(request, -1);
    return Done(request, n == count ? count : (n > 0 ? n : -1));
  }
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override {
    return inner_->Seek(offset, origin);
  }
  std::int64_t GetSize() override { return inner_->GetSize(); }
  std::int32_t SetSize(std::int64_t size) override { return inner_->SetSize(size); }
  std::int32_t IsOpen() override { return inner_->IsOpen(); }

 protected:
  static std::int32_t Done(IORequest* request, std::int32_t result) {
    if (request != nullptr) request->result = result;
    return result;
  }

  ~FullDiskFile() override { inner_->Release(); }

 private:
  qd::os::File* inner_;
  std::int64_t limit_;
};

}  // namespace writertest
