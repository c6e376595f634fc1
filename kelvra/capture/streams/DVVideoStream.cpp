#include "capture/streams/DVVideoStream.h"

#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::ctrl {

namespace {

// The buffer's content: what the device says it filled, else all of it.
std::size_t ContentBytes(const BufferManager::Buffer* buffer) {
  return buffer->dataSize != 0 ? buffer->dataSize : buffer->Size();
}

bool IsProfessionalHighRate(std::int32_t format) {
  return format == qd::dv::kFormatDvcpro50 || format == qd::dv::kFormatHd1080 ||
         format == qd::dv::kFormatHd1035 || format == qd::dv::kFormatHd720;
}

}  // namespace

DVVideoStream::DVVideoStream(bool dropWhenLate) : RawVideoStream(dropWhenLate) {}

DVVideoStream::~DVVideoStream() { SampleStream::Stop(); }

void DVVideoStream::Process(Buffer* buffer, std::int32_t waiting) {
  // A live source that got ahead of us: showing this frame late helps no one.
  if (DropWhenLate() && waiting > 3) {
    ++skipped_;
    return;
  }
  const std::uint8_t* frame = buffer->Data();
  const std::size_t length = ContentBytes(buffer);
  if (frame == nullptr || qd::dv::ParseFrameHeader(frame, length, info_) < 0) {
    ++skipped_;
    return;
  }
  // A pulldown repeat carries no picture of its own; an import analysis of
  // DVCPRO 50 or HD wants every frame nonetheless.
  if (!(AnalysisFlag() && IsProfessionalHighRate(info_.format)) &&
      qd::dv::CountFrame(info_, &frame, length) == 0) {
    ++skipped_;
    return;
  }
  // The picture may be the second half of a double frame.
  const std::size_t left = length - static_cast<std::size_t>(frame - buffer->Data());

  qd::bitmap::bitmap_t format;
  format.fourcc = info_.standard == 1 ? qd::bitmap::FourCC("U709") : qd::bitmap::FourCC("YUY2");
  format.width = static_cast<std::uint32_t>(info_.width);
  format.height = static_cast<std::uint32_t>(info_.height);
  format.bytesPerPixel = 2;
  format.displayAspect = info_.wide == 1 ? 1.7777778f : 1.3333334f;
  format.SetStride(16);
  SetFormat(format, false);

  if (!qd::dv::DecodeFrame(frame, left, info_, picture_, false, 0, false)) {
    ++skipped_;
    return;
  }
  current_.planes[0] = picture_.planes[0];
  current_.rowBytes[0] = picture_.rowBytes[0];
  const std::int64_t duration = info_.contentTicksPerFrame;
  SetFrameDuration(duration);
  BeginFrame(buffer->time, duration);
  FillAllBands();
  EndFrame();
}

}  // namespace qd::ctrl
