#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/File.h"
#include "mediafiles/writers/QTAtomBuffer.h"
#include "mediafiles/writers/QTAudioStream.h"
#include "mediafiles/writers/QTStream.h"
#include "mediafiles/writers/StagedOutput.h"
#include "winmm/WaveOut.h"

namespace qd::mediaio {

// Builds a QuickTime movie on an unbuffered file: the media data first, in
// whole 512-byte units (one video track, up to eight sound tracks whose chunks
// are interleaved with the pictures), then the movie resource ("moov"),
// appended at close. The concrete writer describes the pictures and sound.
//
// The media data gathers in a staging buffer and goes out in large writes; a
// sample is entered in the tables only once it is on disk, and a write that
// fails keeps the frames that reached the disk whole. Every byte the close
// rewrites (the first unit, the reserved sound slots) has been written
// before. When the disk is too full even for the movie resource, the last
// pictures make room for it, so the file still plays.
//
// The movie resource belongs at the end, after the media. So that a movie
// whose writer is killed still plays, Refresh writes the movie resource so
// far well past the end of the media and makes "mdat" reach up to it; the
// media that follows fills the room before it, and the close writes the
// final one right behind the media and cuts the file there, so the finished
// file is laid out as if there had been no refresh.
class QTFile {
 public:
  static constexpr int kMaxAudioStreams = 8;
  // Media data gathers until about this much is waiting.
  static constexpr std::uint32_t kStageBytes = 8u << 20;
  // Buffers of that size: while one gathers, the others may be on their way
  // to the disk (a disk takes several large writes at once faster than one
  // after the other).
  static constexpr int kStageBuffers = 3;

  // What the sample description of the video track says about the pictures.
  struct VideoFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerPixel = 3;
    std::uint32_t fieldFlags = 12;  // bits 2 and 3: two fields
    std::string codec = "    ";     // four characters
    float aspect = 0;               // display aspect
  };
  struct VideoTiming {
    std::int32_t rateNum = 0;
    std::int32_t rateDen = 1;
    std::int32_t picturesPerFrame = 1;
    std::int32_t horizontalInset = 0;
    std::uint32_t cleanWidth = 0;
    std::uint32_t cleanHeight = 0;
    std::string vendor = "appl";  // four characters
    std::string codecName;        // empty when the codec has none
  };

  QTFile() = default;
  virtual ~QTFile();
  QTFile(const QTFile&) = delete;
  QTFile& operator=(const QTFile&) = delete;

 protected:
  virtual void GetVideoDescription(VideoFormat& format, VideoTiming& timing) = 0;
  virtual void GetAudioFormat(int stream, winmm::WAVEFORMATEX& format) = 0;
  // Appends the image description extensions behind the video sample
  // description; this one writes QuickTime's own ("colr", "fiel", "pasp",
  // "clap").
  virtual void AddVideoExtensions(QTAtomBuffer& out, const VideoFormat& format, const VideoTiming& timing,
                                  std::uint32_t aspectNum, std::uint32_t aspectDen);

  // Starts a movie on `file`: `streams` sound tracks whose first chunks of
  // `audioBytes` (rounded up to 512) are reserved from position 512 on, and
  // pictures of `videoSampleSize` bytes behind them.
  std::int32_t Init(qd::os::File* file, int streams, std::uint32_t audioBytes, std::uint32_t videoSampleSize);
  // The samples added up to EndFrame are one frame: on disk as a whole or
  // not at all. May write what is staged: 0 or the result of a failed write.
  std::int32_t EndFrame();
  // Writes one picture at the end of the file, padded to 512 bytes.
  std::int32_t AddVideoSample(const std::uint8_t* data, std::uint32_t size);
  // Adds 16-bit stereo sound to a track; full chunks go to their slots.
  std::int32_t AddAudio(int stream, const std::uint8_t* data, std::uint32_t bytes);
  // Where a track's next sound may be unpacked in place (behind the waiting
  // bytes) and how many bytes fit there; AddAudio then takes it from there
  // without a copy. Null for a stream that does not exist.
  std::uint8_t* AudioTail(int stream, std::size_t* room);
  // Writes what is left of the sound and everything staged. 0 or the result
  // of a failed write (the file then ends after the last whole frame).
  std::int32_t FinishMedia();
  // Writes the header and the movie resource. The time code track is written
  // only when `timecodeTrack` is set; its one sample is the start time code
  // in frames.
  std::int32_t WriteMovie(bool timecodeTrack, std::int32_t startTimecodeFrames, bool dropFrame);
  // Brings the movie resource on disk up to the pictures on disk so far
  // (see the class comment), with `everything` after writing all that is
  // staged. A movie resource that cannot be written leaves the last one in
  // force and is no reason to end the recording: 0, or the failure of a
  // media write.
  std::int32_t Refresh(bool timecodeTrack, std::int32_t startTimecodeFrames, bool dropFrame, bool everything);
  // The media has grown so far since the last refresh that the next one is
  // due whatever the time.
  bool RefreshDue() const;
  // The frame staged since the last mark carried its own sound (the samples
  // added to each track since then): a movie shows the pictures of a frame
  // only with its sound, and no sound of a frame whose pictures it lacks.
  // Without marks (sound that comes apart from the pictures) every sample
  // on disk is shown.
  void MarkFrameSound();
  // Pictures in the file.
  std::uint64_t PicturesInFile() const { return videoStream.Total(); }
  // Pictures the movie resource names: those in the file whose frames have
  // all their sound on disk.
  std::uint64_t PicturesInMovie() const;
  // The end of the media data, staged bytes included.
  std::uint64_t MediaEnd() const { return staged_.End(); }

  QTStream videoStream;
  QTAudioStream audioStreamList[kMaxAudioStreams];
  int audioStreamCount = 0;
  std::uint32_t movieTime = 0;  // seconds since 1904-01-01 UTC
  std::uint8_t flipHorizontal = 0;
  std::uint8_t flipVertical = 0;
  std::uint8_t use64BitOffsets = 0;
  std::string xmpPacket;

 private:
  struct TrackShape;

  // A staged sample: the track (-1 video), where it lies and its entry;
  // for sound, where it begins in the track's time.
  struct Pending {
    int track;
    std::uint64_t offset;
    std::uint32_t samples;
    std::uint32_t size;
    std::uint64_t first = 0;
  };
  // The last mark whose frames are whole on disk, picture and sound: its
  // index in the marks, or -1 for none (no marks: everything on disk).
  std::int64_t AgreedMark() const;
  // The indexes cut to what the movie shows while it is built.
  struct ShownCut {
    QTIndex::Cut video;
    QTIndex::Cut sound[kMaxAudioStreams];
  };
  ShownCut CutToShown();
  void RestoreShown(const ShownCut& cut);

  std::int32_t WriteAt(std::uint64_t position, const void* data, std::size_t bytes);
  std::int32_t WriteChunk(QTAudioStream& stream, std::uint32_t arrived);
  // Puts `bytes` at file position `at`: into the stage when it lies there,
  // else straight to the file. `entry` is recorded once the bytes are on disk.
  std::int32_t Place(std::uint64_t at, const std::uint8_t* data, std::uint32_t bytes, const Pending& entry);
  // Reserves `bytes` of zeros at the end of the staged data.
  std::int32_t Reserve(std::uint32_t bytes);
  // Sends what is staged to the disk (Send, in the background; Drain, and
  // waits for it); samples on disk enter the tables.
  std::int32_t Send();
  std::int32_t Drain();
  // Bytes at the end of the stage that are sound slots still to be filled.
  std::uint32_t ReservedTail() const;
  std::int32_t Settle(std::int32_t result);
  void Commit(const Pending& entry);
  // Gives up pictures at the end until `bytes` more fit in the room they
  // held; false when there is nothing left to give up.
  bool GiveUpTail(std::uint64_t bytes);
  // The first unit: "wide" and "mdat" reaching up to `mediaEnd`, and the
  // time code sample.
  std::int32_t WriteHeader(std::int32_t startTimecodeFrames, std::uint64_t mediaEnd);
  void BuildMovie(QTAtomBuffer& moov, bool timecodeTrack, bool dropFrame);

  void BuildVideoTrack(QTAtomBuffer& out, std::uint32_t trackId, std::uint32_t timecodeTrackId);
  void BuildSoundTrack(QTAtomBuffer& out, int stream, std::uint32_t trackId);
  void BuildTimecodeTrack(QTAtomBuffer& out, std::uint32_t trackId, bool dropFrame);
  void TrackHeader(QTAtomBuffer& out, const TrackShape& shape);
  void MediaHeader(QTAtomBuffer& out, std::uint32_t timeScale, std::uint32_t duration);
  void DataInformation(QTAtomBuffer& out);
  void ChunkOffsets(QTAtomBuffer& out, const QTIndex& index);
  void SampleToChunk(QTAtomBuffer& out, const QTIndex& index);
  std::uint32_t MovieTimeScale();

  qd::os::File* out_ = nullptr;
  VideoFormat format_;
  VideoTiming timing_;

  // The next picture or reserved slot goes at the end of what is staged.
  StagedOutput<Pending> staged_;
  // Room kept between the media and a refresh's movie resource.
  static constexpr std::uint64_t kRefreshGap = 64u << 20;
  std::uint64_t refreshedEnd_ = 0;    // end of the media at the last refresh
  std::uint64_t provisionalEnd_ = 0;  // end of the last refresh's movie resource
  std::uint32_t frameStart_ = 0;      // staged offset where the current frame began
  std::uint32_t largestFrame_ = 0;
  // Pictures and sound samples of every track staged so far, and at each
  // mark: pictures, then the samples of each track.
  std::uint64_t picturesStaged_ = 0;
  std::uint64_t soundStaged_[kMaxAudioStreams] = {};
  std::vector<std::uint64_t> marks_;
};

}  // namespace qd::mediaio
