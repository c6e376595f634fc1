/*
 * Decides whether a QuickTime movie is one this importer can play, and reports its display height
 * and frame rate. CheckQuickTimeMovie first looks for an earlier answer in the accelerator file;
 * failing that, it parses the movie, applies IsSupportedMovie and FrameRate1000, and stores the
 * result for the next call. Without a suite the movie is parsed on each call.
 */
#include "QuickTimeCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "DecoderBinding.h"
#include "ImporterFrame/ImportAccelerator.h"
#include "Movscan/DataBlock.h"
#include "Movscan/Movie.h"

namespace mpegreader {

namespace {

// The accelerator files of this check; the QuickTime importer keeps its own
// under another extension, so neither reads the other's block.
constexpr const char16_t* kAcceleratorExtension = u"qtmpeg";

// Reads four bytes, lowest first: 10 27 00 00 gives 0x2710, or 10000. The caller must make sure
// that at + 3 is inside the block.
std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

// The track pointers point into movie.tracks, so they are valid only while the movie is. They may
// be set even when the answer is false.
bool IsSupportedMovie(const QT::Movie& movie, const QT::Track** video, const QT::Track** audio) {
  int videos = 0, sounds = 0;
  *video = *audio = nullptr;
  for (const QT::Track& track : movie.tracks) {
    if (track.handler == QT::FourCC("soun")) {
      ++sounds;
      if (track.enabled && *audio == nullptr) *audio = &track;
    } else if (track.handler == QT::FourCC("tmcd")) {
    } else if (track.handler == QT::FourCC("vide")) {
      // Disabled tracks are counted too, so a second video track rules the movie out even if it is
      // switched off.
      ++videos;
      if (track.enabled && *video == nullptr) *video = &track;
    } else if (track.enabled && track.duration != 0) {
      return false;  // something else plays
    }
  }
  if (videos != 1 || sounds >= 2 || *video == nullptr) return false;
  const QT::Track& v = **video;
  if (!v.enabled || v.descriptionCount >= 2 || v.codec != QT::FourCC("avc1")) return false;
  // A movie with no enabled sound track passes; the codec of a disabled one is not looked at.
  if (*audio != nullptr) {
    const QT::Track& a = **audio;
    if (a.descriptionCount >= 2) return false;
    if (a.codec != QT::FourCC("mp4a") && QT::PcmFormat(a) == 0) return false;
  }
  return true;
}

// Gives frames per second times 1000, or 0 when there are too few samples: a scale of 30000 and a
// duration of 1001 give 29970. The first sample is left out, and at most the twelve after it are
// examined.
std::uint32_t FrameRate1000(const QT::Track& video) {
  const std::uint64_t scale = video.timeScale;
  if (video.samples.size() < 2 || scale == 0) return 0;
  const auto rate = [scale](std::uint32_t duration) {
    return duration == 0 ? 0.0 : static_cast<double>(scale) / duration;
  };
  std::uint32_t picked = video.samples[1].duration;
  double previous = rate(picked);
  for (std::size_t i = 2; i < video.samples.size() && i <= 12; ++i) {
    const std::uint32_t d = video.samples[i].duration;
    const double r = rate(d);
    // A faster rate is taken only when it is within 10% of the sample before. At scale 600,
    // durations 25 then 24 give rates 24 and 25, a step of 0.04, so 24 is picked; a following 12
    // gives 50, a step of 0.5, and is passed over.
    if (r > rate(picked) && r > 0 && (r - previous) / r < 0.1) picked = d;
    previous = r;
  }
  return picked == 0 ? 0 : static_cast<std::uint32_t>(scale * 1000 / picked);
}

// Returns 0 when there is an answer, including "not supported", and -1 when the file cannot be
// opened or parsed. A -1 is not stored, so the next call tries the file again.
std::int32_t CheckQuickTimeMovie(const MediaAcceleratorSuite* suite, const std::u16string& path, bool* valid,
                                 std::int32_t* displayHeight, std::uint32_t* rate1000) {
  if (suite != nullptr) {
    std::vector<std::uint8_t> block;
    // The size test comes before the first Word call, since the last word used covers bytes 16 to
    // 19. A block of another version, or without bit 0 set, is passed over and the movie is parsed
    // afresh.
    if (ImporterFrame::ImportAccelerator(suite, kAcceleratorExtension, path).Read(&block) >= 0 &&
        QT::GetVersion(block) == static_cast<std::int32_t>(QT::kDataBlockVersion) && block.size() >= 20 &&
        (Word(block, 8) & 1) != 0) {
      *valid = (Word(block, 8) & 8) != 0;
      *displayHeight = static_cast<std::int32_t>(Word(block, 12));
      *rate1000 = Word(block, 16);
      return 0;
    }
  }
  const int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return -1;
  }
  QT::Movie movie;
  const QT::MovieStatus status = QT::ReadMovie(
      [fd](std::uint64_t offset, void* buffer, std::size_t size) {
        // A short read counts as a failure, so the parser never works on a partly filled buffer.
        return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
      },
      static_cast<std::uint64_t>(info.st_size), &movie);
  ::close(fd);
  if (status != QT::MovieStatus::Ok) return -1;
  const QT::Track* video = nullptr;
  const QT::Track* audio = nullptr;
  *valid = IsSupportedMovie(movie, &video, &audio);
  // The track's display height is 16.16 fixed point, so 0x04380000 becomes 1080; when it is zero,
  // the track's plain height is used.
  if (*valid) {
    *displayHeight =
        video->displayHeight != 0 ? static_cast<std::int32_t>(video->displayHeight >> 16) : video->height;
    *rate1000 = FrameRate1000(*video);
  }
  if (suite != nullptr) {
    // A movie found unsupported is stored as well, which spares parsing it again.
    const std::vector<std::uint8_t> block =
        QT::WriteDataBlock(true, false, false, *valid, *displayHeight, static_cast<std::int32_t>(*rate1000));
    ImporterFrame::ImportAccelerator(suite, kAcceleratorExtension, path).Write(block.data(), block.size());
  }
  return 0;
}

}  // namespace mpegreader
