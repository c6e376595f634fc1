#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "yulcore/Guid.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace Movlink32Client {

// What the server says of a movie's picture. Times count in the video's
// time scale; a frame duration of 0 is a still picture.
struct VideoInformation {
  std::int32_t duration = 0;
  std::int32_t timeScale = 0;
  std::int32_t frameDuration = 0;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{1, 1};
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int16_t depth = 0;
  std::int32_t movieLength = 0;  // the movie's whole length, in the video's time scale
  std::uint32_t codec = 0;       // four characters, the first in the top byte
  std::uint8_t hasPulldown = 0;
  std::uint8_t advancedPulldown = 0;
  std::int32_t pulldownType = 0;
  std::int32_t recordHours = 0, recordMinutes = 0, recordSeconds = 0;
  std::int32_t recordDate1 = 0, recordDate2 = 0, recordDate3 = 0;  // day, month, year; 0: none
};

// The movie's first sound, as the server delivers it: planar float.
struct AudioInformation {
  std::int32_t stream = 0;  // 1 when there is sound
  std::int32_t channels = 0;
  std::int64_t totalFrames = 0;
  std::int32_t sampleRate = 0;
  std::int32_t sampleType = 0;  // the importer kit's code: 11, 32-bit float
};

// Timecode, reel and comment, UTF-8. Timecode texts count as the host's
// do ("10:00:00:00", "01;02;03;04" for drop frame).
struct TimeInformation {
  bool valid = false;
  std::string timecode;
  std::int32_t scale = 0, sampleSize = 0;
  std::string alternateTimecode;
  std::int32_t alternateScale = 0, alternateSampleSize = 0;
  std::string reelName, alternateReelName, comment;
};

// Kinds of picture the server draws: both are 8-bit BGRA here, rows from
// the top; kind 5 is the one asked as 'Bgra'.
enum FrameKind : std::int32_t { kFrameKindPlain = 4, kFrameKindBgra = 5 };

// One picture the server drew.
struct VideoFrame {
  std::int32_t width = 0, height = 0, rowBytes = 0;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{1, 1};
  std::vector<std::uint8_t> pixels;  // rowBytes × height
};

// Results beside 0.
enum : long {
  kServerNotAMovie = 29,      // nothing the server reads
  kServerNoImporter = 31,     // the file cannot be opened
  kServerNoSuchStream = 3,    // no picture or no sound to give
  kServerFrameNotFound = 5,   // past the end
  kServerDecodeFailed = 22,   // the picture or sound cannot be decoded
  kServerAudioFinished = 36,  // no more sound
};

// Called on the server's thread when a requested picture is drawn: the
// picture (null when it cannot be drawn) and the result.
using FrameCompletion = std::function<void(std::shared_ptr<VideoFrame> frame, long result)>;

// A movie opened by the QuickTime server. Safe from several threads: one
// call at a time is served. Requested pictures are drawn in the order asked,
// on a thread of the server's own.
class IMovlink32Importer {
 public:
  virtual ~IMovlink32Importer() = default;
  // Releases the file; the next call opens it again.
  virtual long Quiet() = 0;
  virtual long Unquiet() = 0;
  virtual long GetVideoInformation(VideoInformation* info) = 0;
  virtual long GetAudioInformation(AudioInformation* info) = 0;
  virtual long GetTimeInformation(TimeInformation* info) = 0;
  // The picture at a media time (the video's time scale), `width` ×
  // `height` (0: its own size).
  virtual long GetFrame(std::int64_t mediaTime, std::int32_t kind, std::int32_t width, std::int32_t height,
                        std::shared_ptr<VideoFrame>* frame) = 0;
  // The next block of sound from the last rewind: all frames of channel 0,
  // then of channel 1 ...; an empty block at the end.
  virtual long ReadNextAudioBlock(std::vector<float>* block) = 0;
  virtual long RewindAudio() = 0;
  // Asks for a picture as GetFrame draws it, delivered to `completion` on
  // the server's thread; `requestId` names the request for a cancel.
  virtual long RequestFrame(std::int64_t mediaTime, std::int32_t kind, std::int32_t width,
                            std::int32_t height, FrameCompletion completion,
                            const yulcore::utility::Guid& requestId) = 0;
  // Withdraws a request not yet drawn: its completion is never called. A
  // picture being drawn still completes.
  virtual long CancelRequest(const yulcore::utility::Guid& requestId) = 0;
};

// Opens a movie (QuickTime, a DV stream or AIFF sound) in the server. The
// switches are the server's own; here decoding is libavcodec's whatever
// they say, and data references to other files are never followed.
long ImportFile(const std::u16string& path, bool legacyCodecsAndGamma, bool resolveDataRefs,
                bool useSourceGammaLevel, std::shared_ptr<IMovlink32Importer>* importer);

}  // namespace Movlink32Client
