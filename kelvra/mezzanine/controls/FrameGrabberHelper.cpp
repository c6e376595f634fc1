#include "mezzanine/controls/FrameGrabberHelper.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/UiQueue.h"
#include "capture/ctrl/Producer.h"
#include "capture/ctrl/VideoStream.h"
#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/BitmapScale.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

namespace {

const com::CLSID* CodecOf(std::int32_t format) {
  switch (format) {
    case FrameGrabberHelper::kBMP:
      return &qd::imageio::kCLSID_ImageIO_BMP;
    case FrameGrabberHelper::kJPEG:
      return &qd::imageio::kCLSID_ImageIO_JPEG;
    case FrameGrabberHelper::kPNG:
      return &qd::imageio::kCLSID_ImageIO_PNG;
    default:
      return nullptr;
  }
}

}  // namespace

void FrameGrabberHelper::Start(qd::imageio::IImageIOManager* codecs, qd::ctrl::Producer* producer,
                               const std::u16string& path, std::int32_t format, std::int64_t wantedPosition,
                               Completion completion) {
  qd::ctrl::VideoStream* stream = producer != nullptr ? producer->GetVideoStream() : nullptr;
  if (codecs == nullptr || stream == nullptr) {
    if (completion) base::UiQueue::Get().Post([completion] { completion(Outcome::kNotWritable); });
    return;
  }
  auto* grabber =
      new FrameGrabberHelper(codecs, producer, stream, path, format, wantedPosition, std::move(completion));
  qd::os::Thread* thread = qd::os::Thread::Create(grabber, "DNT_FrameGrabberHelperRunThread");
  if (thread == nullptr) {
    grabber->Report(Outcome::kNotWritable);
    delete grabber;
    return;
  }
  // On the stream before the caller goes on: a frame the caller asks for
  // next (a paused clip positioned again) cannot pass before the grabber
  // listens.
  stream->AddDestination(grabber);
  {
    qd::os::CriticalSectionLock hold(grabber->lock_);
    grabber->wanted_ = true;
  }
  thread->Start();
  thread->Release();  // the running thread keeps its own reference
}

FrameGrabberHelper::FrameGrabberHelper(qd::imageio::IImageIOManager* codecs, qd::ctrl::Producer* producer,
                                       qd::ctrl::VideoStream* stream, const std::u16string& path,
                                       std::int32_t format, std::int64_t wantedPosition,
                                       Completion completion)
    : codecs_(codecs),
      producer_(producer),
      stream_(stream),
      path_(path),
      format_(format),
      wantedPosition_(wantedPosition),
      completion_(std::move(completion)) {
  codecs_->AddRef();
  producer_->AddRef();
}

FrameGrabberHelper::~FrameGrabberHelper() {
  codecs_->Release();
  producer_->Release();
  frame_.Free();
  frameEvent_.Close();
}

void FrameGrabberHelper::Present(qd::ctrl::VideoSample* sample) {
  DeliverFrame(sample->picture, sample->time, sample->duration);
}

void FrameGrabberHelper::DeliverFrame(const qd::bitmap::bitmap_t& frame, std::int64_t time,
                                      std::int64_t frameDuration) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (!wanted_) return;
  }
  if (wantedPosition_ != kAnyFrame) {
    const std::int64_t half = frameDuration / 2;
    if (wantedPosition_ < time - half || wantedPosition_ > time + half) return;
  }
  // Only the stream's delivery thread writes the copy, and it is complete
  // before the event says so; the stream's lock keeps deliveries from
  // overlapping with the removal below.
  frame_.Assign(frame);
  frameEvent_.Set();
}

int FrameGrabberHelper::Run() {
  const bool timedOut = frameEvent_.Wait(kFrameWaitMilliseconds);
  // No frame is delivered to us once this returns.
  stream_->RemoveDestination(this);
  const Outcome outcome = timedOut ? Outcome::kNoFrame : Save();
  Report(outcome);
  delete this;
  return 0;
}

FrameGrabberHelper::Outcome FrameGrabberHelper::Save() {
  const com::CLSID* codec = CodecOf(format_);
  if (codec == nullptr || !frame_.HasPixels()) return Outcome::kNotWritable;
  // Still files have square pixels: a picture shown wider or narrower than
  // its pixel count (4:3 PAL, 720 by 576, is shown 768 by 576) is stored at
  // the size it is shown.
  const std::uint32_t shownWidth = ShownWidth(frame_);
  if (shownWidth != frame_.width) qd::bitmap::ScaleTo(frame_, shownWidth, frame_.height);
  qd::os::MyStream* stream = qd::os::CreateFileStream(qd::os::OpenFile(path_.c_str(), qd::os::kOpenCreate));
  if (stream == nullptr) return Outcome::kNotWritable;
  const com::HRESULT saved = codecs_->SaveImage(stream, &frame_, nullptr, *codec);
  stream->Release();  // closes the file
  if (saved >= 0) return Outcome::kWritten;
  // No picture cut off half-way is left behind.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(yulcore::ToUTF8(path_)), ignored);
  return Outcome::kNotWritable;
}

std::uint32_t FrameGrabberHelper::ShownWidth(const qd::bitmap::bitmap_t& frame) {
  // 1, the record's default, is what a source that never says its aspect
  // leaves there (the still source's bars): its pixels count as square.
  const double aspect = frame.displayAspect;
  if (aspect == 1.0 || !(aspect > 0.1 && aspect < 10) || frame.height == 0) return frame.width;
  // Even, so that pictures of paired chroma keep whole pairs.
  const auto width = static_cast<std::uint32_t>(std::lround(aspect * frame.height / 2)) * 2;
  const std::uint32_t difference = width > frame.width ? width - frame.width : frame.width - width;
  // Square pixels give back the width within rounding.
  return difference <= 2 ? frame.width : width;
}

void FrameGrabberHelper::Report(Outcome outcome) {
  if (!completion_) return;
  Completion completion = std::move(completion_);
  base::UiQueue::Get().Post([completion, outcome] { completion(outcome); });
}

}  // namespace kelvra::mezzanine
