#pragma once
// One clip file the replay importer has open: DV in AVI or an HDV transport
// stream, read through libavformat. Opening indexes every picture of the
// video stream (its time stamp, where it lies, whether a decode can start
// there) and decodes the whole sound into memory, so pictures and sound can
// be had at any position afterwards.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace replay {

class ReplayClip {
 public:
  // The clip at `path` (UTF-8), or null when it is neither DV nor MPEG-2
  // video nor sound alone (a WAV file and the like), or cannot be read.
  static std::unique_ptr<ReplayClip> Open(const std::string& path);
  ~ReplayClip();
  ReplayClip(const ReplayClip&) = delete;
  ReplayClip& operator=(const ReplayClip&) = delete;

  bool IsDV() const { return dv_; }
  // False for a file of sound alone, which has no pictures to read.
  bool HasVideo() const { return video_ >= 0; }
  // 'dvn2' (525 lines) or 'dvp2' (625 lines) for DV, else 'yv12'.
  std::uint32_t PixelFormat() const { return pixelFormat_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // Frames a second as rate / sample size.
  std::int32_t RateNumerator() const { return rateNum_; }
  std::int32_t RateDenominator() const { return rateDen_; }
  std::int32_t AspectNumerator() const { return aspectNum_; }
  std::int32_t AspectDenominator() const { return aspectDen_; }
  // A kCvFieldType_ code.
  std::int32_t FieldType() const { return fieldType_; }
  std::int32_t FrameCount() const { return static_cast<std::int32_t>(frames_.size()); }
  // Bytes of one DV frame (0 for MPEG-2).
  std::size_t DVFrameBytes() const { return dvFrameBytes_; }

  std::int32_t Channels() const { return static_cast<std::int32_t>(sound_.size()); }
  std::int32_t SampleRate() const { return sampleRate_; }
  std::int64_t SampleFrames() const {
    return sound_.empty() ? 0 : static_cast<std::int64_t>(sound_[0].size());
  }

  // The DV frame `frame` as stored, into `out` (`capacity` bytes).
  bool ReadDVFrame(std::int32_t frame, std::uint8_t* out, std::size_t capacity);
  // The MPEG-2 picture `frame` decoded into 4:2:0 planes: luma rows of
  // `rowBytes`, then U and V planes of half the width and height (rounded
  // up), each row (width + 1) / 2 bytes, one after the other.
  bool ReadPlanarFrame(std::int32_t frame, std::uint8_t* out, std::int32_t rowBytes, std::size_t capacity);
  // `count` sample frames from `position` into one array a channel; what
  // lies outside the clip is silence.
  void ReadSound(std::int64_t position, std::int32_t count, float* const* channels,
                 std::int32_t channelCount);

 private:
  struct Picture {
    std::int64_t pts = 0;
    std::int64_t pos = -1;
    std::int64_t decodeIndex = 0;  // order in the file
    bool key = false;
  };

  ReplayClip() = default;
  bool Index();
  bool DecodeSound(int stream);
  bool SeekToPacket(std::int64_t decodeIndex);
  bool ReadVideoPacket();
  bool CopyPicture(const AVFrame* picture, std::uint8_t* out, std::int32_t rowBytes, std::size_t capacity);

  std::mutex lock_;  // the demuxer and decoder
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* picture_ = nullptr;
  int video_ = -1;
  bool dv_ = false;
  std::uint32_t pixelFormat_ = 0;
  std::int32_t width_ = 0, height_ = 0;
  std::int32_t rateNum_ = 25, rateDen_ = 1;
  std::int32_t aspectNum_ = 1, aspectDen_ = 1;
  std::int32_t fieldType_ = 0;
  std::size_t dvFrameBytes_ = 0;
  // In presentation order.
  std::vector<Picture> frames_;
  // Key pictures in file order: (decode index, position).
  std::vector<std::pair<std::int64_t, std::int64_t>> keys_;
  // The picture the decoder or demuxer gave last (-1: none, reposition).
  std::int32_t last_ = -1;
  bool drained_ = false;
  std::vector<std::vector<float>> sound_;
  std::int32_t sampleRate_ = 0;
};

}  // namespace replay
