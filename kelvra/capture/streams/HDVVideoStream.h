#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "capture/streams/HDVPictureDriver.h"
#include "capture/streams/RawVideoStream.h"
#include "framework/os/CriticalSection.h"
#include "mediafiles/mpeg/DecoderListener.h"

namespace qd::ctrl {

// Decodes the MPEG-2 video of an HDV transport stream: each buffer holds one
// video PES packet, stamped with its time in ticks. Pictures are filled into
// the destinations slice by slice as the decoder finishes them.
class HDVVideoStream : public RawVideoStream, public qd::mpeg::DecoderListener {
 public:
  // Beyond this many waiting buffers B pictures are no longer decoded.
  static constexpr std::int32_t kFallingBehind = 42;

  explicit HDVVideoStream(bool dropWhenLate = true);
  ~HDVVideoStream() override;

  void Process(Buffer* buffer, std::int32_t waiting) override;
  // Stops the stream thread, then tells a run of losses it was still counting.
  void Stop() override;
  const qd::bitmap::bitmap_t& SourcePicture() override;

  // From the user-interface thread; applied before the next buffer.
  void SetDecodeOptions(bool halfSize, bool fieldFlag, bool skipB, bool skipP);
  struct DecodeOptions {
    bool lumaShift;
    bool chromaShift;
    bool skipB;
    bool skipP;
  };
  DecodeOptions GetDecodeOptions();

  // Decodes one payload at once on the caller's thread (90 kHz time).
  void Decode(const std::uint8_t* payload, std::size_t size, std::int64_t time90k);

  void OnFrameReady(qd::mpeg::VideoFrame* frame) override;
  void OnFrameStart(qd::mpeg::VideoFrame* frame) override;
  void OnRowsDecoded(qd::mpeg::VideoFrame* frame, int row, int firstRow, int rows) override;
  void OnSequenceInfo(int width, int height, int chromaCode, int frameDuration, float aspect, int reserved,
                      int colourCode) override;
  void OnStreamReport(const VideoStreamReport& report) override;

  // From the demultiplexer's thread: a further video stream of the program
  // that is not decoded; told to the destinations with the next buffer.
  void NoteIgnoredStream(int pid);
  // Pictures dropped and concealed since the stream was made.
  std::uint32_t DroppedPictures() const { return dropped_.load(); }
  std::uint32_t ConcealedPictures() const { return concealed_.load(); }

  HDVPictureDriver& Driver() { return driver_; }

 private:
  void ApplyOptions();
  void ReportIgnoredStreams();

  HDVPictureDriver driver_;
  qd::mpeg::VideoFrame* source_ = nullptr;
  qd::bitmap::bitmap_t none_;

  qd::os::CriticalSection optionsLock_;
  bool optionsPending_ = false;
  DecodeOptions wanted_{true, true, false, false};
  std::vector<int> ignoredPids_;  // under optionsLock_

  std::atomic<std::uint32_t> dropped_{0};
  std::atomic<std::uint32_t> concealed_{0};
};

}  // namespace qd::ctrl
