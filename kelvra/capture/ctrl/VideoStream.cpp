/*
 * Carries each decoded frame from the source to its destinations. BeginFrame takes a sample from
 * each destination that has a filler, FillBand converts rows into those pictures, and EndFrame
 * moves the samples into per-destination queues, from which PresentUntil hands them on. The sample
 * presented last is kept so that RefreshLast can show it again. Format, queues and settings are
 * shared under lock_, which is held while destinations, taps and the analyzer are called. EndFrame
 * can call PresentUntil with the lock held, so the same thread must be able to take it twice.
 */
#include "capture/ctrl/VideoStream.h"

#include <algorithm>
#include <cstring>

namespace qd::ctrl {

VideoStream::VideoStream(bool dropWhenLate) : SampleStream(dropWhenLate) {}

VideoStream::~VideoStream() {
  SampleStream::Stop();
  for (Destination& d : destinations_) {
    ReleaseQueue(d);
    delete d.filler;
  }
  if (last_ != nullptr) last_->Release();
  frameDone_.Close();
}

namespace {

bool HasFormat(const qd::bitmap::bitmap_t& format) { return format.width != 0 && format.height != 0; }

}  // namespace

// The caller holds lock_. The provider gets the format before it is asked for its spec, because
// the spec may be built from it, as in VideoAnalysisSampleProvider. The old filler goes first, so
// a destination without provider or spec ends with a null filler and BeginFrame passes it by.
void VideoStream::Attach(Destination& d) {
  d.destination->FormatChanged(format_);
  VideoSampleProvider* provider = d.destination->GetSampleProvider();
  delete d.filler;
  d.filler = nullptr;
  if (provider == nullptr) return;
  provider->SetFormat(format_);
  if (const void* spec = provider->GetFillerSpec()) d.filler = CreateBandFiller(spec);
}

void VideoStream::AddDestination(VideoStreamDestination* destination) {
  qd::os::CriticalSectionLock hold(lock_);
  destinations_.push_back({destination, {}, nullptr, nullptr});
  // Before the first format there is nothing to build a filler from; SetFormat attaches the
  // destination later.
  if (HasFormat(format_)) Attach(destinations_.back());
}

void VideoStream::RemoveDestination(VideoStreamDestination* destination) {
  qd::os::CriticalSectionLock hold(lock_);
  for (auto it = destinations_.begin(); it != destinations_.end(); ++it) {
    if (it->destination != destination) continue;
    ReleaseQueue(*it);
    // A frame may be half decoded at this point. Its sample is in filling and not yet in the
    // queue, so it needs a release of its own.
    if (it->filling != nullptr) it->filling->Release();
    delete it->filler;
    destinations_.erase(it);
    return;
  }
}

void VideoStream::AddTap(Tap* tap) {
  qd::os::CriticalSectionLock hold(lock_);
  taps_.push_back(tap);
  if (HasFormat(format_)) tap->FormatChanged(format_);
}

void VideoStream::RemoveTap(Tap* tap) {
  qd::os::CriticalSectionLock hold(lock_);
  std::erase(taps_, tap);
}

void VideoStream::SetAnalyzer(VideoStreamAnalysis* analyzer, bool analyze) {
  qd::os::CriticalSectionLock hold(lock_);
  analyzer_ = analyzer;
  analyze_ = analyze;
}

void VideoStream::SetFormat(const qd::bitmap::bitmap_t& format, bool force) {
  qd::os::CriticalSectionLock hold(lock_);
  // Lets a decoder call this before every frame without losing queued pictures. A change in row
  // bytes alone does not count as a new format.
  if (!force && format.width == format_.width && format.height == format_.height &&
      format.fourcc == format_.fourcc)
    return;
  // The geometry only: the stream's record never owns pixels.
  format_.Reset();
  format_.width = format.width;
  format_.height = format.height;
  std::copy(std::begin(format.rowBytes), std::end(format.rowBytes), format_.rowBytes);
  format_.bytesPerPixel = format.bytesPerPixel;
  format_.flags = static_cast<std::uint16_t>(format.flags | qd::bitmap::bitmap_t::kNotOwned);
  format_.fourcc = format.fourcc;
  format_.displayAspect = format.displayAspect;
  for (Tap* tap : taps_) tap->FormatChanged(format_);
  // Queued samples have pictures in the old format, so they go before the new filler comes. Call
  // this between frames: a new filler has had no Begin for a picture already being filled.
  for (Destination& d : destinations_) {
    ReleaseQueue(d);
    Attach(d);
  }
  FormatChanged();
}

void VideoStream::FormatChanged() {}

// Without an override no destination gets a filler, so BeginFrame asks for no samples.
VideoStream::BandFiller* VideoStream::CreateBandFiller(const void*) { return nullptr; }

void VideoStream::SetFieldDisplay(std::int32_t mode) {
  qd::os::CriticalSectionLock hold(lock_);
  fieldDisplay_ = mode;
}

void VideoStream::SetOutputCount(std::int32_t count) {
  qd::os::CriticalSectionLock hold(lock_);
  outputCount_ = count;
}

std::int32_t VideoStream::GetOutputCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return outputCount_;
}

VideoStreamAnalysis* VideoStream::GetAnalyzer() {
  qd::os::CriticalSectionLock hold(lock_);
  return analyzer_;
}

void VideoStream::SetPresentTime(std::int64_t time) {
  qd::os::CriticalSectionLock hold(lock_);
  presentTime_ = time;
}

void VideoStream::SetFrameDuration(std::int64_t ticks) {
  qd::os::CriticalSectionLock hold(lock_);
  frameDuration_ = ticks;
}

void VideoStream::SetQueueDepth(std::int32_t depth) {
  qd::os::CriticalSectionLock hold(lock_);
  // At least 1, because PresentUntil reads the front of a queue once its size reaches the depth; a
  // depth of 0 would let it read an empty queue.
  queueDepth_ = depth < 1 ? 1 : depth;
}

std::int64_t VideoStream::PresentTime() {
  qd::os::CriticalSectionLock hold(lock_);
  return presentTime_;
}

void VideoStream::NotifyFallingBehind() {
  qd::os::CriticalSectionLock hold(lock_);
  for (Destination& d : destinations_) d.destination->FallingBehind();
}

void VideoStream::NotifyReport(const VideoStreamReport& report) {
  qd::os::CriticalSectionLock hold(lock_);
  for (Destination& d : destinations_) d.destination->StreamReport(report);
}

std::int64_t VideoStream::FrameDuration() {
  qd::os::CriticalSectionLock hold(lock_);
  return frameDuration_;
}

qd::bitmap::bitmap_t VideoStream::Format() {
  qd::os::CriticalSectionLock hold(lock_);
  return format_;
}

std::uint32_t VideoStream::BandRows() {
  qd::os::CriticalSectionLock hold(lock_);
  const std::uint32_t stride = format_.rowBytes[0] > 0 ? static_cast<std::uint32_t>(format_.rowBytes[0]) : 1;
  // Rows of 3840 bytes give 131072 / 3840 = 34 rows a band. Rows of 16384 bytes would give 8 and
  // are raised to 16. The height is applied last, so a picture 10 rows high gets a band of 10.
  std::uint32_t rows = std::max<std::uint32_t>(131072 / stride, 16);
  if (format_.height != 0) rows = std::min(rows, format_.height);
  return rows;
}

// Behind every sample whose time is not later.
void VideoStream::Enqueue(Destination& d, VideoSample* sample) {
  // The search starts at the back, where a frame that comes in order belongs. With 10, 20 and 40
  // queued, another 20 goes between the old 20 and 40. The queue takes over the caller's
  // reference.
  auto it = d.queue.end();
  while (it != d.queue.begin() && (*(it - 1))->time > sample->time) --it;
  d.queue.insert(it, sample);
}

void VideoStream::ReleaseQueue(Destination& d) {
  for (VideoSample* s : d.queue) s->Release();
  d.queue.clear();
}

void VideoStream::SetPresentWhenDecoded(bool on) {
  qd::os::CriticalSectionLock hold(lock_);
  presentWhenDecoded_ = on;
}

void VideoStream::BeginFrame(std::int64_t time, std::int64_t duration) {
  qd::os::CriticalSectionLock hold(lock_);
  decodingTime_ = time;
  for (Tap* tap : taps_) tap->BeginFrame();
  for (Destination& d : destinations_) {
    if (d.filling != nullptr) {
      Enqueue(d, d.filling);  // left from a frame that never ended
      d.filling = nullptr;
    }
    if (d.filler == nullptr) continue;
    VideoSampleProvider* provider = d.destination->GetSampleProvider();
    VideoSample* sample = nullptr;
    // A destination that has no sample to give misses this frame only; its filling stays null and
    // the later steps pass over it.
    if (provider == nullptr || provider->GetSample(format_, &sample) != 0 || sample == nullptr) continue;
    sample->time = time;
    sample->duration = duration;
    d.filling = sample;
    d.filler->Begin(sample->picture);
    d.destination->BeginFrame(sample->picture);
  }
  // The analysis works on the first destination's picture. If that one has no sample, the frame is
  // not analyzed, even when other destinations have theirs.
  if (analyzer_ != nullptr && analyze_ && !destinations_.empty() && destinations_.front().filling != nullptr)
    analyzer_->BeginFrame(destinations_.front().filling->picture);
}

void VideoStream::FillBand(const void* source, std::uint32_t firstRow, std::uint32_t rows) {
  qd::os::CriticalSectionLock hold(lock_);
  for (Destination& d : destinations_)
    if (d.filler != nullptr && d.filling != nullptr) d.filler->FillRows(source, firstRow, rows);
  // Comes after the fillers, since the analyzer is given row numbers only and the rows must
  // already be in the picture it got in BeginFrame.
  if (analyzer_ != nullptr && analyze_ && !destinations_.empty() && destinations_.front().filling != nullptr)
    analyzer_->AnalyzeRows(firstRow, rows);
}

namespace {

// Copies every other row over its neighbour: the shown field line-doubled.
void DoubleField(qd::bitmap::bitmap_t& picture, std::int32_t mode) {
  if (!picture.HasPixels() || picture.height < 2) return;
  const std::size_t bytes = static_cast<std::size_t>(picture.bytesPerPixel) * picture.width;
  // Rows are taken in pairs: 0 and 1, then 2 and 3. With an odd height such as 5, row 4 has no
  // partner and stays as it is.
  for (std::uint32_t y = 0; y + 1 < picture.height; y += 2) {
    std::uint8_t* even = picture.planes[0] + static_cast<std::size_t>(y) * picture.rowBytes[0];
    std::uint8_t* odd = even + picture.rowBytes[0];
    if (mode == 1) {
      std::memcpy(even, odd, bytes);
    } else {
      std::memcpy(odd, even, bytes);
    }
  }
}

}  // namespace

void VideoStream::EndFrame() {
  qd::os::CriticalSectionLock hold(lock_);
  // Doubling waits until the bands are in, so AnalyzeRows has worked on the rows as they were
  // decoded.
  if (fieldDisplay_ == 1 || fieldDisplay_ == 2) {
    for (Destination& d : destinations_)
      if (d.filling != nullptr) DoubleField(d.filling->picture, fieldDisplay_);
  }
  for (Tap* tap : taps_) tap->EndFrame();
  if (analyzer_ != nullptr && analyze_ && !destinations_.empty() &&
      destinations_.front().filling != nullptr) {
    // Must come before the loop below, which clears filling and may present the sample at once.
    // SetAnalysis takes over the reference that the analyzer's EndFrame returns.
    VideoSample* first = destinations_.front().filling;
    first->SetAnalysis(analyzer_->EndFrame(first->time));
  }
  for (Destination& d : destinations_) {
    VideoSample* sample = d.filling;
    if (sample == nullptr) continue;
    d.filling = nullptr;
    if (d.filler != nullptr) d.filler->End();
    d.destination->EndFrame(sample);
    // Taken before the provider gets its reference back, which could otherwise be the last. The
    // count goes from GetSample's 1 to 2 here, then back to 1 for the queue.
    sample->AddRef();  // the queue's
    if (VideoSampleProvider* provider = d.destination->GetSampleProvider()) {
      provider->ReleaseSample(sample);
    } else {
      sample->Release();
    }
    Enqueue(d, sample);
  }
  // With a queue depth of 1 this presents the frame just queued and any earlier ones; a greater
  // depth still holds frames back.
  if (presentWhenDecoded_) PresentUntil(decodingTime_, kPresentDue);
  frameDone_.Set();
}

void VideoStream::Presented(VideoSample* sample) {
  if (last_ != nullptr) last_->Release();
  last_ = sample;  // the queue's reference
}

void VideoStream::PresentUntil(std::int64_t time, std::int32_t mode) {
  qd::os::CriticalSectionLock hold(lock_);
  bool rendered = false;
  auto present = [&](Destination& d, VideoSample* sample) {
    // The analyzer hears of at most one sample per call, the first that carries an analysis. This
    // comes ahead of the output count check, so it happens even when nothing is shown.
    if (!rendered && analyzer_ != nullptr && sample->GetAnalysis() != nullptr) {
      analyzer_->NotifyRenderers(sample->GetAnalysis(), sample->time, sample->duration, presentTime_ != -1);
      rendered = true;
    }
    if (outputCount_ > 0) d.destination->Present(sample);
  };
  for (Destination& d : destinations_) {
    if (mode == kPresentDue) {
      // Both conditions must hold. With depth 3, times 10, 20, 30, 40 and a limit of 35, frames 10
      // and 20 are presented; 30 is due too, but only two frames are left, so it waits.
      while (static_cast<std::int32_t>(d.queue.size()) >= queueDepth_ && d.queue.front()->time <= time) {
        VideoSample* sample = d.queue.front();
        d.queue.pop_front();
        present(d, sample);
        Presented(sample);
      }
      continue;
    }
    // The other modes empty the queue and ignore the time argument. A frame's span excludes its
    // end: for a present time of 100, a frame at 60 lasting 40 is dropped and one at 100 is shown.
    while (!d.queue.empty()) {
      VideoSample* sample = d.queue.front();
      d.queue.pop_front();
      const bool due = mode == kPresentAll ||
                       (presentTime_ >= sample->time && presentTime_ < sample->time + sample->duration);
      if (due) {
        present(d, sample);
        // The queue's reference passes to last_, so this branch has no Release.
        Presented(sample);
      } else {
        sample->Release();
      }
    }
  }
}

// Leaves last_ alone, so RefreshLast still has a picture after a flush.
void VideoStream::FlushQueues() {
  qd::os::CriticalSectionLock hold(lock_);
  for (Destination& d : destinations_) ReleaseQueue(d);
}

void VideoStream::RefreshLast() {
  qd::os::CriticalSectionLock hold(lock_);
  if (last_ == nullptr || outputCount_ <= 0) return;
  for (Destination& d : destinations_) d.destination->Present(last_);
}

bool VideoStream::IsQueueEmpty() {
  qd::os::CriticalSectionLock hold(lock_);
  // The first destination stands for the stream, and a stream without destinations counts as
  // empty.
  return destinations_.empty() || destinations_.front().queue.empty();
}

std::uint32_t VideoStream::QueuedCount(std::size_t destination) {
  qd::os::CriticalSectionLock hold(lock_);
  return destination < destinations_.size()
             ? static_cast<std::uint32_t>(destinations_[destination].queue.size())
             : 0;
}

}  // namespace qd::ctrl
