/*
 * Plays one still picture as video. The constructor copies the picture, and Start launches a
 * thread whose Run packs the planes into a single buffer once, then delivers that same buffer
 * again after each wait on wake_. Stop ends the loop through stop_ and wake_ and joins the thread,
 * so the thread no longer touches picture_ or the buffer once Stop returns.
 */
#include "capture/streams/BitmapVideoProducer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/os/WaitObject.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

namespace {

using yulmediatypes::kTicksPerSecond;

}  // namespace

BitmapVideoProducer::BitmapVideoProducer(const qd::bitmap::bitmap_t& picture, std::uint32_t interval)
    : interval_(std::max<std::uint32_t>(interval, 1)) {
  picture_.Assign(picture);
  SetName(u"BitmapFileVideoProducer");
}

BitmapVideoProducer::~BitmapVideoProducer() {
  // The thread waits on wake_, so it must be joined before the event is closed.
  BitmapVideoProducer::Stop();
  wake_.Close();
}

std::int32_t BitmapVideoProducer::Prepare() {
  SetVideoStream(&video_);
  return 0;
}

std::int32_t BitmapVideoProducer::Unprepare() {
  SetVideoStream(nullptr);
  return 0;
}

std::int32_t BitmapVideoProducer::Start(std::int64_t position, std::int64_t) {
  const std::int32_t result = qd::ctrl::Producer::Start(position, kTime_Max);
  if (result < 0 || thread_ != nullptr) return result;
  // Both are left over from an earlier Stop: with stop_ still true, Run would leave its loop
  // before showing a picture.
  stop_ = false;
  wake_.Reset();
  thread_ = qd::os::Thread::Create(this, "BitmapFileVideoProducer");
  if (thread_ == nullptr) return -1;
  thread_->Start();
  return result;
}

void BitmapVideoProducer::Stop() {
  qd::ctrl::Producer::Stop();
  if (thread_ == nullptr) return;
  // The flag goes first, because the thread tests stop_ as soon as wake_ releases it and would
  // deliver again if it were still false.
  stop_ = true;
  wake_.Set();
  thread_->Wait(qd::os::kInfinite);
  thread_->Release();
  thread_ = nullptr;
}

BufferManager::Buffer* BitmapVideoProducer::AllocateBuffer(std::uint32_t size) { return GetBuffer(size); }

int BitmapVideoProducer::Run() {
  video_.SetFormat(picture_, false);
  // Every plane the picture uses travels in the buffer.
  std::size_t bytes = 0;
  // A size needs only the magnitude of a stride: -1440 bytes by 480 rows counts as 691200 bytes.
  for (int p = 0; p < picture_.PlaneCount(); ++p)
    bytes += static_cast<std::size_t>(std::abs(picture_.rowBytes[p])) * picture_.PlaneRows(p);
  BufferManager::Buffer* buffer = AllocateBuffer(static_cast<std::uint32_t>(bytes));
  if (buffer == nullptr) return 0;
  if (buffer->Use() != 0) {
    buffer->Release();
    return 0;
  }
  const std::int64_t duration = kTicksPerSecond / interval_;
  buffer->time = duration;
  buffer->duration = duration;
  std::uint8_t* to = buffer->Data();
  for (int p = 0; p < picture_.PlaneCount(); ++p) {
    const std::size_t plane =
        static_cast<std::size_t>(std::abs(picture_.rowBytes[p])) * picture_.PlaneRows(p);
    if (picture_.planes[p] != nullptr) std::memcpy(to, picture_.planes[p], plane);
    // Advances past a null plane too, so the planes after it keep their offsets.
    to += plane;
  }
  buffer->dataSize = static_cast<std::uint32_t>(bytes);
  qd::bitmap::bitmap_t& format = buffer->videoFormat;
  format.Reset();
  format.width = picture_.width;
  format.height = picture_.height;
  std::copy(std::begin(picture_.rowBytes), std::end(picture_.rowBytes), format.rowBytes);
  format.displayAspect = picture_.displayAspect;
  format.bytesPerPixel = picture_.bytesPerPixel;
  format.flags = static_cast<std::uint16_t>(picture_.flags | qd::bitmap::bitmap_t::kNotOwned);
  format.fourcc = picture_.fourcc;

  // The first picture also waits one interval; a Stop during that wait ends the thread with
  // nothing delivered.
  wake_.Wait(interval_);
  while (!stop_) {
    video_.Deliver(buffer);
    ++delivered_;
    video_.PresentUntil(buffer->time, VideoStream::kPresentDue);
    wake_.Wait(interval_);
  }
  buffer->Unuse();
  buffer->Release();
  return 0;
}

}  // namespace qd::ctrl
