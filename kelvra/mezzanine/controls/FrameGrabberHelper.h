#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "capture/ctrl/VideoStreamDestination.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "mezzanine/controls/VideoBitmapProvider.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {
class Producer;
class VideoStream;
}  // namespace qd::ctrl

namespace qd::imageio {
class IImageIOManager;
}

namespace kelvra::mezzanine {

// Saves one frame of a video stream as a still image file on a thread of
// its own: it joins the stream as a destination, takes the first frame that
// comes (or the one at the wanted position) within two seconds, leaves the
// stream and writes the file with the codec of the format. It deletes
// itself when done; an optional completion, run on the UI thread, tells how
// it went.
class FrameGrabberHelper : public qd::ctrl::VideoStreamDestination, public qd::os::Thread::Runnable {
 public:
  // Image formats of the grab.
  enum Format : std::int32_t { kBMP = 0, kJPEG = 1, kPNG = 2 };
  enum class Outcome {
    kWritten,      // the file holds the frame
    kNoFrame,      // no frame came within the wait: nothing written
    kNotWritable,  // the file could not be made or written, or no codec for the format
  };
  using Completion = std::function<void(Outcome)>;

  static constexpr std::uint32_t kFrameWaitMilliseconds = 2000;
  // Paths are kept whole or refused: the framework converts at most this
  // many units.
  static constexpr std::size_t kMaxPathUnits = 1023;
  // The "no position" value: any frame will do.
  static constexpr std::int64_t kAnyFrame = -1;

  // Starts a grab of the producer's video stream into `path`;
  // `wantedPosition` (kAnyFrame for none) takes only the frame within half a
  // frame of it. The grabber holds the producer, so its stream stays while
  // it waits. Without a codec registry or a stream nothing starts and the
  // completion reports kNotWritable. Returns at once; the grabber lives on
  // its thread.
  // The width at which `frame` is shown (and stored): its height times its
  // display aspect, or its own width when its pixels are square or its
  // aspect is not known.
  static std::uint32_t ShownWidth(const qd::bitmap::bitmap_t& frame);

  static void Start(qd::imageio::IImageIOManager* codecs, qd::ctrl::Producer* producer,
                    const std::u16string& path, std::int32_t format, std::int64_t wantedPosition,
                    Completion completion);

  // ---- the stream's destination (its delivery thread) ----
  qd::ctrl::VideoSampleProvider* GetSampleProvider() override { return &provider_; }
  void FormatChanged(const qd::bitmap::bitmap_t&) override {}
  void BeginFrame(qd::bitmap::bitmap_t&) override {}
  void EndFrame(qd::ctrl::VideoSample*) override {}
  void Present(qd::ctrl::VideoSample* sample) override;
  // Keeps a copy of the frame when one is wanted and, with a wanted
  // position, the frame's time is within half a frame duration of it.
  void DeliverFrame(const qd::bitmap::bitmap_t& frame, std::int64_t time, std::int64_t frameDuration);

  int Run() override;

 private:
  FrameGrabberHelper(qd::imageio::IImageIOManager* codecs, qd::ctrl::Producer* producer,
                     qd::ctrl::VideoStream* stream, const std::u16string& path, std::int32_t format,
                     std::int64_t wantedPosition, Completion completion);
  ~FrameGrabberHelper() override;
  Outcome Save();
  void Report(Outcome outcome);

  VideoBitmapProvider provider_;
  qd::imageio::IImageIOManager* codecs_;
  qd::ctrl::Producer* producer_;
  qd::ctrl::VideoStream* stream_;
  const std::u16string path_;
  const std::int32_t format_;
  qd::os::Event frameEvent_;
  qd::bitmap::bitmap_t frame_;
  bool wanted_ = false;
  qd::os::CriticalSection lock_;
  const std::int64_t wantedPosition_;
  Completion completion_;
};

}  // namespace kelvra::mezzanine
