#include "mediafiles/writers/DVQTWriter.h"

#include <algorithm>
#include <cstring>

#include "capture/ctrl/Timecode.h"
#include "framework/os/Clock.h"
#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::mediaio {

namespace {

constexpr std::int32_t kBadArgument = static_cast<std::int32_t>(0x80070057u);
constexpr float kWideAspect = 1.7777778f;
constexpr float kNarrowAspect = 1.3333334f;

struct Codec {
  const char* type;
  const char* vendor;
  const char* name;  // empty when the codec has none
};

Codec AppleCodec(std::int32_t format, bool is525) {
  switch (format) {
    case qd::dv::kFormatDvcpro25:
      return is525 ? Codec{"dvc ", "appl", "DV/DVCPRO - NTSC"} : Codec{"dvpp", "appl", "DVCPRO - PAL"};
    case qd::dv::kFormatDv25:
      return is525 ? Codec{"dvc ", "appl", "DV/DVCPRO - NTSC"} : Codec{"dvcp", "appl", "DV - PAL"};
    case qd::dv::kFormatDvcpro50:
      return is525 ? Codec{"dv5n", "appl", "DVCPRO50 - NTSC"} : Codec{"dv5p", "appl", "DVCPRO50 - PAL"};
    case qd::dv::kFormatHd1080:
      return is525 ? Codec{"dvh6", "appl", "DVCPRO HD 1080i60"} : Codec{"dvh5", "appl", "DVCPRO HD 1080i50"};
    case qd::dv::kFormatHd1035:
      return Codec{"dvh6", "appl", ""};
    case qd::dv::kFormatHd720:
      return is525 ? Codec{"dvhp", "appl", "DVCPRO HD (720p60)"}
                   : Codec{"dvhq", "appl", "DVCPRO HD (720p50)"};
    default:
      return Codec{"    ", "appl", ""};
  }
}

Codec AvidCodec(std::int32_t format, bool is525) {
  switch (format) {
    case qd::dv::kFormatDvcpro25:
    case qd::dv::kFormatDv25:
      return Codec{"AVdv", "AVID", "Avid DV 25 Codec"};
    case qd::dv::kFormatDvcpro50:
      return Codec{"AVdv", "AVID", "Avid DVCPRO 50 Codec"};
    case qd::dv::kFormatHd1080:
    case qd::dv::kFormatHd720:
      return Codec{"AVd1", "AVID", "Avid DVCPRO 100 Codec"};
    default:
      // 1035-line DVCPRO HD and unknown formats have no Avid codec.
      return AppleCodec(format, is525);
  }
}

}  // namespace

DVQTWriter::DVQTWriter(const std::u16string& initialFileName, std::uint32_t queued, bool avid, bool flipH,
                       bool flipV, bool pulldown, bool noAudio)
    : DVWriter(initialFileName, queued, pulldown, noAudio), avidFlavour(avid ? 1 : 0) {
  flipHorizontal = flipH ? 1 : 0;
  flipVertical = flipV ? 1 : 0;
}

std::int32_t DVQTWriter::WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queued,
                                     bool onePicture) {
  qd::os::CriticalSectionLock hold(lock);
  if (stopped) return kWriterFailed;
  const std::int32_t pictures = StageVideo(data, bytes, queued, onePicture);
  if (pictures < 0) {
    // A frame that could not start a file or is not DV is refused; a failed
    // write ends the recording.
    if (isOpen == 0 || pictures == kBadArgument) {
      // A frame that cannot start the file was reported as dropped.
      if (!skippedFrame_) ReportMessage(pictures, u"QTEncoder: Failed to write DV sample to disk");
      return pictures;
    }
    return StopAfterFailure(pictures, u"QTEncoder: Failed to write DV sample to disk");
  }
  if (!onePicture && audioOff == 0 && !skippedFrame_) {
    const std::int32_t sound = StageAudio(static_cast<const std::uint8_t*>(data), bytes);
    if (sound < 0) return StopAfterFailure(sound, u"QTEncoder: Failed to write DV audio to disk");
    MarkFrameSound();
  }
  std::int32_t ended = EndFrame();
  if (ended == 0) ended = RefreshWhenDue(pictures);
  if (ended < 0) return StopAfterFailure(ended, u"QTEncoder: Failed to write DV sample to disk");
  if (!skippedFrame_) ReportPosition(queued);
  return pictures;
}

std::int32_t DVQTWriter::RefreshWhenDue(std::int32_t pictures) {
  // Once a second (of pictures, and of time: a source faster than real time
  // brings no more than one a second) the movie resource on disk catches
  // up, so a recording cut short by a crash plays to there; and before the
  // media could run into the last one.
  picturesSinceRefresh_ += static_cast<std::uint32_t>(std::max(pictures, 0));
  const std::int64_t now = qd::os::GetMicroseconds();
  const bool second = picturesSinceRefresh_ >= static_cast<std::uint32_t>(frame.rate + 0.5f) &&
                      now - lastRefresh_ >= kRefreshMicroseconds;
  if (!second && !RefreshDue()) return 0;
  picturesSinceRefresh_ = 0;
  lastRefresh_ = now;
  bool track = false;
  bool dropFrame = false;
  MovieTimecode(&track, &dropFrame);
  // The second's refresh names every picture so far; one that only keeps
  // ahead of the media names those on disk already.
  return Refresh(track, startTimecodeFrames, dropFrame, second);
}

void DVQTWriter::MovieTimecode(bool* track, bool* dropFrame) {
  ResolveDVTimecodes();
  // Whether there is a time code track depends on whether the recording
  // carried a running time code, never on its value: 00:00:00:00 is as good a
  // start as any. A time code that never moved resolves to nothing (start and
  // end both 0).
  *track = TimecodeSeen() && endTimecodeFrames != startTimecodeFrames;
  const bool lastValid = (lastTimecode & qd::ctrl::kTimecodeDigits) != qd::ctrl::kNoTimecode;
  *dropFrame = !(lastValid && (lastTimecode & 0x40) == 0);
}

std::int32_t DVQTWriter::StageAudio(const std::uint8_t* sample, std::uint32_t bytes) {
  // Track i carries stereo pair i (channels 1 and 2 first). Every track gets
  // its sound even when an earlier one failed; the first failure is the one
  // returned.
  std::int32_t failure = 0;
  // The second picture of a 720-line pair, handed over alone, carries no
  // sound of these tracks: its partner's frame held both pictures'.
  if (qd::dv::IsSecondPictureAlone(sample, bytes, frame)) return 0;
  for (int i = 0; i < audioStreamCount; ++i) {
    std::size_t room = 0;
    std::uint8_t* tail = AudioTail(i, &room);
    auto got = static_cast<std::uint32_t>(
        qd::dv::ExtractAudio(sample, bytes, reinterpret_cast<std::int16_t*>(tail), room, i));
    std::int32_t result = 0;
    if (got == 0) {
      // Sound that cannot be read still lasted the frame.
      got = std::min<std::uint32_t>(SoundMissing(i) * 4, static_cast<std::uint32_t>(room));
      std::memset(tail, 0, got);
    } else if (const std::uint32_t owed = SoundArrived(i, got / 4); owed != 0) {
      // The silence the track owes goes before this frame's sound.
      frameSound_.assign(tail, tail + got);
      const std::vector<std::uint8_t> silence(got, 0);
      for (std::uint32_t k = 0; k < owed && result == 0; ++k) result = AddAudio(i, silence.data(), got);
      if (result == 0) {
        tail = AudioTail(i, &room);
        std::memcpy(tail, frameSound_.data(), got);
      }
    }
    if (result == 0) result = AddAudio(i, tail, got);
    if (result < 0 && failure == 0) failure = result;
  }
  return failure;
}

std::int32_t DVQTWriter::WriteVideo(const void* data, std::uint32_t bytes, std::uint32_t queued,
                                    bool onePicture) {
  qd::os::CriticalSectionLock hold(lock);
  if (stopped) return kWriterFailed;
  const std::int32_t pictures = StageVideo(data, bytes, queued, onePicture);
  if (pictures < 0) {
    if (isOpen == 0 || pictures == kBadArgument) return pictures;
    return StopAfterFailure(pictures, u"QTEncoder: Failed to write DV sample to disk");
  }
  const std::int32_t ended = EndFrame();
  if (ended < 0) return StopAfterFailure(ended, u"QTEncoder: Failed to write DV sample to disk");
  return pictures;
}

std::int32_t DVQTWriter::StageVideo(const void* data, std::uint32_t bytes, std::uint32_t queued,
                                    bool onePicture) {
  skippedFrame_ = false;
  if (data == nullptr) return kBadArgument;
  const auto* sample = static_cast<const std::uint8_t*>(data);
  if (isOpen == 0) {
    if (!SetupFromFirstFrame(sample, bytes)) {
      skippedFrame_ = true;
      ReportFrameDropped();
      return kBadArgument;
    }
    const std::int32_t opened = Open();
    if (opened < 0) return opened;
  } else if (SizeLimitReached()) {
    splitHappened = 1;
    Close();
    return StageVideo(data, bytes, queued, onePicture);
  }
  const std::int32_t pictures = PrepareFrame(&sample, bytes, onePicture);
  if (pictures < 0) {
    // Not a DV frame: nothing of it is written.
    skippedFrame_ = true;
    ReportFrameDropped();
    return 0;
  }
  const auto size = static_cast<std::uint32_t>(frame.frameBytes / frame.picturesPerFrame);
  for (std::int32_t i = 0; i < pictures; ++i) {
    const std::int32_t result = AddVideoSample(sample + static_cast<std::size_t>(i) * size, size);
    if (result < 0) return result;
  }
  return pictures;
}

std::int32_t DVQTWriter::WriteAudio(std::int32_t stream, const void* data, std::uint32_t size) {
  qd::os::CriticalSectionLock hold(lock);
  if (isOpen == 0 || stopped) return kWriterFailed;
  // Sound is 16-bit stereo: whole samples of 4 bytes only.
  if (size % 4 != 0) return kBadArgument;
  return AddAudio(stream, static_cast<const std::uint8_t*>(data), size);
}

std::int32_t DVQTWriter::Open() {
  const std::int32_t format = frame.format;
  const bool twoPairs = format == qd::dv::kFormatDvcpro50 || format == qd::dv::kFormatHd1080 ||
                        format == qd::dv::kFormatHd1035 || format == qd::dv::kFormatHd720;
  if (format == qd::dv::kFormatDvcpro25 || format == qd::dv::kFormatDv25) removePulldown = 0;
  const auto videoSize = static_cast<std::uint32_t>(frame.frameBytes / frame.picturesPerFrame);
  const auto audioBytes = static_cast<std::uint32_t>(frame.audioMaxSamples * 4);
  WriterCallback::infos_t infos;
  FillInfos(infos, avidFlavour != 0 ? u"QT Avid" : u"QT Apple", 2);
  std::int32_t result = OpenFile(u"mov", infos, true, false);
  if (result < 0) return result;
  result = Init(file, twoPairs ? 2 : 1, audioBytes, videoSize);
  if (result < 0) {
    CloseFile(frame.frameTicksPerFrame);
    return result;
  }
  ResetSound();
  picturesSinceRefresh_ = 0;
  lastRefresh_ = qd::os::GetMicroseconds();
  isOpen = 1;
  return 0;
}

std::int32_t DVQTWriter::Close() {
  qd::os::CriticalSectionLock hold(lock);
  if (stopped) {
    // The file was finished when the recording failed.
    stopped = false;
    return 0;
  }
  if (isOpen == 0) return kWriterFailed;
  const std::int32_t result = FinishFile();
  if (result < 0) ReportMessage(result, u"QTEncoder: Failed to write DV sample to disk");
  return result;
}

std::int32_t DVQTWriter::FinishFile() {
  const std::int32_t media = FinishMedia();
  TrimToWritten(static_cast<std::uint32_t>(PicturesInFile()));
  bool timecodeTrack = false;
  bool dropFrame = false;
  MovieTimecode(&timecodeTrack, &dropFrame);
  const std::int32_t movie = WriteMovie(timecodeTrack, startTimecodeFrames, dropFrame);
  // Pictures given up to make room for the movie resource, or whose sound
  // never reached the disk, are not in it.
  TrimToWritten(static_cast<std::uint32_t>(PicturesInMovie()));
  isOpen = 0;
  CloseFile(frame.frameTicksPerFrame);
  return movie < 0 ? movie : media;
}

void DVQTWriter::SetXMP(const std::string& packet) {
  qd::os::CriticalSectionLock hold(lock);
  xmpPacket = packet;
}

void DVQTWriter::GetVideoDescription(VideoFormat& format, VideoTiming& timing) {
  const bool is525 = frame.is525 != 0;
  const Codec codec = avidFlavour != 0 ? AvidCodec(frame.format, is525) : AppleCodec(frame.format, is525);
  format.width = static_cast<std::uint32_t>(frame.width);
  format.height = static_cast<std::uint32_t>(frame.height);
  format.bytesPerPixel = 3;
  format.fieldFlags = 12;
  format.codec = codec.type;
  format.aspect = frame.wide == 1 ? kWideAspect : kNarrowAspect;
  timing.rateNum = frame.rateNum;
  timing.rateDen = frame.rateDen;
  // The time code counts pictures where the writer counts them so (720p).
  timing.picturesPerFrame = frame.picturesPerFrame / TimecodeScale();
  timing.horizontalInset = 0;
  switch (frame.format) {
    case qd::dv::kFormatHd1080:
    case qd::dv::kFormatHd1035:
      timing.cleanWidth = is525 ? 2200 : 2640;
      timing.cleanHeight = 1125;
      break;
    case qd::dv::kFormatHd720:
      timing.cleanWidth = is525 ? 1650 : 1980;
      timing.cleanHeight = 750;
      break;
    default:
      timing.cleanWidth = format.width;
      timing.cleanHeight = format.height;
      break;
  }
  timing.vendor = codec.vendor;
  timing.codecName = codec.name;
}

void DVQTWriter::GetAudioFormat(int, winmm::WAVEFORMATEX& format) {
  format.wFormatTag = 1;  // PCM
  format.nChannels = 2;
  format.nSamplesPerSec = static_cast<std::uint32_t>(frame.audioRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
  format.cbSize = 0;
}

void DVQTWriter::AddVideoExtensions(QTAtomBuffer& out, const VideoFormat& format, const VideoTiming& timing,
                                    std::uint32_t aspectNum, std::uint32_t aspectDen) {
  if (avidFlavour == 0) {
    QTFile::AddVideoExtensions(out, format, timing, aspectNum, aspectDen);
    return;
  }
  const std::size_t aclr = out.Begin("ACLR");
  out.FourCC("ACLR");
  out.FourCC("0001");
  out.U32(1);
  out.U32(0);
  out.End(aclr);

  const std::size_t aprg = out.Begin("APRG");
  out.FourCC("APRG");
  out.U32(0);
  out.U32(2);
  out.U32(0);
  out.End(aprg);

  const bool is525 = frame.is525 != 0;
  const auto displayWidth = static_cast<std::uint32_t>(static_cast<float>(format.height) * format.aspect);
  std::uint32_t code = 0;
  std::uint32_t lines = 0;
  std::uint32_t at28 = 0;
  std::uint32_t at36 = 0;
  switch (frame.format) {
    case qd::dv::kFormatDvcpro25:
    case qd::dv::kFormatDv25:
      code = is525 ? 0x8C : 0x8D;
      lines = format.height / 2;
      at28 = 2;
      at36 = is525 ? 1 : 2;
      break;
    case qd::dv::kFormatDvcpro50:
      code = 0x8E;
      lines = format.height / 2;
      at28 = 0x00020000;
      at36 = is525 ? 1 : 2;
      break;
    case qd::dv::kFormatHd1080:
      code = is525 ? 0x0961 : 0x0960;
      lines = format.height;
      at28 = 0x00010000;
      at36 = 0x00040000;
      break;
    case qd::dv::kFormatHd720:
      code = 0x09620000;
      lines = format.height;
      at28 = 0x00010000;
      at36 = 0x00060000;
      break;
    default:
      break;
  }
  const std::size_t ares = out.Begin("ARES");
  out.FourCC("ARES");
  out.FourCC("0001");
  out.U32(code);
  out.U32(displayWidth);
  out.U32(lines);
  out.U32(at28);
  out.U32(0);
  out.U32(at36);
  out.Zero(80);
  out.End(ares);
}

}  // namespace qd::mediaio
