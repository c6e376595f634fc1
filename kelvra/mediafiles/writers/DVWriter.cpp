#include "mediafiles/writers/DVWriter.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::mediaio {

namespace {

// The blocks after the header of the first sequence are where a DV frame
// has them (two subcode blocks, three video auxiliary blocks): the sample is
// a DV frame, whatever became of its header block.
bool HasDifBlocksAfterHeader(const std::uint8_t* data, std::size_t bytes) {
  constexpr std::size_t kBlock = 80;
  constexpr std::uint8_t kTypes[] = {1, 1, 2, 2, 2};
  if (bytes < kBlock * (1 + std::size(kTypes))) return false;
  for (std::size_t i = 0; i < std::size(kTypes); ++i)
    if ((data[(i + 1) * kBlock] >> 5) != kTypes[i]) return false;
  return true;
}

}  // namespace

DVWriter::DVWriter(const std::u16string& initialFileName, std::uint32_t queued, bool pulldown, bool noAudio)
    : Writer(initialFileName, queued), removePulldown(pulldown ? 1 : 0), audioOff(noAudio ? 1 : 0) {}

std::int64_t DVWriter::GetFrameDuration() { return frame.contentTicksPerFrame; }

bool DVWriter::SetupFromFirstFrame(const std::uint8_t* data, std::size_t bytes) {
  ResetTimecodes();
  qd::dv::DVFrameInfo parsed = frame;
  if (qd::dv::ParseFrameHeader(data, bytes, parsed) < 0) return false;
  frame = parsed;
  queuedFrames *= static_cast<std::uint32_t>(frame.picturesPerFrame);
  if (removePulldown != 0) {
    const float before = frame.rate;
    const std::uint8_t* copy = data;
    qd::dv::CountFrame(frame, &copy, bytes);
    if (frame.rate != before && before > 0)
      queuedFrames = static_cast<std::uint32_t>(static_cast<double>(queuedFrames) * frame.rate / before);
  }
  return true;
}

std::int32_t DVWriter::PrepareFrame(const std::uint8_t** data, std::size_t bytes, bool onePicture) {
  qd::dv::DVTimeInfo time;
  TrackTimecode(static_cast<std::uint32_t>(qd::dv::ReadTimeInfo(*data, bytes, time)), 0);
  // A frame whose header block cannot be read came in its place all the
  // same, and its other blocks are as good as ever: it is written as it
  // came, with the description of the frames before it, so that picture,
  // sound and time code stay in step. Without such frames (nothing
  // described yet), or without the blocks of a DV frame, it is not DV.
  const bool damaged = qd::dv::ParseFrameHeader(*data, bytes, frame) < 0;
  if (damaged && (frame.frameBytes <= 0 || !HasDifBlocksAfterHeader(*data, bytes))) return -1;
  if (removePulldown != 0 && !damaged) {
    const std::uint8_t* start = *data;
    if (qd::dv::CountFrame(frame, data, bytes) == 0) return 0;
    const auto moved = static_cast<std::size_t>(*data - start);
    if (moved >= bytes) return 0;
    bytes -= moved;
  }
  std::int32_t count = frame.picturesPerFrame;
  if (bytes < static_cast<std::size_t>(frame.frameBytes)) {
    frame.frameBytes = static_cast<std::int32_t>(bytes);
    frame.picturesPerFrame = 1;
    count = 1;
  }
  if (onePicture && count > 1) count = 1;
  framesWritten += static_cast<std::uint32_t>(count);
  return count;
}

void DVWriter::FillInfos(WriterCallback::infos_t& infos, const char16_t* containerName,
                         std::uint32_t audioChannels) const {
  infos.width = static_cast<std::uint32_t>(frame.width);
  infos.height = static_cast<std::uint32_t>(frame.height);
  infos.aspectRatio = frame.wide == 1 ? 1.7777778f : 1.3333334f;
  infos.frameDuration = frame.contentTicksPerFrame;
  infos.containerName = containerName;
  const bool ntsc = frame.is525 != 0;
  const bool wide = frame.wide == 1;
  infos.formatName.clear();
  infos.formatCode = 0;
  // The format code is the pixel-aspect code the clip keeps: the 720-wide
  // formats have the pixels of their system and shape (10/11 and 40/33 in
  // 525 lines, 768/702 and 1024/702 in 625), never square ones.
  const std::uint32_t standardDefinition = ntsc ? (wide ? 2 : 1) : (wide ? 4 : 3);
  switch (frame.format) {
    case qd::dv::kFormatDvcpro25:
      infos.formatName = ntsc ? u"DVCPRO25 NTSC" : u"DVCPRO25 PAL";
      infos.formatCode = standardDefinition;
      break;
    case qd::dv::kFormatDv25:
      infos.formatName = ntsc ? u"DV 25 NTSC" : u"DV 25 PAL";
      infos.formatCode = standardDefinition;
      break;
    case qd::dv::kFormatDvcpro50:
      infos.formatName = ntsc ? u"DVCPRO 50 NTSC" : u"DVCPRO 50 PAL";
      infos.formatCode = standardDefinition;
      break;
    case qd::dv::kFormatHd1080:
    case qd::dv::kFormatHd1035:
      infos.formatName = ntsc ? u"DVCPRO 100 NTSC" : u"DVCPRO 100 PAL";
      infos.formatCode = ntsc ? 7 : 8;
      break;
    case qd::dv::kFormatHd720:
      infos.formatName = ntsc ? u"DVCPRO 100 NTSC" : u"DVCPRO 100 PAL";
      infos.formatCode = ntsc ? 9 : 10;
      break;
    default:
      break;
  }
  infos.scanCode = 1;
  if (frame.format == qd::dv::kFormatHd720) {
    infos.scanCode = 2;
  } else if (frame.format == qd::dv::kFormatHd1080 || frame.format == qd::dv::kFormatHd1035) {
    infos.scanCode = (qd::dv::PackByte(frame.vauxRate, 0) & 0x80) != 0 ? 2 : 0;
  }
  infos.audioChannels = audioChannels;
  infos.audioRate = static_cast<std::uint32_t>(frame.audioRate);
  infos.audioBits = frame.audioRate == 32000 ? 12 : 16;
}

void DVWriter::ReportPosition(std::uint32_t queued) {
  if (callback == nullptr) return;
  callback->TimecodeUpdate(static_cast<std::int64_t>(framesWritten) * frame.frameTicksPerFrame, queued,
                           lastTimecode, sampleTime, frame.contentTicksPerFrame);
}

void DVWriter::ResolveDVTimecodes() {
  ResolveTimecodes(frame.is525 != 0 ? 30.0 : 25.0);
  const std::int32_t scale = TimecodeScale();
  if (scale == 1) return;
  // The file counts pictures: the first picture of the first frame, the
  // last picture of the last.
  startTimecodeFrames *= scale;
  endTimecodeFrames = endTimecodeFrames * scale + (scale - 1);
}

std::int32_t DVWriter::TimecodeScale() const {
  return frame.format == qd::dv::kFormatHd720 && frame.picturesPerFrame == 2 && frame.rate > 40.0f ? 2 : 1;
}

void DVWriter::TrimToWritten(std::uint32_t pictures) {
  if (framesWritten <= pictures) return;
  const auto perFrame = static_cast<std::uint32_t>(frame.picturesPerFrame > 0 ? frame.picturesPerFrame : 1);
  const std::uint32_t lostFrames = (framesWritten - pictures + perFrame - 1) / perFrame;
  framesSeen -= std::min(framesSeen, lostFrames);
  framesWritten = pictures;
}

void DVWriter::ReportFrameDropped() {
  if (callback != nullptr) callback->FramesDropped(1);
}

std::int32_t DVWriter::StopAfterFailure(std::int32_t result, const char16_t* text) {
  ReportMessage(result, text);
  if (callback != nullptr) callback->RecordingInterrupted(sampleTime);
  FinishFile();
  stopped = true;
  return result;
}

void DVWriter::ResetSound() {
  for (int i = 0; i < kMaxTracks; ++i) {
    soundStarted_[i] = false;
    soundOwed_[i] = 0;
  }
  lastSoundSamples_ = 0;
}

std::uint32_t DVWriter::SoundArrived(int track, std::uint32_t samples) {
  if (track < 0 || track >= kMaxTracks || samples == 0) return 0;
  lastSoundSamples_ = samples;
  soundStarted_[track] = true;
  return std::exchange(soundOwed_[track], 0);
}

std::uint32_t DVWriter::SoundMissing(int track) {
  if (track < 0 || track >= kMaxTracks) return 0;
  if (!soundStarted_[track]) {
    ++soundOwed_[track];
    return 0;
  }
  return lastSoundSamples_;
}

}  // namespace qd::mediaio
