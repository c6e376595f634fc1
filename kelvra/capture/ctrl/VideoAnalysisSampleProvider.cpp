#include "capture/ctrl/VideoAnalysisSampleProvider.h"

#include <algorithm>

#include "capture/ctrl/VideoSampleContainer.h"
#include "com/Result.h"

namespace qd::ctrl {

void VideoAnalysisSampleProvider::SetFormat(const qd::bitmap::bitmap_t& format) {
  format_.Reset();
  format_.width = format.width;
  format_.height = format.height;
  format_.fourcc = format.fourcc;
  format_.bytesPerPixel = format.bytesPerPixel;
  format_.displayAspect = format.displayAspect;
  std::copy(std::begin(format.rowBytes), std::end(format.rowBytes), format_.rowBytes);
}

std::int32_t VideoAnalysisSampleProvider::GetSample(const qd::bitmap::bitmap_t& format,
                                                    VideoSample** sample) {
  *sample = nullptr;
  auto* container = new VideoSampleContainer(format);
  if (!container->HasPicture()) {
    container->Release();
    return com::E_FAIL;
  }
  *sample = container;
  return 0;
}

void VideoAnalysisSampleProvider::ReleaseSample(VideoSample* sample) {
  if (sample != nullptr) sample->Release();
}

}  // namespace qd::ctrl
