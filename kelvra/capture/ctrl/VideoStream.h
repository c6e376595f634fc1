#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "capture/ctrl/SampleStream.h"
#include "capture/ctrl/StreamAnalysis.h"
#include "capture/ctrl/VideoStreamDestination.h"
#include "framework/os/Event.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// The video stream of a source. Its variants decode each buffer band by band
// straight into every destination's own picture (BeginFrame, FillBand,
// EndFrame); frames then wait per destination, ordered by time, until the
// controller's clock presents them.
class VideoStream : public SampleStream {
 public:
  // Converts bands of the decoded frame into one destination's picture.
  class BandFiller {
   public:
    virtual ~BandFiller() = default;
    virtual void Begin(qd::bitmap::bitmap_t& target) = 0;
    virtual void FillRows(const void* source, std::uint32_t firstRow, std::uint32_t rows) = 0;
    virtual void End() = 0;
  };

  // Told of the format and of the start and end of every frame.
  class Tap {
   public:
    virtual ~Tap() = default;
    virtual void FormatChanged(const qd::bitmap::bitmap_t& format) = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
  };

  enum PresentMode : std::int32_t { kPresentDue = 0, kPresentAtPresentTime = 1, kPresentAll = 2 };

  explicit VideoStream(bool dropWhenLate = true);
  ~VideoStream() override;

  // A destination added after the format is known is told it at once.
  void AddDestination(VideoStreamDestination* destination);
  void RemoveDestination(VideoStreamDestination* destination);
  void AddTap(Tap* tap);
  void RemoveTap(Tap* tap);
  // Not owned; null for none.
  void SetAnalyzer(VideoStreamAnalysis* analyzer, bool analyze);
  VideoStreamAnalysis* GetAnalyzer();
  // Gates presentation: while the count is not positive no frame is handed
  // to a destination (decoding and analysis go on). 1 when made.
  void SetOutputCount(std::int32_t count);
  std::int32_t GetOutputCount();

  // A new frame geometry or format (pixels ignored): destinations drop their
  // queued frames and get fresh fillers. Nothing happens for the same
  // width, height and code unless forced.
  virtual void SetFormat(const qd::bitmap::bitmap_t& format, bool force);
  // Called after every format change; empty here.
  virtual void FormatChanged();
  // The filler for a provider's spec; the stream variants make them.
  virtual BandFiller* CreateBandFiller(const void* spec);

  // 0 both fields, 1 the second field line-doubled, 2 the first.
  void SetFieldDisplay(std::int32_t mode);
  void SetPresentTime(std::int64_t time);
  void SetFrameDuration(std::int64_t ticks);
  std::int64_t FrameDuration();
  qd::bitmap::bitmap_t Format();

  void PresentUntil(std::int64_t time, std::int32_t mode);
  // A live camera's frame is due as soon as it is decoded: with this set the
  // stream hands each frame to its destinations at the end of its decode
  // (as PresentUntil of its own time, kPresentDue), instead of leaving it
  // queued until the next frame arrives or the clock's next pass.
  void SetPresentWhenDecoded(bool on);
  void FlushQueues();
  void RefreshLast();
  bool IsQueueEmpty();
  std::uint32_t QueuedCount(std::size_t destination);
  // Rows per band: 131072 bytes of the current format, 16 to the height.
  std::uint32_t BandRows();

  // One frame, on the stream thread.
  void BeginFrame(std::int64_t time, std::int64_t duration);
  void FillBand(const void* source, std::uint32_t firstRow, std::uint32_t rows);
  void EndFrame();

  qd::os::Event& FrameDone() { return frameDone_; }

 protected:
  // Frames each destination keeps queued before the clock may present them.
  void SetQueueDepth(std::int32_t depth);
  // -1 when none is set.
  std::int64_t PresentTime();
  // Tells every destination that frames are being skipped to keep up.
  void NotifyFallingBehind();
  // Hands a report on pictures lost or patched up to every destination.
  void NotifyReport(const VideoStreamReport& report);

 private:
  struct Destination {
    VideoStreamDestination* destination;
    std::deque<VideoSample*> queue;  // ordered by time
    VideoSample* filling = nullptr;
    BandFiller* filler = nullptr;
  };

  void Attach(Destination& d);
  void Enqueue(Destination& d, VideoSample* sample);
  void ReleaseQueue(Destination& d);
  void Presented(VideoSample* sample);

  qd::bitmap::bitmap_t format_;
  std::int64_t frameDuration_ = 0;
  std::int32_t queueDepth_ = 1;
  std::int64_t presentTime_ = -1;
  bool presentWhenDecoded_ = false;
  std::int64_t decodingTime_ = 0;  // of the frame between BeginFrame and EndFrame
  qd::os::Event frameDone_;
  std::int32_t fieldDisplay_ = 0;
  std::int32_t outputCount_ = 1;
  VideoSample* last_ = nullptr;
  std::vector<Destination> destinations_;
  std::vector<Tap*> taps_;
  VideoStreamAnalysis* analyzer_ = nullptr;
  bool analyze_ = false;
};

}  // namespace qd::ctrl
