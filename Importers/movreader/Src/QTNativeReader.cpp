/*
 * Opens a QuickTime movie, describes it to the host, and reads its pictures and PCM sound straight
 * from the file, flagging video or audio it cannot take for the server instead. Open parses the
 * movie into movie_; GetInfo then picks the tracks and has DescribeVideo and DescribeAudio fill
 * the members that the frame, cache and audio calls rely on, so it must run before them. File
 * reads share one descriptor under lock_, reopened on demand after Quiet has closed it. Pictures
 * come either at once through GetFrame, or through RequestFrame, whose background reader puts them
 * into the host's cache from FrameReady for GetCachedFrame to fetch.
 */
#include "QTNativeReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "AnalysisText.h"
#include "ImporterFrame/CvImportModule.h"
#include "ImporterFrame/HostSuite.h"
#include "ImporterFrame/TimecodeText.h"
#include "ImporterHostSuites.h"
#include "InfoRecordBytes.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/StringUtils.h"
#include "NativeAudio.h"
#include "hostsuites/HostSuiteTables.h"
#include "yulcore/StringUtils.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

using namespace ImporterFrame;
using movreader_detail::GetAt;
using movreader_detail::PutAt;
using movreader_detail::PutText;
using QT::FourCC;

namespace {

// Results of the reader beside the frame's.
enum : std::int32_t {
  // Covers both a stored sample of implausible size and a host buffer whose size does not suit the
  // frame.
  kFrameNotConvertible = 2,
  kCannotCreateFrame = 4,
  kNoUsableTrack = 6,
  kNoTimecode = 12,
  kNoMetaData = 16,
  kNoSuchAudioStream = 19,
  kReadFailed = 22,
  kSuitesMissing = 99,
  kNotAMovie = 29,
  kFileNotOpened = 31,
  // Given when the movie's length in time units does not fit 32 bits.
  kSampleTableNotRead = 33,
};

// Upper limit on one stored picture (64 MiB). SampleOf refuses larger ones, so a size field in the
// file cannot make ReadFrame allocate without bound.
constexpr std::uint32_t kMaxSampleBytes = 64u << 20;
// ReadAudio turns this into whole frames: with 6 bytes a frame, 4194304 / 6 gives pieces of 699050
// frames.
constexpr std::uint64_t kMaxAudioPieceBytes = 4u << 20;
constexpr std::uint64_t kTicksPerSecond = static_cast<std::uint64_t>(yulmediatypes::kTicksPerSecond);

// A host pixel-format code: its four bytes in memory order.
constexpr std::uint32_t MemoryCode(const char (&c)[5]) {
  // The first character goes into the lowest byte, the reverse of the codec codes that CodeText
  // takes apart: "bgra" gives 0x61726762. The casts through unsigned char keep a character above
  // 0x7F from spreading its sign over the higher bytes.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

// 'raw ' is left out on purpose of its handling: its rows must be turned into BGRA and its depth
// checked, so the callers test for it separately.
bool IsUncompressed(std::uint32_t codec) {
  return codec == FourCC("2vuy") || codec == FourCC("UYVY") || codec == FourCC("v210");
}

// Euclid's algorithm: exchange hands the old b to a while b takes the remainder. 1440 and 1080 go
// to 1080 and 360, then to 360 and 0, giving 360.
std::int64_t Gcd(std::int64_t a, std::int64_t b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

// Common ratios written differently by different writers, read as ours.
void NormalisePixelAspect(std::int32_t* num, std::int32_t* den) {
  // Testing for zero and negative terms first also guarantees a divisor above zero below.
  if (*num <= 0 || *den <= 0) {
    *num = *den = 1;  // a term that says nothing reads square
    return;
  }
  // Reducing first lets one comparison catch every multiple of a ratio: 20:22 becomes 10:11 and is
  // then read as 648:720.
  const std::int64_t g = Gcd(*num, *den);
  std::int64_t n = *num / g, d = *den / g;
  if (n == 10 && d == 11)
    n = 648, d = 720;
  else if (n == 59 && d == 54)
    n = 768, d = 720;
  else if (n == 40 && d == 33)
    n = 6, d = 5;
  else if (n == 118 && d == 81)
    n = 64, d = 45;
  // Both terms are divided by the same number and rounded down, so the smaller can vanish:
  // 100000:1 becomes 3:0, which the next line turns into 1:1.
  if (n > 0x7fff || d > 0x7fff) n /= 0x7fff, d /= 0x7fff;
  if (n == 0 || d == 0) n = d = 1;
  *num = static_cast<std::int32_t>(n);
  *den = static_cast<std::int32_t>(d);
}

// Gives the first text of a user-data entry, its bytes unchanged. A missing entry and one too
// short for the four header bytes both give an empty string, so callers cannot tell them apart
// from an empty text.
std::string UserText(const QT::Movie& movie, const char (&type)[5]) {
  const auto found = movie.userData.find(FourCC(type));
  if (found == movie.userData.end()) return {};
  const std::vector<std::uint8_t>& b = found->second;
  // International text: 16-bit length, 16-bit language, then the text.
  if (b.size() >= 4) {
    // The stated length is cut to the bytes that follow the header: an entry of 10 bytes claiming
    // 32 characters yields 6.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(b[0] << 8 | b[1]), b.size() - 4);
    return std::string(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(length));
  }
  return {};
}

// Reads a leading decimal number and ignores what follows it, so "30000 fps" gives 30000. Text
// without digits leaves end at the start and gives 0, as does a value outside 32 bits.
std::int32_t DecimalOrZero(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && value >= INT32_MIN && value <= INT32_MAX ? static_cast<std::int32_t>(value)
                                                                         : 0;
}

// A timecode track's start as text: 25 and 24 frames a second count as
// such, anything else as 30 (29.97 drop-frame when the track says so).
std::string StartTimecodeText(const QTTimecodeRecord& record) {
  // Whole-number division: 2500 / 100 gives 25, while 30000 / 1001 gives 29 and so falls into the
  // class for 30. A zero frame duration gives rate 0, which lands there too instead of dividing by
  // zero.
  const std::uint32_t rate = record.frameDuration != 0 ? record.timeScale / record.frameDuration : 0;
  TimecodeCounter counter;
  counter.frames = record.startFrame;
  counter.rateClass = rate == 25 ? 0 : rate == 24 ? 2 : 1;
  // The track's drop-frame mark counts only in the 30 class; at 24 or 25 it is ignored.
  counter.dropFrame = counter.rateClass == 1 && record.dropFrame != 0 ? 1 : 0;
  // Room for eleven characters and the terminator that the conversion to a string on return
  // depends on.
  char text[12];
  FramesToTimecodeText(&counter, text);
  return text;
}

// A four-character code's characters, the first from the top byte.
std::string CodeText(std::uint32_t code) {
  // Each cast keeps the low eight bits of the shifted code, so 0x64766320 gives "dvc " with its
  // trailing space.
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}

}  // namespace

// The host's parameters are kept by pointer and used again whenever suites are fetched, so they
// must outlive the reader.
QTNativeReader::QTNativeReader(ImporterStdParms* stdParms, std::int32_t importerId)
    : stdParms_(stdParms), importerId_(importerId) {}

// The background reader calls back with this object as its context, so it has to be closed while
// the members still exist.
QTNativeReader::~QTNativeReader() { Quiet(); }

// The answer is the format the picture is delivered in, and requests and cache lookups must both
// use it. Uncompressed codecs change code above 576 lines: 'v210' gives "v210" at 576 lines and
// "v211" at 1080. The DV codecs do not depend on the height.
std::uint32_t QTNativeReader::PixelFormatForCodec(std::uint32_t codec, std::int32_t height) {
  switch (codec) {
    case FourCC("2vuy"):
    case FourCC("UYVY"):
      return height <= 576 ? MemoryCode("uyvy") : MemoryCode("uyv7");
    case FourCC("v210"):
      return height <= 576 ? MemoryCode("v210") : MemoryCode("v211");
    case FourCC("dv5n"):
      return MemoryCode("dvn5");
    case FourCC("dv5p"):
      return MemoryCode("dvp5");
    case FourCC("dvc "):
      return MemoryCode("dvn2");
    case FourCC("dvcp"):
    case FourCC("dvpp"):
      return MemoryCode("dvp2");
    case FourCC("dvh5"):
      return MemoryCode("dvp1");
    case FourCC("dvh6"):
      return MemoryCode("dvn1");
    case FourCC("dvhp"):
      return MemoryCode("dvn7");
    case FourCC("dvhq"):
      return MemoryCode("dvp7");
    // 'raw ' ends up here, matching the BGRA rows that ReadFrame makes of it.
    default:
      return MemoryCode("bgra");
  }
}

// The caller must hold lock_. The descriptor is kept between reads and opened again from path_
// once Quiet has closed it; after a failed open fd_ stays negative, so the next call tries again.
bool QTNativeReader::OpenHandleLocked() {
  if (fd_ >= 0) return true;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

// Fills the whole buffer or fails; after a failure the buffer may be partly written. The lock is
// held over the complete read, so Quiet cannot close the descriptor between two pieces.
bool QTNativeReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!OpenHandleLocked()) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // pread may deliver less than asked for, hence the loop. It takes its own offset and leaves
    // the descriptor's file position alone.
    const ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (got <= 0) return false;  // a short file reads as a failure, never as stale bytes
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Releases the background reader and the file handle but keeps the movie and all that was
// described, so later calls can start both again. A second call finds neither and does nothing.
void QTNativeReader::Quiet() {
  std::shared_ptr<Importer::AsyncFileFrameReader> reader;
  {
    std::lock_guard<std::mutex> guard(frameReaderLock_);
    // Moving the pointer out leaves frameReader_ empty, so a request arriving from now on builds a
    // new reader and does not queue on the one being closed.
    reader = std::move(frameReader_);
  }
  // Closed outside the lock: reads in flight are delivered first.
  if (reader) reader->Close();
  std::lock_guard<std::mutex> guard(lock_);
  // Setting fd_ to -1 together with the close is what makes OpenHandleLocked open the file anew.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Parses the movie's structure without reading pictures or sound. movie_ is replaced only when
// parsing succeeds, and any parser failure comes back as kNotAMovie.
std::int32_t QTNativeReader::Open(const std::u16string& path, std::uint32_t fileType) {
  if (fileType != FourCC("MooV")) return kNotAMovie;
  path_ = KWB::MakeStdString(path);
  path16_ = path;
  std::uint64_t size = 0;
  {
    // This scope must end before ReadMovie runs: its callback goes through ReadAt, which takes the
    // same lock, and a std::mutex locked twice by one thread would hang.
    std::lock_guard<std::mutex> guard(lock_);
    if (!OpenHandleLocked()) return kFileNotOpened;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return kFileNotOpened;
    size = static_cast<std::uint64_t>(st.st_size);
  }
  auto movie = std::make_unique<QT::Movie>();
  const QT::MovieStatus status = QT::ReadMovie(
      [this](std::uint64_t offset, void* buffer, std::size_t count) { return ReadAt(offset, buffer, count); },
      size, movie.get());
  // The handle is given up whether or not parsing succeeded; the next ReadAt opens it again.
  Quiet();
  if (status != QT::MovieStatus::Ok) return kNotAMovie;
  movie_ = std::move(movie);
  return kImporterDone;
}

// DescribeVideo rounds duration_ to a multiple of frameDuration_, so this division leaves no
// remainder.
std::int64_t QTNativeReader::FrameCount() const {
  return frameDuration_ != 0 ? duration_ / frameDuration_ : 0;
}

// Chooses the tracks afresh at each call and describes one stream. The two server flags are only
// ever raised here, so the caller must set their starting values; a flag that is already raised
// skips that half of the description.
std::int32_t QTNativeReader::GetInfo(ImporterFileInfoRecord* record, bool* videoNeedsServer,
                                     bool* audioNeedsServer) {
  unsigned char* info = record->bytes;
  const auto streamIndex = GetAt<std::int32_t>(info, kCvFileInfo_StreamIndex);
  if (!movie_) return kImporterNoMedia;
  // The chosen tracks are pointers into movie_->tracks and hold only as long as that movie stays
  // in place. They are cleared first so that a repeated call does not collect the audio tracks
  // twice.
  video_ = nullptr;
  timecodeTrack_ = nullptr;
  audioTracks_.clear();
  for (const QT::Track& track : movie_->tracks) {
    if (track.handler == FourCC("soun")) {
      if (track.enabled) audioTracks_.push_back(&track);
    } else if (track.handler == FourCC("tmcd")) {
      // The first timecode track counts even when it is disabled, unlike sound and video.
      if (timecodeTrack_ == nullptr) timecodeTrack_ = &track;
    } else if (track.handler == FourCC("vide")) {
      // Only a movie with exactly one video track, and that one enabled, stays native: a second
      // video track sends the picture to the server even if it is disabled.
      if (video_ == nullptr && track.enabled)
        video_ = &track;
      else
        *videoNeedsServer = true;
    } else if (track.enabled && track.displayWidth != 0 && track.displayHeight != 0) {
      *videoNeedsServer = true;  // a visible text or picture track is drawn by the server
    }
  }
  // A movie holding nothing but timecode or text ends here, whatever the server flag says by now.
  if (audioTracks_.empty() && video_ == nullptr) return kNoUsableTrack;

  std::int32_t result = kImporterDone;
  // Video belongs to stream 0; a call for a later stream concerns audio alone and leaves the video
  // fields of the record unwritten.
  if (streamIndex == 0 && video_ != nullptr && !*videoNeedsServer) {
    result = DescribeVideo(info, videoNeedsServer);
    if (result != kImporterDone) return result;
  }
  if (!audioTracks_.empty() && !*audioNeedsServer)
    result = DescribeAudio(info, streamIndex, audioNeedsServer);
  return result;
}

// Decides whether the picture can be read directly and, if so, works out timing, size and aspect
// before writing the record. When the server is needed it returns kImporterDone with the flag
// raised and nothing written to info, though members may already have changed.
std::int32_t QTNativeReader::DescribeVideo(unsigned char* info, bool* needsServer) {
  const QT::Track& t = *video_;
  const bool native = !t.samples.empty() && t.descriptionCount <= 1 && t.mediaInFile &&
                      (IsUncompressed(t.codec) || CDVFrame::IsDVCodec(t.codec) ||
                       (t.codec == FourCC("raw ") && (t.depth == 24 || t.depth == 32)));
  // The frame rate needs a time scale and a sample of some duration.
  const bool timed = t.timeScale != 0 && std::any_of(t.samples.begin(), t.samples.end(),
                                                     [](const QT::Sample& s) { return s.duration != 0; });
  // A single sample without any duration still passes, as a still; several samples without a
  // duration have no rate to offer.
  if (!native || (!timed && t.samples.size() > 1)) {
    *needsServer = true;
    return kImporterDone;
  }

  // The start time of each sample in the track's own units: durations 100, 100, 200 give 0, 100,
  // 200. The list never decreases, which the binary search in SampleOf needs.
  sampleTimes_.clear();
  sampleTimes_.reserve(t.samples.size());
  std::uint64_t time = 0;
  for (const QT::Sample& s : t.samples) {
    sampleTimes_.push_back(time);
    time += s.duration;
  }

  // The rate: the fastest of the first dozen sample durations that is
  // within a tenth of its neighbour; zero durations say nothing.
  if (t.samples.size() < 2) {
    // A time scale of 0 makes FrameForTicks answer frame 0 for any time, while a frame duration of
    // 1 keeps the divisions by it defined.
    still_ = true;
    timeScale_ = 0;
    frameDuration_ = 1;
  } else {
    still_ = false;
    timeScale_ = t.timeScale;
    std::uint32_t chosen = 0;
    double best = 0, previous = 0;
    int visited = 0;
    // The count starts at the second sample, and only samples with a duration use up one of the
    // twelve visits.
    for (std::size_t i = 1; i < t.samples.size() && visited < 12; ++i) {
      const std::uint32_t d = t.samples[i].duration;
      if (d == 0) continue;
      ++visited;
      const double r = static_cast<double>(timeScale_) / d;
      // With a time scale of 30000, durations 1100 and 1001 give 27.27 and 29.97; the step is 9
      // percent of the new rate, so 1001 is chosen. A following 500 gives 60, a step of 50
      // percent, and is passed over.
      if (chosen == 0) {
        chosen = d;
        best = r;
      } else if (r > best && (r - previous) / r < 0.1) {
        chosen = d;
        best = r;
      }
      // The neighbour moves on even after a rejected rate, so a second duration of 500 in a row
      // differs by nothing from the first and is accepted.
      previous = r;
    }
    // Reached with zero only if no later sample has a duration; the timed test above then ensures
    // that the first one has.
    if (chosen == 0) chosen = t.samples[0].duration;
    frameDuration_ = chosen;
  }
  const auto fd = static_cast<std::int64_t>(frameDuration_);
  // The track's stated duration comes first; the sum of the samples stands in when it is zero.
  const auto media = static_cast<std::int64_t>(t.duration != 0 ? t.duration : time);
  // Rounds to the nearest whole frame: with 1001 units a frame, 30000 units become (30000 + 500) /
  // 1001 = 30 frames, or 30030 units.
  duration_ = fd * ((media + fd / 2) / fd);
  if (duration_ > INT32_MAX) return kSampleTableNotRead;  // does not fit the record's length

  // The order matters from here on: ReadDVInformation reads frame 0, which needs the codec and
  // size, and ComputePixelAspect uses the DV record that this leaves and may change width_, which
  // the size check below then compares.
  width_ = t.width;
  height_ = t.height;
  depth_ = t.depth;
  codec_ = t.codec;
  pixelFormat_ = PixelFormatForCodec(codec_, height_);
  const bool dvCodec = CDVFrame::IsDVCodec(codec_);
  if (dvCodec) ReadDVInformation();
  ComputePixelAspect();

  // A track shown at another size than it is coded is scaled by the server.
  const std::uint32_t shownWidth = t.displayWidth >> 16, shownHeight = t.displayHeight >> 16;
  // The display size is 16.16 fixed point, so the shift keeps the whole pixels. Zero in both says
  // nothing about scaling and skips the check.
  if (shownWidth != 0 || shownHeight != 0) {
    // The width in square pixels: a coded width of 1440 at 1440:1080 comes to 1920. DV tracks may
    // be shown at this width as well as at the coded one; other codecs must match the coded width,
    // and the height must match for all.
    const auto square = static_cast<std::uint32_t>(
        std::lround(static_cast<double>(width_) * aspectNum_ / (aspectDen_ != 0 ? aspectDen_ : 1)));
    const bool widthFits =
        shownWidth == static_cast<std::uint32_t>(width_) || (dvCodec && shownWidth == square);
    if (shownHeight != static_cast<std::uint32_t>(height_) || !widthFits) {
      *needsServer = true;
      return kImporterDone;
    }
  }
  // Reached only for a picture that is read natively, so a movie handed to the server leaves
  // timecode_ as it was.
  if (timecodeTrack_ != nullptr) ReadTimecodeTrack();

  PutAt<std::uint8_t>(info, kCvFileInfo_HasVideo, 1);
  PutAt<std::int32_t>(info, kCvFileInfo_PixelAspectNum, aspectNum_);
  PutAt<std::int32_t>(info, kCvFileInfo_PixelAspectDen, aspectDen_);
  // An aspect the movie names (its DV frames or its pixel-aspect atom) is
  // kept by the host; without one the host guesses from the size.
  if (aspectGiven_) info[kCvFileInfo_VideoFlags] |= 1;
  PutAt<std::int32_t>(info, kCvFileInfo_CanAsync, 1);
  PutAt<std::int32_t>(info, kCvFileInfo_DirectSourceVideo, 1);
  PutAt<std::int32_t>(info, kCvFileInfo_Width, width_);
  PutAt<std::int32_t>(info, kCvFileInfo_Height, height_);
  PutAt<std::int16_t>(info, kCvFileInfo_Depth, static_cast<std::int16_t>(depth_));
  PutAt<std::uint8_t>(info, kCvFileInfo_AlphaType, depth_ == 32 ? 1 : 5);
  PutAt<std::uint8_t>(info, kCvFileInfo_IsStill, still_ ? 1 : 0);
  if (!still_) PutAt<std::uint8_t>(info, kCvFileInfo_HasDataRate, 1);
  PutAt<std::uint32_t>(info, kCvFileInfo_Subtype, codec_);
  // The host reads this word as a start offset in frames: our movies start
  // at their first frame.
  PutAt<std::int32_t>(info, kCvFileInfo_StartFrames, 0);
  // A still is written with rate 0 and one unit a frame, as set above.
  PutAt<std::int32_t>(info, kCvFileInfo_TimeBaseRate, static_cast<std::int32_t>(timeScale_));
  PutAt<std::int32_t>(info, kCvFileInfo_TimeBaseSample, static_cast<std::int32_t>(frameDuration_));
  PutAt<std::int32_t>(info, kCvFileInfo_Length, static_cast<std::int32_t>(duration_));
  // The cadence is asked for only when pulldown was found, and that needs dv_, so the pointer is
  // tested before either use.
  const bool pulldown = dv_ && dv_->has24p != 0;
  PutAt<std::int32_t>(info, kCvFileInfo_HasPulldown, pulldown ? 1 : 0);
  PutAt<std::int32_t>(info, kCvFileInfo_PulldownCadence,
                      pulldown ? CDVFrame::PulldownKind(dv_->advancedPulldown != 0, dv_->pulldownType) : 0);
  // The field order follows from codec and rate for DV alone; for other codecs this field of the
  // record is not written.
  if (dvCodec)
    PutAt<std::uint8_t>(
        info, kCvFileInfo_FieldType,
        static_cast<std::uint8_t>(CDVFrame::FieldOrderForDV(codec_, static_cast<std::int32_t>(timeScale_),
                                                            static_cast<std::int32_t>(frameDuration_))));
  return kImporterDone;
}

// Takes the aspect from the DV frame when one was parsed, otherwise from the track's own aspect
// terms. It may also overwrite width_, so it has to run before anything that uses the final width.
void QTNativeReader::ComputePixelAspect() {
  // The track's terms are unsigned; capping them keeps a huge one from turning negative in the
  // signed conversion.
  std::int32_t num = static_cast<std::int32_t>(std::min<std::uint32_t>(video_->aspectH, INT32_MAX));
  std::int32_t den = static_cast<std::int32_t>(std::min<std::uint32_t>(video_->aspectV, INT32_MAX));
  const bool dvCodec = CDVFrame::IsDVCodec(codec_);
  if (dv_) {
    yulmediatypes::PixelAspectRatio r{1, 1};
    if (codec_ == FourCC("dvh5")) {
      // For the three HD DV families the coded width replaces the one the track states, and the
      // aspect brings it to the full picture: 1440 x 4/3 and 1280 x 3/2 give 1920, and 960 x 4/3
      // gives 1280.
      width_ = 1440;
      r = {1440, 1080};
    } else if (codec_ == FourCC("dvh6")) {
      width_ = 1280;
      r = {1920, 1280};
    } else if (codec_ == FourCC("dvhp") || codec_ == FourCC("dvhq")) {
      width_ = 960;
      r = {1440, 1080};
    } else if (dv_->isNTSC) {
      r = dv_->is16x9 ? yulmediatypes::kPixelAspectRatio_DVNTSCWide : yulmediatypes::kPixelAspectRatio_DVNTSC;
    } else if (height_ == 576) {
      // A frame that is neither NTSC nor 576 lines high keeps the 1:1 set at the start.
      r = dv_->is16x9 ? yulmediatypes::kPixelAspectRatio_DVPALWide : yulmediatypes::kPixelAspectRatio_DVPAL;
    }
    aspectNum_ = r.numerator;
    aspectDen_ = r.denominator;
    aspectGiven_ = true;
    return;
  }
  // Must be recorded before normalising, which turns missing terms into 1:1 and would hide that
  // the movie named none.
  aspectGiven_ = num > 0 && den > 0;
  // A DV track whose first frame could not be read. Equal terms, including two zeros, are left as
  // square; any other ratio is replaced for these codecs by the one that belongs to their coded
  // width.
  if (dvCodec && num != den) {
    if (codec_ == FourCC("dvh5"))
      num = 1920, den = 1440;
    else if (codec_ == FourCC("dvh6"))
      num = 1920, den = 1280;
    else if (codec_ == FourCC("dvhp") || codec_ == FourCC("dvhq"))
      num = 1280, den = 960;
  }
  NormalisePixelAspect(&num, &den);
  aspectNum_ = num;
  aspectDen_ = den;
}

// The least a stored picture can occupy. SampleOf holds samples against it, so the row copies and
// the conversion that follow do not run past the bytes that were read.
std::size_t QTNativeReader::PictureBytes() const {
  const auto w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  // v210 packs 48 pixels into 128 bytes and fills up the last group: 720 pixels take 15 groups, or
  // 1920 bytes a row.
  if (codec_ == FourCC("v210")) return (w + 47) / 48 * 128 * h;
  if (IsUncompressed(codec_)) return w * h * 2;
  // Counted without row padding; ReadFrame works out the true row length from the sample's size.
  if (codec_ == FourCC("raw ")) return (depth_ == 32 ? 4 : 3) * w * h;
  return 120000;  // the smallest DV frame
}

// Finds the stored sample shown at a frame number. The pointer handed out leads into the movie's
// sample list and is set only on success.
std::int32_t QTNativeReader::SampleOf(std::int64_t frameNumber, const QT::Sample** out) const {
  if (video_ == nullptr || sampleTimes_.empty() || frameNumber < 0) return kImporterNoInstance;
  const std::uint64_t key = static_cast<std::uint64_t>(frameNumber) * frameDuration_;
  // Finds the first sample starting at or after the frame's time; without an exact hit, the one
  // before it is still showing. With starts 0, 100, 300 and 100 units a frame, frame 2 looks for
  // 200, lands on 300 and steps back to the sample at 100.
  auto it = std::lower_bound(sampleTimes_.begin(), sampleTimes_.end(), key);
  if (it == sampleTimes_.end()) {
    // Past the last start the last sample goes on showing, but only up to the frame count. When
    // rounding left a count of zero, this limit is not applied.
    if (frameNumber >= FrameCount() && FrameCount() > 0) return kImporterNoInstance;
    it = sampleTimes_.end() - 1;
  } else if (*it != key && it != sampleTimes_.begin()) {
    --it;
  }
  const QT::Sample& sample = video_->samples[static_cast<std::size_t>(it - sampleTimes_.begin())];
  // Checked before any allocation or read, for GetFrame and RequestFrame alike.
  if (sample.size > kMaxSampleBytes || sample.size < PictureBytes()) return kFrameNotConvertible;
  *out = &sample;
  return kImporterDone;
}

// Reads one picture in the layout it is delivered in. DV and the packed formats pass unchanged;
// 'raw ' becomes tightly packed BGRA. The output is touched only after the file read has
// succeeded.
std::int32_t QTNativeReader::ReadFrame(std::int64_t frameNumber, std::vector<std::uint8_t>* bytes) {
  const QT::Sample* found = nullptr;
  if (const std::int32_t result = SampleOf(frameNumber, &found); result != kImporterDone) return result;
  const QT::Sample& sample = *found;
  std::vector<std::uint8_t> stored(sample.size);
  if (!ReadAt(sample.offset, stored.data(), stored.size())) return kReadFailed;
  if (codec_ != FourCC("raw ")) {
    *bytes = std::move(stored);
    return kImporterDone;
  }
  // 'raw ' rows run top to bottom as RGB or ARGB; the host takes BGRA.
  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  const std::size_t in = depth_ == 32 ? 4 : 3;
  // Stored rows may carry padding: 3 pixels of 24 bits in 2 rows stored as 24 bytes give a stride
  // of 12 for 9 bytes of pixels. SampleOf has already made sure that the stride covers a full row.
  const std::size_t stride = sample.size / h;
  bytes->assign(w * h * 4, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* p = stored.data() + y * stride + x * in;
      std::uint8_t* q = bytes->data() + (y * w + x) * 4;
      // ARGB is reversed byte for byte into BGRA; RGB has no alpha and gets 255, fully opaque.
      if (in == 4) {
        q[0] = p[3], q[1] = p[2], q[2] = p[1], q[3] = p[0];
      } else {
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
      }
    }
  return kImporterDone;
}

// Reads a picture and copies it into a new host picture within the call. On success the caller
// receives the handle; on failure *outCPix stays null.
std::int32_t QTNativeReader::GetFrame(std::int64_t frameNumber, CvCPixHandle* outCPix) {
  if (outCPix == nullptr) return kImporterUnsupported;
  *outCPix = nullptr;
  HostSuite<CvCPixCreator2Suite> creator(stdParms_, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  HostSuite<CvCPixSuite> pix(stdParms_, kCvCPixSuite, kCvCPixSuiteVersion);
  HostSuite<CvCPix2Suite> pix2(stdParms_, kCvCPix2Suite, kCvCPix2SuiteVersion);
  // Tested before the file is touched, so a host without these suites costs no read.
  if (creator.Get() == nullptr || pix.Get() == nullptr || pix2.Get() == nullptr) return kSuitesMissing;

  std::vector<std::uint8_t> bytes;
  if (const std::int32_t result = ReadFrame(frameNumber, &bytes); result != kImporterDone) return result;

  // From the moment this is set, a failure has to dispose of it before returning, or the host
  // picture is leaked.
  CvCPixHandle made = nullptr;
  if (creator->CreatePicture(&made, 2, pixelFormat_, width_, height_, 0, 0, aspectNum_ != 0 ? aspectNum_ : 1,
                             aspectDen_ != 0 ? aspectDen_ : 1) != 0 ||
      made == nullptr)
    return kCannotCreateFrame;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  std::uint32_t size = 0;
  if (pix->GetPixels(made, 2, &pixels) != 0 || pix->GetRowBytes(made, &rowBytes) != 0 ||
      pix2->GetSize(made, &size) != 0 || pixels == nullptr) {
    pix->Dispose(made);
    return kCannotCreateFrame;
  }
  if (CDVFrame::IsDVCodec(codec_)) {
    // A DV frame goes whole, and only into a buffer of its own size.
    if (size != bytes.size()) {
      pix->Dispose(made);
      return kFrameNotConvertible;
    }
    std::memcpy(pixels, bytes.data(), bytes.size());
  } else {
    // Rows as read (stored rows may be padded) into the buffer's rows.
    const auto h = static_cast<std::size_t>(height_);
    const std::size_t sourceRow = bytes.size() / h;
    // Copies the shorter of the two rows, so padding on one side is neither read from nor written
    // into the other.
    const std::size_t length = std::min(sourceRow, static_cast<std::size_t>(std::abs(rowBytes)));
    // The buffer's own rows must fit its stated size. A negative row length runs upwards in
    // memory, so its magnitude is used for sizes and its sign only for stepping.
    if (static_cast<std::size_t>(std::abs(rowBytes)) * h > size) {
      pix->Dispose(made);
      return kFrameNotConvertible;
    }
    for (std::size_t y = 0; y < h; ++y)
      std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * rowBytes, bytes.data() + y * sourceRow, length);
  }
  *outCPix = made;
  return kImporterDone;
}

// The caller must hold frameReaderLock_. The reader is built at the first request and shared until
// Quiet takes it away; a null return leaves the reason in *result.
std::shared_ptr<Importer::AsyncFileFrameReader> QTNativeReader::FrameReaderLocked(std::int32_t* result) {
  *result = kImporterDone;
  if (frameReader_) return frameReader_;
  const CvBasicSuite* basic = nullptr;
  if (stdParms_ != nullptr && stdParms_->piSuites != nullptr && stdParms_->piSuites->utilFuncs != nullptr &&
      stdParms_->piSuites->utilFuncs->getSPBasicSuite != nullptr)
    basic = stdParms_->piSuites->utilFuncs->getSPBasicSuite();
  if (basic == nullptr) {
    *result = kSuitesMissing;
    return nullptr;
  }
  // These must exist before the first read is queued, because FrameReady dereferences both without
  // a test. Quiet leaves them in place for deliveries still under way.
  if (!frameCache_) {
    frameCache_ = std::make_unique<HostSuite<CvCPixCacheSuite2>>(stdParms_, kCvCPixCacheSuite, 3);
    framePix_ = std::make_unique<HostSuite<CvCPixSuite>>(stdParms_, kCvCPixSuite, kCvCPixSuiteVersion);
  }
  auto reader = std::make_shared<Importer::AsyncFileFrameReader>();
  // DV frames are small and lie one after another: pages of 1 MiB serve
  // several at one read.
  reader->Init(path16_, basic, importerId_, CDVFrame::IsDVCodec(codec_) ? 1u << 20 : 0u);
  // frameReader_ has not been set yet, so a failed open is tried again at the next request.
  if (const std::int32_t opened = reader->Open(); opened != 0) {
    *result = opened;
    return nullptr;
  }
  // 'raw ' rows are RGB or ARGB; the host takes BGRA.
  reader->SetRGBConversion(codec_ == FourCC("raw ") ? (depth_ == 32 ? 1 : 2) : 0);
  reader->SetFrameReadyCallback(&QTNativeReader::FrameReady, this);
  // Stored last, so that only a fully set up reader is ever shared.
  frameReader_ = reader;
  return reader;
}

// Queues the read of a picture; the result arrives through FrameReady, and the return value speaks
// only for the queueing.
std::int32_t QTNativeReader::RequestFrame(const ImporterSourceVideoRecord* request) {
  if (!HasVideo()) return kImporterUnsupported;
  const std::int64_t frame = FrameForTicks(request->inFrameTime);
  const QT::Sample* sample = nullptr;
  // The sample's size is checked before the reader is involved, and an invalid frame does not
  // start one.
  if (const std::int32_t result = SampleOf(frame, &sample); result != kImporterDone) return result;
  // The reader and the cache number frames in 32 bits.
  if (frame > INT32_MAX) return kImporterNoInstance;
  std::lock_guard<std::mutex> guard(frameReaderLock_);
  std::int32_t result = kImporterDone;
  const std::shared_ptr<Importer::AsyncFileFrameReader> reader = FrameReaderLocked(&result);
  if (!reader) return result;
  return reader->QueueFrameRead(static_cast<std::int64_t>(sample->offset), static_cast<std::int32_t>(frame),
                                sample->size, pixelFormat_, width_, height_, 0, 0,
                                aspectNum_ != 0 ? aspectNum_ : 1, aspectDen_ != 0 ? aspectDen_ : 1);
}

// Receives each finished picture from the background reader and owns it from here. It takes
// neither of the object's locks, so Quiet can wait for deliveries without blocking them.
void QTNativeReader::FrameReady(CvCPixHandle pix, std::int32_t frame, void* context) {
  auto* self = static_cast<QTNativeReader*>(context);
  const HostSuite<CvCPixCacheSuite2>& cache = *self->frameCache_;
  const HostSuite<CvCPixSuite>& pixSuite = *self->framePix_;
  // The background reader writes converted RGB rows last row first, as AVI
  // stores them; a movie's 'raw ' rows run from the top: turn them back.
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (self->codec_ == FourCC("raw ") && pixSuite.Get() != nullptr &&
      pixSuite->GetPixels(pix, 2, &pixels) == 0 && pixSuite->GetRowBytes(pix, &rowBytes) == 0 &&
      pixels != nullptr) {
    const auto length = static_cast<std::size_t>(self->width_) * 4;
    // Rows too short for the full width are left unturned, since swapping them would reach past
    // the row.
    if (static_cast<std::size_t>(std::abs(rowBytes)) >= length) {
      std::vector<char> row(length);
      // Swaps rows from both ends towards the middle: with 5 rows, 0 and 4 change places, then 1
      // and 3, and row 2 stays.
      for (std::int32_t top = 0, bottom = self->height_ - 1; top < bottom; ++top, --bottom) {
        char* a = pixels + static_cast<std::ptrdiff_t>(top) * rowBytes;
        char* b = pixels + static_cast<std::ptrdiff_t>(bottom) * rowBytes;
        std::memcpy(row.data(), a, length);
        std::memcpy(a, b, length);
        std::memcpy(b, row.data(), length);
      }
    }
  }
  // GetCachedFrame looks a picture up under the same importer number, stream 0 and frame number,
  // so the two calls must be changed together.
  if (cache.Get() != nullptr)
    cache->AddFrame(self->importerId_, 0, pix, static_cast<std::uint32_t>(frame), nullptr, 0);
  // The cache keeps its own copy.
  if (pixSuite.Get() != nullptr) pixSuite->Dispose(pix);
}

// Waits on a copy of the pointer and outside the lock: requests and Quiet are not held up
// meanwhile, and the copy keeps the reader alive if Quiet drops it.
std::int32_t QTNativeReader::WaitIdle() {
  std::shared_ptr<Importer::AsyncFileFrameReader> reader;
  {
    std::lock_guard<std::mutex> guard(frameReaderLock_);
    reader = frameReader_;
  }
  return reader ? reader->WaitIdle() : kImporterDone;
}

// Only looks into the cache and never starts a read; a picture has to be requested first.
std::int32_t QTNativeReader::GetCachedFrame(ImporterSourceVideoRecord* record) {
  if (record->outFrame == nullptr || !HasVideo()) return kImporterUnsupported;
  *record->outFrame = nullptr;
  HostSuite<CvCPixCacheSuite2> cache(stdParms_, kCvCPixCacheSuite, 3);
  if (cache.Get() == nullptr) return kSuitesMissing;
  // Frames are cached in the format they are delivered in.
  const CvCPixCacheFormat format{width_, height_, pixelFormat_};
  CvCPixHandle found = nullptr;
  // The same conversion as in RequestFrame, so one time leads to one cache key in both.
  const std::int64_t frame = FrameForTicks(record->inFrameTime);
  if (frame < 0 || frame > INT32_MAX) return kImporterNoInstance;
  // The cache's own answer when it does not hold the frame (negative).
  const std::int32_t answer =
      cache->GetFrame(importerId_, 0, static_cast<std::uint32_t>(frame), 1, &format, &found, nullptr, 0);
  if (answer < 0) return answer;
  // An answer that is not negative can still come without a picture, which counts as not found.
  if (found == nullptr) return kImporterNoInstance;
  *record->outFrame = found;
  return kImporterDone;
}

// Rounds to the nearest frame, so a host time cut to whole ticks just before a frame's start still
// finds that frame: 2.999 gives 3, and 4.6 gives 5. Stills and movies without a time scale answer
// 0.
std::int64_t QTNativeReader::FrameForTicks(std::int64_t ticks) const {
  if (still_ || timeScale_ == 0) return 0;
  const double ticksPerFrame = static_cast<double>(kTicksPerSecond) * frameDuration_ / timeScale_;
  return static_cast<std::int64_t>(static_cast<double>(ticks) / ticksPerFrame + 0.5);
}

// Builds the DV record from frame 0, with the 24p fields taken from the movie's own '24dv' entry
// when it has one. sampleTimes_, codec and size must be set beforehand.
void QTNativeReader::ReadDVInformation() {
  auto record = std::make_shared<ImporterFrame::DVInformationRecord>();
  bool fill24p = true;
  const auto found = movie_->userData.find(FourCC("24dv"));
  // Only an entry of exactly three 32-bit words is accepted; for any other size the 24p fields
  // come from the frame.
  if (found != movie_->userData.end() && found->second.size() == 12) {
    const std::uint8_t* b = found->second.data();
    const auto word = [b](int i) { return GetAt<std::uint32_t>(b, static_cast<std::size_t>(i) * 4); };
    record->has24p = word(0) != 0;
    record->advancedPulldown = word(1) != 0;
    record->pulldownType = static_cast<std::int32_t>(word(2));
    // Keeps the frame's own data from overwriting what the entry has just supplied.
    fill24p = false;
  }
  std::vector<std::uint8_t> frame;
  // On failure dv_ is not assigned, so without an earlier record ComputePixelAspect falls back to
  // the track's terms.
  if (ReadFrame(0, &frame) != kImporterDone) return;
  CDVFrame(frame.data(), frame.size()).FillInformation(record.get(), fill24p);
  dv_ = std::move(record);
}

// Reads the start frame from the first sample of timecodeTrack_. An early return leaves timecode_
// as it was, so a caller that wants to notice a failure must clear it first.
void QTNativeReader::ReadTimecodeTrack() {
  const QT::Track& t = *timecodeTrack_;
  // The sample must hold the four-byte frame number, and a zero frame duration would leave no rate
  // to compute.
  if (t.samples.empty() || t.samples[0].size < 4 || t.samples[0].size > 999 || t.tcFrameDuration == 0) return;
  std::uint8_t start[4];
  if (!ReadAt(t.samples[0].offset, start, sizeof start)) return;
  auto record = std::make_shared<QTTimecodeRecord>();
  // The lowest flag bit marks drop-frame counting.
  record->dropFrame = (t.tcFlags & 1) != 0 ? 1 : 0;
  record->timeScale = t.tcTimeScale;
  record->frameDuration = t.tcFrameDuration;
  record->framesPerSecond = t.tcFrames;
  // The number is stored big-endian: bytes 00 01 51 80 give 86400. The first byte is widened to
  // unsigned so that shifting it by 24 cannot overflow an int.
  record->startFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(start[0]) << 24 | start[1] << 16 |
                                                 start[2] << 8 | start[3]);
  record->reelName.assign(t.reelName.begin(), t.reelName.end());
  timecode_ = std::move(record);
}

// Selects one audio stream and prepares what ReadAudio needs: the track, its PCM format and the
// map from outputs to source channels.
std::int32_t QTNativeReader::DescribeAudio(unsigned char* info, std::int32_t streamIndex, bool* needsServer) {
  // One track that cannot be read sends all audio to the server, because the stream numbers run
  // across all enabled sound tracks.
  for (const QT::Track* t : audioTracks_)
    if (t->chunks.empty() || t->descriptionCount > 1 || !t->mediaInFile || QT::PcmFormat(*t) == 0 ||
        t->channels == 0) {
      *needsServer = true;
      return kImporterDone;
    }
  std::vector<int> channels;
  for (const QT::Track* t : audioTracks_) channels.push_back(t->channels);
  const movreader_detail::AudioStreamChoice choice = movreader_detail::MapAudioStream(channels, streamIndex);
  if (!choice.found) return kNoSuchAudioStream;
  audio_ = audioTracks_[choice.track];
  audioFormat_ = QT::PcmFormat(*audio_);
  audioChannels_ = audio_->channels;
  // The size of the complete stored frame, even for a split stream: one channel of a 4-channel
  // track with 3-byte samples still steps by 12 bytes.
  bytesPerFrame_ = audioChannels_ * movreader_detail::BytesPerSample(audioFormat_);
  totalFrames_ = audio_->sampleCount;
  channelMap_.clear();
  if (choice.split) {
    // A split stream has a single output, fed from its own channel of the track.
    channelMap_.push_back(choice.channelOffset);
  } else {
    channelMap_ = movreader_detail::ChannelMapForLayout(audio_->channelLabels, audioChannels_);
    // Without a usable layout each output takes the channel of the same number. The length of the
    // map is the number of output buffers that ReadAudio writes.
    if (channelMap_.empty())
      for (int c = 0; c < audioChannels_; ++c) channelMap_.push_back(c);
  }
  PutAt<std::uint8_t>(info, kCvFileInfo_HasAudio, 1);
  PutAt<std::uint64_t>(info, kCvFileInfo_SampleFrames, totalFrames_);
  PutAt<std::int32_t>(info, kCvFileInfo_Channels, choice.split ? 1 : audioChannels_);
  PutAt<float>(info, kCvFileInfo_SampleRate, static_cast<float>(audio_->sampleRate));
  PutAt<std::int32_t>(info, kCvFileInfo_SampleType, movreader_detail::SampleTypeForFormat(audioFormat_));
  PutAt<std::int32_t>(info, kCvFileInfo_AudioFlags, 0);
  // The warning tells the host that a further stream index can be described.
  return choice.moreFollow ? kImporterWarning : kImporterDone;
}

// Fills one float buffer per entry of channelMap_ with frameCount samples. A position at or past
// the end is refused, while a request running over the end is completed with silence. After
// kReadFailed the buffers may be partly filled.
std::int32_t QTNativeReader::ReadAudio(ImporterAudioRecord* request) {
  if (audio_ == nullptr || request->position < 0 || request->frameCount < 0) return kImporterNoInstance;
  if (request->channels == nullptr) return kImporterUnsupported;
  const auto position = static_cast<std::uint64_t>(request->position);
  if (position >= totalFrames_) return kImporterNoInstance;
  const auto wanted = static_cast<std::size_t>(request->frameCount);
  const std::vector<QT::Chunk>& chunks = audio_->chunks;
  // Finds the first chunk starting after the position, so the one before it holds it: with chunks
  // at 0, 1000 and 2000, position 1500 finds 2000 and steps back to 1000.
  auto chunk = std::upper_bound(chunks.begin(), chunks.end(), position,
                                [](std::uint64_t p, const QT::Chunk& c) { return p < c.firstSample; });
  // The position lies before the first chunk, so there is nothing to step back to.
  if (chunk == chunks.begin()) return kImporterNoInstance;
  --chunk;
  std::vector<std::uint8_t> bytes;
  std::size_t done = 0;
  std::uint64_t at = position;
  // Piece by piece along the chunks; what lies past the chunk map is silence.
  // At most a few MiB a read, whatever a chunk claims to hold.
  const std::uint64_t pieceFrames = std::max<std::uint64_t>(1, kMaxAudioPieceBytes / bytesPerFrame_);
  while (chunk != chunks.end() && done < wanted) {
    if (at < chunk->firstSample) break;  // a hole in the map
    const std::uint64_t inChunk = at - chunk->firstSample;
    // The chunk is used up, or is empty, so move on without reading. The next round also checks
    // for a gap before the new chunk.
    if (inChunk >= chunk->count) {
      ++chunk;
      continue;
    }
    // The smallest of what the chunk still holds, what is still wanted and the size limit. Asking
    // for 1000 frames at 1500 with chunks of 1000 takes 500 from one chunk and 500 from the next.
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>({chunk->count - inChunk, wanted - done, pieceFrames}));
    bytes.resize(frames * static_cast<std::size_t>(bytesPerFrame_));
    if (!ReadAt(chunk->offset + inChunk * static_cast<std::uint64_t>(bytesPerFrame_), bytes.data(),
                bytes.size()))
      return kReadFailed;
    movreader_detail::ConvertSamples(audioFormat_, bytes.data(), frames, bytesPerFrame_, audioChannels_,
                                     channelMap_, request->channels, done);
    done += frames;
    at += frames;
  }
  // Whatever the loop left unfilled becomes silence; after a complete read the range is empty.
  for (std::size_t o = 0; o < channelMap_.size(); ++o)
    std::fill(request->channels[o] + done, request->channels[o] + wanted, 0.0f);
  return kImporterDone;
}

// Needs both date and time in the DV record; with only one of them the call is unsupported and the
// host's record is left untouched.
std::int32_t QTNativeReader::GetRecordDateTime(ImporterRecordDateRecord* record) const {
  if (!dv_ || dv_->recordTimePresent == 0 || dv_->recordDatePresent == 0) return kImporterUnsupported;
  std::memset(record, 0, sizeof *record);
  record->day = dv_->recordDay;
  record->month = dv_->recordMonth;
  record->year = dv_->recordYear;
  record->hours = dv_->recordHours;
  record->minutes = dv_->recordMinutes;
  const double seconds = dv_->recordSeconds;
  // The field receives the bytes of a double, copied so that its alignment does not matter.
  std::memcpy(record->seconds, &seconds, sizeof seconds);
  return kImporterDone;
}

// Writes a readable report on all video, sound and timecode tracks, enabled or not. It works from
// the movie itself and not from the tracks GetInfo chose. It borrows timecodeTrack_ and timecode_
// for a while, so it must not run alongside calls that use them.
std::int32_t QTNativeReader::GetAnalysisText(ImporterAnalysisRecord* record) {
  using movreader_detail::AppendLine;
  using movreader_detail::FormatText;
  using movreader_detail::LocalizedText;
  using movreader_detail::TextArg;
  if (!movie_) throw KWB::NullInterfaceException();
  const auto flags = static_cast<std::uint32_t>(record->timeDisplay);
  std::vector<const QT::Track*> videos, sounds, timecodes;
  for (const QT::Track& t : movie_->tracks) {
    if (t.handler == FourCC("vide")) videos.push_back(&t);
    if (t.handler == FourCC("soun")) sounds.push_back(&t);
    if (t.handler == FourCC("tmcd")) timecodes.push_back(&t);
  }
  // Times are formatted with the first video track's scale and its first duration that is not
  // zero; without video the defaults stay.
  movreader_detail::TimeBase time;
  if (!videos.empty()) {
    time.scale = static_cast<std::int32_t>(videos[0]->timeScale);
    for (const QT::Sample& s : videos[0]->samples)
      if (s.duration != 0) {
        time.frameDuration = static_cast<std::int32_t>(s.duration);
        break;
      }
  }
  const auto format = [&](const char* key, const std::vector<TextArg>& args) {
    return FormatText(key, args, flags, time);
  };
  std::string text;
  AppendLine(&text,
             format("$$$/Corebay/Importers/qtreader/fsMovie=QuickTime Details:\\nMovie contains ^0 video "
                    "track(s), ^1 audio track(s) and ^2 timecode track(s).\\n",
                    {static_cast<std::int64_t>(videos.size()), static_cast<std::int64_t>(sounds.size()),
                     static_cast<std::int64_t>(timecodes.size())}));
  text += "\r\n";
  if (!videos.empty()) {
    AppendLine(&text, LocalizedText("$$$/Corebay/Importers/qtreader/hsVideo=Video:\\n"));
    std::vector<std::uint32_t> durations;
    for (const QT::Sample& s : videos[0]->samples) durations.push_back(s.duration);
    std::uint64_t frames = 0;
    AppendLine(&text, movreader_detail::FrameDurationText(durations, movie_->timeScale, videos[0]->timeScale,
                                                          &frames));
    text += "\r\n";
    for (std::size_t v = 0; v < videos.size(); ++v) {
      const QT::Track& t = *videos[v];
      std::uint64_t duration = t.duration;
      // The movie's duration may shorten the track's only when both count in the same units;
      // otherwise the two numbers cannot be compared.
      if (t.timeScale == movie_->timeScale && movie_->duration < duration) duration = movie_->duration;
      // Keeps the division for the average rate defined.
      if (duration == 0) duration = 1;
      const double scale = t.timeScale != 0 ? t.timeScale : 1;
      // Units per second times frames, divided by units: 30000 x 300 / 300300 is about 29.97. The
      // added 0.005 is half a step of the second decimal.
      const std::string rate = KWB::MakeStdString(
          yulcore::utility::NumberToString(scale * static_cast<double>(frames) / duration + 0.005, 2));
      AppendLine(&text, format("$$$/Corebay/Importers/qtreader/fsVidHeader=Video track ^0:\\nDuration is "
                               "%1\\nAverage frame rate is /2 fps\\n\\nVideo track ^0 contains ^3 type(s) of "
                               "video data:\\n",
                               {static_cast<std::int64_t>(v + 1), static_cast<std::int64_t>(duration), rate,
                                static_cast<std::int64_t>(t.descriptionCount)}));
      // Only the first description is read; the parser gives no qualities.
      const std::string codec = CodeText(t.codec);
      AppendLine(&text,
                 format("$$$/Corebay/Importers/qtreader/fsVidItem=Video data block #^0:\\nFrame Size = ^1 x "
                        "^2\\nCompressor = /3\\nQuality = &4 (/5)",
                        {1, t.width, t.height, codec, "$$$/Corebay/Importers/qtreader/frLow=Low", ""}));
      AppendLine(&text, format("$$$/Corebay/Importers/qtreader/fsTemporal=Temporal = &0 (/1)",
                               {"$$$/Corebay/Importers/qtreader/frLow=Low", ""}));
      text += "\r\n";
    }
  }
  if (!sounds.empty()) {
    if (!videos.empty()) text += "\r\n";
    AppendLine(&text, LocalizedText("$$$/Corebay/Importers/qtreader/hsAudio=Audio:\\n"));
    for (std::size_t a = 0; a < sounds.size(); ++a) {
      const QT::Track& t = *sounds[a];
      AppendLine(&text,
                 format("$$$/Corebay/Importers/qtreader/fsAudHeader=Audio track ^0 contains ^1 type(s) of "
                        "audio data:\\n",
                        {static_cast<std::int64_t>(a + 1), static_cast<std::int64_t>(t.descriptionCount)}));
      // Without the QuickTime server to name the format, its four characters.
      const std::string codec = CodeText(t.codec);
      char rate[16];
      // A 32-bit number has at most ten digits, so the buffer holds it; any fraction of the rate
      // is dropped.
      std::snprintf(rate, sizeof rate, "%u", static_cast<unsigned>(t.sampleRate));
      AppendLine(&text,
                 format("$$$/Corebay/Importers/qtreader/fsAudItem=Audio data block #^0:\\nFormat = ^1 bit - "
                        "&2\\nRate = /3 Hz\\nCompressor = /4\\n",
                        {1, t.bitsPerSample,
                         t.channels > 1 ? "$$$/Corebay/Importers/qtreader/frStereo=Stereo"
                                        : "$$$/Corebay/Importers/qtreader/frMono=Mono",
                         std::string(rate), codec}));
      text += "\r\n";
    }
  }
  if (!timecodes.empty()) {
    if (!videos.empty() && sounds.empty()) text += "\r\n";
    AppendLine(&text, LocalizedText("$$$/Corebay/Importers/qtreader/hsTimecode=Timecode:\\n"));
    // ReadTimecodeTrack works on the members, so each track is put in place of the chosen one in
    // turn and the choice is restored after the loop.
    const QT::Track* keep = timecodeTrack_;
    for (std::size_t n = 0; n < timecodes.size(); ++n) {
      timecodeTrack_ = timecodes[n];
      const std::shared_ptr<QTTimecodeRecord> before = timecode_;
      // Cleared so that a failed read shows as null; the exchange below puts the earlier record
      // back whatever happened.
      timecode_.reset();
      ReadTimecodeTrack();
      const std::shared_ptr<QTTimecodeRecord> read = std::exchange(timecode_, before);
      // A track that cannot be read is left out and the next one tried, while a record without a
      // usable rate or start ends the list. Even then the restoring line below is reached.
      if (!read) continue;
      if (read->timeScale == 0 || read->frameDuration == 0 || read->startFrame < 0) break;
      const std::string tc = StartTimecodeText(*read);
      AppendLine(&text,
                 format("$$$/Corebay/Importers/qtreader/fsTCHeader=Timecode track ^0 contains ^1 type(s) of "
                        "data:\\n",
                        {static_cast<std::int64_t>(n + 1), 1}));
      AppendLine(&text,
                 format("$$$/Corebay/Importers/qtreader/fsTCItem=Timecode data block #^0:\\nStart Time = "
                        "/1\\nReel name = /2\\n",
                        {1, tc, read->reelName}));
      text += "\r\n";
    }
    timecodeTrack_ = keep;
  }
  if (record->text != nullptr && record->textSize > 0)
    PutText(reinterpret_cast<unsigned char*>(record->text), static_cast<std::size_t>(record->textSize), text);
  return kImporterDone;
}

// Lists duration and size of each sample of the first enabled video track, eight bytes an entry.
// rateBytes comes back as the size of the full list even if less room was given, so a call without
// a buffer tells how much to provide.
std::int32_t QTNativeReader::GetDataRate(ImporterAnalysisRecord* record) const {
  if (!movie_) throw KWB::NullInterfaceException();
  const QT::Track* video = nullptr;
  for (const QT::Track& t : movie_->tracks)
    if (t.handler == FourCC("vide") && t.enabled) {
      video = &t;
      break;
    }
  if (video == nullptr || video->samples.empty()) return 1;
  // Whole entries only: 100 bytes have room for 12.
  const std::size_t room =
      record->rates != nullptr && record->rateBytes > 0 ? static_cast<std::size_t>(record->rateBytes) / 8 : 0;
  auto* out = static_cast<std::uint8_t*>(record->rates);
  std::uint64_t count = 0;
  std::uint32_t durations = 0;
  for (const QT::Sample& s : video->samples) {
    // Samples beyond the room are still counted. A duration of 1001 is stored as 0x800003E9, with
    // the top bit as the key-frame mark.
    if (count < room) {
      // Without a sync-sample table every sample of a movie is a key frame.
      PutAt<std::uint32_t>(out, count * 8, s.duration | 0x80000000u);
      PutAt<std::uint32_t>(out, count * 8 + 4, s.size);
    }
    ++count;
    durations |= s.duration;
  }
  // When only the size is asked for, a track without any duration is reported as having no data.
  if (record->rates == nullptr && durations == 0) count = 0;
  record->rateBytes = static_cast<std::int32_t>(std::min<std::uint64_t>(count * 8, INT32_MAX));
  return count > 0 ? kImporterDone : 1;
}

// Hands out one user-data block by its code. With no buffer or a size of 0 it only reports the
// size needed; a buffer that is too small is refused without a partial copy.
std::int32_t QTNativeReader::GetMetaData(ImporterMetaDataRecord* record) const {
  if (!movie_) return kNoMetaData;
  const auto found = movie_->userData.find(record->blockID);
  if (found == movie_->userData.end()) return kNoMetaData;
  const std::vector<std::uint8_t>& block = found->second;
  // Keeps the conversion to 32 bits below from cutting the size.
  if (block.size() > INT32_MAX) return kNoMetaData;
  const auto size = static_cast<std::uint32_t>(block.size());
  if (record->buffer == nullptr || record->size == 0) {
    record->size = size;
    return kImporterDone;
  }
  if (record->size < size) return kNoMetaData;
  auto* out = static_cast<std::uint8_t*>(record->buffer);
  std::copy(block.begin(), block.end(), out);
  record->size = size;
  // The movie holds these words big-endian; the host reads them in its own
  // order. Only words that lie wholly inside the block are turned.
  std::vector<int> widths;
  // Only these three codes have their words turned; other blocks are handed out byte for byte. The
  // turning is done in the host's copy, so the movie's block stays as stored and repeated calls
  // agree.
  if (record->blockID == FourCC("Fiel") || record->blockID == FourCC("ALFA"))
    widths = {2, 4};
  else if (record->blockID == FourCC("FIEL"))
    widths = {4, 2, 4, 4, 4};
  std::size_t at = 0;
  for (int width : widths) {
    // A 5-byte 'Fiel' block has its first two bytes swapped and the remaining three left alone, as
    // they cannot hold the 4-byte word.
    if (at + static_cast<std::size_t>(width) > block.size()) break;
    std::reverse(out + at, out + at + width);
    at += static_cast<std::size_t>(width);
  }
  return kImporterDone;
}

// Collects timecode and reel name from two sources, the timecode track and the movie's user data.
// The result tells only whether a track timecode was found; user-data texts are written even when
// it is kNoTimecode.
std::int32_t QTNativeReader::GetTimeInfo(ImporterTimeInfoRecord* record) const {
  unsigned char* b = record->bytes;
  std::int32_t result = kNoTimecode;
  std::string trackText, trackReel;
  std::int32_t trackScale = 0, trackSample = 0;
  if (timecode_) {
    // A record without a rate or with a negative start ends the call before any field is written.
    if (timecode_->frameDuration == 0 || timecode_->startFrame < 0) return kNoTimecode;
    trackText = StartTimecodeText(*timecode_);
    trackReel = timecode_->reelName;
    trackScale = static_cast<std::int32_t>(timecode_->timeScale);
    trackSample = static_cast<std::int32_t>(timecode_->frameDuration);
    PutText(b + kCvTimeInfo_AltTimecode, 18, trackText);
    PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeScale, trackScale);
    PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeSampleSize, trackSample);
    PutText(b + kCvTimeInfo_AltReelName, 40, trackReel);
    result = kImporterDone;
  }
  if (movie_) {
    // The literal is split because C is a hexadecimal digit: written in one piece, the escape
    // would swallow it.
    PutText(b + kCvTimeInfo_LogComment, 256,
            UserText(*movie_,
                     "\xA9"
                     "COM"));
    const std::string reel = UserText(*movie_,
                                      "\xA9"
                                      "REL");
    const std::string tc = UserText(*movie_,
                                    "\xA9"
                                    "TIM");
    // The reel name in the user data wins over the track's.
    PutText(b + kCvTimeInfo_ReelName, 40, reel.empty() ? trackReel : reel);
    // Text, scale and sample size are taken together from one source, so the numbers belong to the
    // text beside them. The track serves only when the user data has no timecode.
    if (tc.empty() && !trackText.empty()) {
      PutText(b + kCvTimeInfo_Timecode, 18, trackText);
      PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeScale, trackScale);
      PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeSampleSize, trackSample);
    } else {
      PutText(b + kCvTimeInfo_Timecode, 18, tc);
      // A missing or unreadable number is written as 0.
      PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeScale,
                          DecimalOrZero(UserText(*movie_,
                                                 "\xA9"
                                                 "TSC")));
      PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeSampleSize,
                          DecimalOrZero(UserText(*movie_,
                                                 "\xA9"
                                                 "TSZ")));
    }
  }
  return result;
}
