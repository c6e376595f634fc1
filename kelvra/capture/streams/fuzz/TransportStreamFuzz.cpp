// Fuzz harness: a transport stream (or a program stream) as a camera or a
// file delivers it, split into PES packets whose pictures go through the HDV
// picture driver and the MPEG-2 decoder and whose sound goes through the MPEG
// audio decoder. The first byte chooses the stream kind and the decoding
// options; the stream follows, handed over in pieces as a device does.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "capture/streams/HDVAudioStream.h"
#include "capture/streams/HDVPictureDriver.h"
#include "mediafiles/mpeg/DecoderListener.h"
#include "mediafiles/mpeg/PESPacket.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoFrame.h"
#include "testing/FuzzCheck.h"
#include "yulmediatypes/TickTime.h"

namespace {

using yulmediatypes::kTicksPer90k;

// What the driver reports must fit what it announced: every frame it shows
// or fills has the size of the sequence it last announced.
class Listener : public qd::mpeg::DecoderListener {
 public:
  void OnSequenceInfo(int width, int height, int, int, float, int, int) override {
    KELVRA_FUZZ_CHECK(width > 0 && height > 0 && width <= qd::mpeg::VideoDecoder::kMaxWidth &&
                      height <= qd::mpeg::VideoDecoder::kMaxHeight);
    width_ = width;
    height_ = height;
  }
  void OnFrameReady(qd::mpeg::VideoFrame* frame) override { CheckFits(frame); }
  void OnRowsDecoded(qd::mpeg::VideoFrame* frame, int rows, int firstRow, int) override {
    CheckFits(frame);
    KELVRA_FUZZ_CHECK(firstRow >= 0 && rows >= 0);
  }

 private:
  void CheckFits(const qd::mpeg::VideoFrame* frame) const {
    KELVRA_FUZZ_CHECK(frame != nullptr && frame->bitmap.HasPixels());
    KELVRA_FUZZ_CHECK(static_cast<int>(frame->bitmap.width) == width_ &&
                      static_cast<int>(frame->bitmap.height) == height_);
  }
  int width_ = 0;
  int height_ = 0;
};

class Splitter : public qd::mpeg::TransportSplitter {
 public:
  Splitter(qd::ctrl::HDVPictureDriver& video, qd::ctrl::HDVAudioStream& audio)
      : video_(video), audio_(audio) {}

 protected:
  int OnVideoPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) override {
    KELVRA_FUZZ_CHECK(packet.payload != nullptr || packet.payloadSize == 0);
    std::uint64_t pts = 0;
    qd::mpeg::ReadPesTimestamp(packet, &pts);
    video_.Walk(packet.payload, packet.payloadSize, static_cast<std::int64_t>(pts));
    return 0;
  }
  int OnAudioPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) override {
    std::uint64_t pts = 0;
    qd::mpeg::ReadPesTimestamp(packet, &pts);
    audio_.Decode(packet.payload, packet.payloadSize, static_cast<std::int64_t>(pts) * kTicksPer90k);
    return 0;
  }

 private:
  qd::ctrl::HDVPictureDriver& video_;
  qd::ctrl::HDVAudioStream& audio_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int options = data[0];
  ++data;
  --size;

  Listener listener;
  qd::ctrl::HDVPictureDriver video(&listener);
  // Full size, half size with 4:2:0 or with 4:4:4 chroma.
  video.Decoder().lumaShift = (options >> 1) & 1;
  video.Decoder().cbShift = video.Decoder().crShift = video.Decoder().lumaShift && ((options >> 2) & 1);
  video.skipB = (options >> 3) & 1;
  video.skipP = (options >> 4) & 1;
  qd::ctrl::HDVAudioStream audio;
  Splitter splitter(video, audio);
  splitter.ProgramStreamMode = options & 1;
  // Seven packets at a time, as the camera's isochronous buffers bring them.
  const std::size_t piece = splitter.ProgramStreamMode ? 2048 : 7 * 188;
  for (std::size_t at = 0; at < size; at += piece) splitter.Parse(data + at, std::min(piece, size - at));
  return 0;
}
