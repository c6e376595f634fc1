#pragma once

// Recordings made by the program's own clip writers, for the tests of the
// clip's XMP in media files.

#include <memory>
#include <string>

#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "mediafiles/writers/DVQTWriter.h"
#include "model/testkit/ClipTestSupport.h"

namespace cliptest {

inline constexpr std::int64_t kPalFrame = 10160640000;

// The DV frames every recording here is made of: one second of PAL.
inline const writertest::DvFixture& DvFrames() {
  static const writertest::DvFixture fixture =
      writertest::MakeDvFixture({"clipmedia", false, 1.0, true, "", ""});
  return fixture;
}

// Records the frames into a file of `format` (0 AVI type 1, 1 AVI type 2,
// 2 QuickTime) carrying `packet`, as the recorder does; the file's path.
inline std::string Record(std::int32_t format, const std::string& stem, const std::string& packet) {
  writertest::RecordingCallback callback(stem);
  std::unique_ptr<qd::mediaio::Writer> writer;
  if (format == 0)
    writer = std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0);
  else if (format == 1)
    writer = std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false);
  else
    writer = std::make_unique<qd::mediaio::DVQTWriter>(u"", 0, false, false, false, false, false);
  writer->SetCallback(&callback);
  if (!packet.empty()) writer->SetXMP(packet);
  for (const auto& frame : DvFrames().frames)
    if (writer->WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), format == 2 ? 0 : 3,
                            false) < 0)
      return {};
  if (writer->Close() != 0) return {};
  return callback.Path();
}

// A clip of a recording: online, with its format and size.
inline void LinkRecording(CClipInfo& clip, const std::string& path, std::int32_t format) {
  const std::size_t slash = path.find_last_of('/');
  clip.SetImportPath(yulcore::ToUTF16(path.substr(0, slash)));
  clip.SetFileName(yulcore::ToUTF16(path.substr(slash + 1)));
  clip.SetFileFormat(format);
  clip.SetStatus(3, false);
  clip.SetFileSize(writertest::ReadBytes(path).size());
  clip.SetFrameDuration(kPalFrame);
  clip.SetDuration(static_cast<std::int64_t>(DvFrames().frames.size()) * kPalFrame);
}

// ffmpeg's hashes of the pictures and the sound of a file.
inline std::vector<std::string> MediaHashes(const std::string& path) {
  std::vector<std::string> hashes = writertest::FrameHashes(path, "v:0");
  const std::vector<std::string> audio = writertest::FrameHashes(path, "a:0");
  hashes.insert(hashes.end(), audio.begin(), audio.end());
  return hashes;
}

// Takes the exclusive lock another updater of the file would hold (a file
// descriptor, -1 when that fails), and lets it go.
int HoldFile(const std::string& path);
void ReleaseFile(int fd);

inline bool HaveMediaTools() {
  return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe") &&
         writertest::HaveTool("exiftool");
}

}  // namespace cliptest
