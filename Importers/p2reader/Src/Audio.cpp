/*
 * Delivers a clip's sound to the host through audioConverter_, which keeps the running position
 * and pulls stored samples from the segment files. Sequential reading is laid over positioned
 * reading: it puts its own saved position into the host's record, calls ImportAudio and saves
 * where the converter stopped.
 */
#include "NativeFrame.h"
#include "p2reader.h"

namespace p2reader {

using namespace ImporterFrame;

std::int32_t p2reader::ReadAudioFrames(std::int64_t position, std::int64_t count, std::uint8_t* into,
                                       std::int64_t* read) {
  *read = 0;
  const std::int64_t total = audioConverter_.Total();
  // Cuts the read at the end: with 1000 in total, 200 from 900 become 100. A start past the end
  // makes the count negative, which answers 0 with nothing read.
  if (position + count >= total) count = total - position;
  if (count <= 0 || bytesPerSample_ <= 0) return 0;
  // Also turns position from one in the whole shot into one within the segment found.
  Segment* segment = FindSegmentForSample(&position);
  if (segment == nullptr) return kImporterNoInstance;
  // A picture read in between may have reopened the clip with channel 00.
  if (!segment->audioSource || segment->audioChannel != streamIndex_) {
    if (streamIndex_ >= 1 || segment->audioSource)
      OpenSegmentAudio(*segment, streamIndex_);
    else
      OpenSegment(*segment);
  }
  if (!segment->audioSource) return kImporterNoInstance;
  // Within this clip only: the converter asks again for the rest.
  if (segments_.size() > 1) count = std::min(count, segment->soundFrames - position);
  if (count <= 0) return 0;
  const std::int64_t bytes = ReadSoundBytes(*segment, static_cast<std::uint64_t>(position) * bytesPerSample_,
                                            static_cast<std::size_t>(count) * bytesPerSample_, into);
  if (bytes < 0) return -1;
  *read = bytes / bytesPerSample_;
  return 0;
}

std::int32_t p2reader::ImportAudio(std::intptr_t, std::intptr_t param2) {
  auto* audio = reinterpret_cast<ImporterAudioRecord*>(param2);
  if (audio == nullptr || audio->channels == nullptr) return kImporterUnsupported;
  busy_ = true;
  // A negative position means to go on from where the converter last stopped.
  const std::int64_t position = audio->position >= 0 ? audio->position : audioConverter_.Position();
  const std::int32_t result = audioConverter_.ImportAudio(position, audio->channels, 1, audio->frameCount);
  busy_ = false;
  return result;
}

std::int32_t p2reader::ResetSequentialAudio(std::intptr_t, std::intptr_t) {
  sequentialPosition_ = 0;
  return kImporterDone;
}

std::int32_t p2reader::GetSequentialAudio(std::intptr_t param1, std::intptr_t param2) {
  auto* audio = reinterpret_cast<ImporterAudioRecord*>(param2);
  if (audio == nullptr) return kImporterUnsupported;
  audio->position = sequentialPosition_;
  const std::int32_t result = ImportAudio(param1, param2);
  // Kept apart from the converter's own position, so a positioned read in between does not move
  // the sequential one.
  sequentialPosition_ = audioConverter_.Position();
  return result;
}

}  // namespace p2reader
