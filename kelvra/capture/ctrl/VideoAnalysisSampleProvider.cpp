#include "capture/ctrl/VideoAnalysisSampleProvider.h"

#include <algorithm>

#include "capture/ctrl/VideoSampleContainer.h"
#include "com/Result.h"
#include "picture/RowConverter.h"

namespace qd::ctrl {

void VideoAnalysisSampleProvider::SetFormat(const qd::bitmap::bitmap_t& format) {
  // The pictures are made in this format (see VideoSampleContainer), so the
  // filler picks its row routine for them and not for the planar frame.
  format_.Reset();
  format_.width = format.width;
  format_.height = format.height;
  format_.fourcc = qd::bitmap::PackedIntermediate(format.fourcc);
  format_.displayAspect = format.displayAspect;
  if (format_.fourcc == format.fourcc) {
    format_.bytesPerPixel = format.bytesPerPixel;
    std::copy(std::begin(format.rowBytes), std::end(format.rowBytes), format_.rowBytes);
  } else {
    format_.bytesPerPixel = qd::bitmap::BytesPerPixel(format_.fourcc);
    format_.SetStride(16);
  }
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
