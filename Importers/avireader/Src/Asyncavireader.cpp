/*
 * Answers frame requests made in ticks from the media file's frame cache. Prefetch and GetFrame
 * both turn the time into a frame number through DataFrameAt, and must keep doing so: the number a
 * read is queued under is the one looked up later.
 */
#include "Asyncavireader.h"

#include <cstring>

#include "ImporterSDK.h"

namespace avireader {

namespace {

constexpr std::int32_t kNotCached = 3;

}  // namespace

std::int64_t Asyncavireader::DataFrameAt(std::int64_t ticks) const {
  if (ticks < 0 || ticksPerFrame_ <= 0) return -1;
  // Rounds down: at 100 ticks a frame, tick 250 falls in frame 2.
  const std::int64_t frame = ticks / ticksPerFrame_;
  std::uint32_t dataSize = 0;
  std::int64_t dataFrame = frame;
  if (!media_->ResolveDataFrame(frame, &dataSize, &dataFrame)) return -1;
  // An empty chunk has no bytes of its own, so the key frame it repeats stands in for it.
  return dataSize == 0 ? dataFrame : frame;
}

std::int32_t Asyncavireader::Prefetch(void* request) {
  if (request == nullptr) return 0;
  std::int64_t ticks = 0;
  std::memcpy(&ticks, static_cast<const unsigned char*>(request) + 8, sizeof ticks);
  const std::int64_t frame = DataFrameAt(ticks);
  // A time without a frame queues nothing and is still answered with 0.
  return frame < 0 ? 0 : media_->PrefetchFrame(frame);
}

std::int32_t Asyncavireader::GetFrame(void* record) {
  auto* video = static_cast<ImporterSourceVideoRecord*>(record);
  if (video == nullptr || video->outFrame == nullptr) return kNotCached;
  // Cleared before the checks that follow, so a later failure leaves the host a null frame.
  auto* out = reinterpret_cast<CvCPixHandle*>(video->outFrame);
  *out = nullptr;
  const std::int64_t frame = DataFrameAt(video->inFrameTime);
  if (frame < 0 || video->inNumFrameFormats <= 0 || video->inFrameFormats == nullptr) return kNotCached;
  CvCPixHandle found = nullptr;
  if (media_->GetCachedFrame(frame, video->inNumFrameFormats, video->inFrameFormats, &found) < 0 ||
      found == nullptr)
    return kNotCached;
  // The cache holds the file's own frames: a format asked for must be that
  // one, each word of 0 matching anything.
  const ImporterFrameFormat native = media_->NativeFormat();
  for (std::int32_t i = 0; i < video->inNumFrameFormats; ++i) {
    const ImporterFrameFormat& asked = video->inFrameFormats[i];
    if ((asked.pixelFormat == 0 || asked.pixelFormat == native.pixelFormat) &&
        (asked.width == 0 || asked.width == native.width) &&
        (asked.height == 0 || asked.height == native.height)) {
      *out = found;
      return 0;
    }
  }
  // The frame found was not handed to the host, so it has to be given back here.
  media_->ReleaseFrame(found);
  return kNotCached;
}

}  // namespace avireader
