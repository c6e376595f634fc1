/*
 * Turns queued video PES payloads into frames for the destinations by feeding them to the picture
 * driver and acting as its listener. Process applies pending options, passes on reported losses,
 * then walks the payload; during that walk the driver calls back with the format, the start of a
 * frame, its finished rows and the frame due for display. optionsLock_ guards the wanted options
 * and ignored PIDs that other threads leave for the next buffer.
 */
#include "capture/streams/HDVVideoStream.h"

#include "picture/PixelFormat.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

namespace fmt = qd::bitmap::fmt;

namespace {

using yulmediatypes::kTicksPer90k;

}  // namespace

HDVVideoStream::HDVVideoStream(bool dropWhenLate) : RawVideoStream(dropWhenLate), driver_(this) {
  // A reference frame is shown only when the next one has been decoded, so
  // each destination keeps two frames before presenting.
  SetQueueDepth(2);
}

HDVVideoStream::~HDVVideoStream() { SampleStream::Stop(); }

void HDVVideoStream::SetDecodeOptions(bool halfSize, bool fieldFlag, bool skipB, bool skipP) {
  qd::os::CriticalSectionLock hold(optionsLock_);
  wanted_.lumaShift = halfSize || fieldFlag;
  wanted_.chromaShift = fieldFlag;
  wanted_.skipP = skipP;
  // B pictures predict from P pictures, so skipping P skips B too: skipB false with skipP true
  // stores both as true.
  wanted_.skipB = skipB || skipP;
  optionsPending_ = true;
}

HDVVideoStream::DecodeOptions HDVVideoStream::GetDecodeOptions() {
  qd::os::CriticalSectionLock hold(optionsLock_);
  // Once nothing is pending the driver's own flags are returned, so skipB may be true because
  // Process set it.
  if (optionsPending_) return wanted_;
  const qd::mpeg::VideoDecoder& decoder = driver_.Decoder();
  return {decoder.lumaShift == 1, decoder.cbShift == 1, driver_.skipB, driver_.skipP};
}

// Runs on the stream thread between two buffers, so the driver is never
// reset in the middle of a payload.
void HDVVideoStream::ApplyOptions() {
  qd::os::CriticalSectionLock hold(optionsLock_);
  if (!optionsPending_) return;
  optionsPending_ = false;
  qd::mpeg::VideoDecoder& decoder = driver_.Decoder();
  const int luma = wanted_.lumaShift ? 1 : 0;
  const int chroma = wanted_.chromaShift ? 1 : 0;
  const bool sizeChanged =
      decoder.lumaShift != luma || decoder.cbShift != chroma || decoder.crShift != chroma;
  decoder.lumaShift = luma;
  decoder.cbShift = decoder.crShift = chroma;
  driver_.skipB = wanted_.skipB;
  driver_.skipP = wanted_.skipP;
  // Reset takes back every frame, so source_ must not keep pointing at one, and decoding resumes
  // at the next sequence header. The skip flags need no reset, as the driver tests them for each
  // picture.
  if (sizeChanged) {
    driver_.Reset();
    source_ = nullptr;
  }
}

void HDVVideoStream::Process(Buffer* buffer, std::int32_t waiting) {
  ApplyOptions();
  if (waiting > kFallingBehind && PresentTime() == -1) {
    // Stays on until the decode options are set again.
    const bool wasOn = driver_.skipB;
    driver_.skipB = true;
    if (!wasOn) NotifyFallingBehind();
  }
  ReportIgnoredStreams();
  if (buffer->OnFreeList() || buffer->Data() == nullptr) return;
  if (buffer->lostBefore != 0) {
    driver_.SourceGap(buffer->lostBefore, buffer->lossCause);
    dropped_ = driver_.DroppedPictures();
    // Must come before the size is chosen below, where a dataSize of 0 stands for the whole
    // buffer.
    if (buffer->dataSize == 0) return;  // a report alone
  }
  const std::size_t size = buffer->dataSize != 0 ? buffer->dataSize : buffer->Size();
  // The driver counts in 90 kHz units; OnFrameStart multiplies back to ticks, so a remainder of
  // this division is lost.
  driver_.Walk(buffer->Data(), size, buffer->time / kTicksPer90k);
  // A run of losses is reported when it ends; the counts are current at once.
  dropped_ = driver_.DroppedPictures();
  concealed_ = driver_.ConcealedPictures();
}

void HDVVideoStream::Stop() {
  // The thread must have ended first, since SendHeld changes driver state that Walk also uses.
  RawVideoStream::Stop();
  driver_.SendHeld();
}

void HDVVideoStream::NoteIgnoredStream(int pid) {
  qd::os::CriticalSectionLock hold(optionsLock_);
  ignoredPids_.push_back(pid);
}

void HDVVideoStream::ReportIgnoredStreams() {
  std::vector<int> pids;
  {
    qd::os::CriticalSectionLock hold(optionsLock_);
    // Swapped out under the lock and reported after it is released, so NoteIgnoredStream never
    // waits for the destinations.
    pids.swap(ignoredPids_);
  }
  for (const int pid : pids) {
    VideoStreamReport report;
    report.event = VideoStreamReport::kStreamIgnored;
    report.cause = VideoStreamReport::kSecondVideoStream;
    report.pid = pid;
    report.droppedTotal = dropped_.load();
    report.concealedTotal = concealed_.load();
    NotifyReport(report);
  }
}

void HDVVideoStream::OnStreamReport(const VideoStreamReport& report) {
  // A held report carries totals from its run's last picture, which can trail the driver's;
  // Process copies the current ones after each walk.
  dropped_ = report.droppedTotal;
  concealed_ = report.concealedTotal;
  NotifyReport(report);
}

void HDVVideoStream::Decode(const std::uint8_t* payload, std::size_t size, std::int64_t time90k) {
  ApplyOptions();
  driver_.Walk(payload, size, time90k);
}

const qd::bitmap::bitmap_t& HDVVideoStream::SourcePicture() {
  return source_ != nullptr ? source_->bitmap : none_;
}

void HDVVideoStream::OnFrameStart(qd::mpeg::VideoFrame* frame) {
  // A frameDuration of 3600 is 1/25 second in 90 kHz units.
  const std::int64_t duration = static_cast<std::int64_t>(frame->frameDuration) * kTicksPer90k;
  BeginFrame(frame->time * kTicksPer90k, duration);
  source_ = frame;
  SetFrameDuration(duration);
}

void HDVVideoStream::OnRowsDecoded(qd::mpeg::VideoFrame* frame, int row, int, int rows) {
  // Bands are filled from source_, so rows of another frame are ignored. After concealment the
  // driver passes row 0 and the full height, which fills the whole picture again.
  if (frame != source_ || row < 0 || rows <= 0) return;
  FillSourceBand(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(rows));
}

void HDVVideoStream::OnFrameReady(qd::mpeg::VideoFrame*) { EndFrame(); }

void HDVVideoStream::OnSequenceInfo(int width, int height, int chromaCode, int, float aspect, int,
                                    int colourCode) {
  // The frames take the Rec. 601 family of codes only for colour code 2;
  // the announced format follows them, so the row routines fit the pixels.
  const bool rec601 = colourCode == 2;
  std::uint32_t code;
  switch (chromaCode) {
    case 2:
      code = rec601 ? fmt::QD42 : fmt::QD52;
      break;
    // Also reached by 4:2:0 video with only luma halved, as both planes then have equal size.
    case 3:
      code = rec601 ? fmt::QD44 : fmt::QD54;
      break;
    default:
      code = rec601 ? fmt::QD40 : fmt::QD50;
      break;
  }
  qd::bitmap::bitmap_t format;
  format.width = static_cast<std::uint32_t>(width);
  format.height = static_cast<std::uint32_t>(height);
  format.fourcc = code;
  format.bytesPerPixel = qd::bitmap::BytesPerPixel(code);
  format.displayAspect = aspect;
  format.SetStride(16);
  SetFormat(format, false);
}

}  // namespace qd::ctrl
