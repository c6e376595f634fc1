/*
 * Translates Init's parameters into AVI headers and stream formats and leaves the writing of the
 * file to a riffwriter. A non-null writer_ is what marks the object as open: Init stores it only
 * after every stream was added, the write calls refuse to run without it, and Close takes it away.
 * The write calls also count frames and samples, and Close hands those totals to the writer.
 */
#include "rifflay.h"

#include <algorithm>
#include <cstring>

#include "riffwriter.h"

namespace rifflay {

namespace {

constexpr std::uint32_t kUyvy = 0x59565955;
constexpr std::uint32_t kV210 = 0x76323130;
// The first character sits in the low byte, so the value is 0x6364 and reads "dc" in a
// little-endian file.
constexpr std::uint16_t kVideoCode = 'd' | 'c' << 8;
constexpr std::uint16_t kAudioCode = 'w' | 'b' << 8;
// Init does not know how long the take will be; a split file's indexes
// have room for four hours of frames in pieces of at least 1 GiB.
constexpr std::uint64_t kExpectedSeconds = 4 * 3600;
constexpr std::uint64_t kPieceBytes = 0x40000000;

// Stores the low 16 bits and drops the rest, which Put32 relies on when it passes its full value
// first. The byte order is little-endian on any host.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Rounds a v210 row up to whole groups: width 1280 gives (1280 + 47) / 48 = 27 groups, or 3456
// bytes. Init's limit of 16384 on each side keeps both products within 32 bits.
std::uint32_t FrameBytes(std::uint32_t fourCC, std::uint32_t width, std::uint32_t height) {
  // v210: six pixels in 16 bytes, rows padded to 48 pixels (128 bytes).
  if (fourCC == kV210) return (width + 47) / 48 * 128 * height;
  return width * 2 * height;
}

}  // namespace

rifflay::rifflay() = default;
rifflay::~rifflay() {
  // A writer is still here only if Close was not called, because Close moves it out.
  if (writer_) writer_->Close(0, 0);
}

std::int32_t rifflay::Init(const char16_t* path, bool audio, int channels, int channelLayout,
                           int bytesPerSample, int sampleType, bool video, std::uint32_t fourCC,
                           std::int32_t rate, std::int32_t scale, std::int32_t width, std::int32_t height,
                           float sampleRate, std::int32_t sectorSize, std::int32_t /*queueDepth*/,
                           bool /*overlapped*/) {
  if (writer_ || path == nullptr || (!audio && !video) || channelLayout != 0) return kBadParameter;
  // Positive rate and scale are also what make the divisions below valid.
  if (video && ((fourCC != kUyvy && fourCC != kV210) || rate <= 0 || scale <= 0 || width <= 0 ||
                height <= 0 || width > 16384 || height > 16384))
    return kBadParameter;
  // The negated range test on sampleRate also refuses NaN, which a plain comparison with the
  // limits would let through.
  if (audio && (channels <= 0 || channels > 32 || (sampleType != 0 && sampleType != 1) ||
                !(sampleRate > 0 && sampleRate < 1e6f) ||
                (sampleType == 0 ? bytesPerSample < 1 || bytesPerSample > 4
                                 : bytesPerSample != 4 && bytesPerSample != 8)))
    return kBadParameter;
  // Zero or less becomes 1, so the remainder in WriteVideo never divides by zero and accepts any
  // length.
  sectorSize_ = sectorSize > 0 ? static_cast<std::uint32_t>(sectorSize) : 1;

  MainAVIHeader main{};
  main.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
  main.dwSuggestedBufferSize = 0x8000;
  if (video) {
    // Multiplied in 64 bits, since a scale above 4294 would overflow 32. A rate of 30000 with
    // scale 1001 gives 33366, the fraction dropped.
    main.dwMicroSecPerFrame = static_cast<std::uint32_t>(static_cast<std::uint64_t>(scale) * 1000000u /
                                                         static_cast<std::uint32_t>(rate));
    // The writer sizes a split file's super indexes by the frame count it
    // expects, allowing a piece a frame at worst. Uncompressed frames are of
    // one size, so the pieces four hours of them fill are known: that many.
    const std::uint64_t frameBytes =
        FrameBytes(fourCC, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const std::uint64_t frames =
        kExpectedSeconds * static_cast<std::uint32_t>(rate) / static_cast<std::uint32_t>(scale);
    const std::uint64_t soundBytes = audio ? static_cast<std::uint64_t>(sampleRate) *
                                                 static_cast<std::uint64_t>(channels * bytesPerSample) *
                                                 kExpectedSeconds
                                           : 0;
    // This holds a number of pieces, not of frames. UYVY at 1920 x 1080 and 25 frames a second
    // without sound: 360000 frames of 4147232 bytes fill 1390 whole pieces, so the result is 1392.
    // The 2 covers the fraction cut off and one spare piece.
    main.dwTotalFrames = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((frames * (frameBytes + 32) + soundBytes) / kPieceBytes + 2, UINT32_MAX));
    main.dwWidth = static_cast<std::uint32_t>(width);
    main.dwHeight = static_cast<std::uint32_t>(height);
  } else {
    main.dwMicroSecPerFrame = 1000;
  }
  // Has to match the number of AddStream calls below.
  main.dwStreams = (video ? 1u : 0u) + (audio ? 1u : 0u);

  // Kept in a local until both streams exist, so after a failed Init writer_ is still null and
  // later calls answer kNotOpen.
  auto writer = std::make_unique<riffwriter>();
  if (writer->Open(path, &main) != AVIERR_OK) return kCannotCreate;
  writer->ReserveXmpChunk(xmpChunkBytes_);
  if (video) {
    frameBytes_ = FrameBytes(fourCC, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    AVIStreamHeader header{};
    header.fccType = AviFourCC("vids");
    header.fccHandler = fourCC;
    header.dwScale = static_cast<std::uint32_t>(scale);
    header.dwRate = static_cast<std::uint32_t>(rate);
    header.dwSuggestedBufferSize = frameBytes_;
    header.rcFrame.right = width;
    header.rcFrame.bottom = height;
    // A BITMAPINFOHEADER laid out by hand: size, width, height, planes, bits per pixel,
    // compression and image size. The remaining fields stay zero.
    std::uint8_t format[40] = {};
    Put32(format, 40);
    Put32(format + 4, static_cast<std::uint32_t>(width));
    Put32(format + 8, static_cast<std::uint32_t>(height));
    Put16(format + 12, 1);
    Put16(format + 14, fourCC == kV210 ? 20 : 16);
    Put32(format + 16, fourCC);
    Put32(format + 20, frameBytes_);
    if (writer->AddStream(&videoStream_, &header, format, sizeof format) != AVIERR_OK) {
      writer->Close(0, 0);
      return kWriteFailed;
    }
  }
  if (audio) {
    sampleFrameBytes_ = static_cast<std::uint32_t>(channels * bytesPerSample);
    const auto perSecond = static_cast<std::uint32_t>(sampleRate * static_cast<float>(sampleFrameBytes_));
    AVIStreamHeader header{};
    header.fccType = AviFourCC("auds");
    // Rate divided by scale is the number of sample frames a second: 16-bit stereo at 48000 Hz
    // gives 192000 / 4 = 48000.
    header.dwScale = sampleFrameBytes_;
    header.dwRate = perSecond;
    header.dwSuggestedBufferSize = perSecond;
    header.dwQuality = 10000;
    header.dwSampleSize = sampleFrameBytes_;
    // WAVEFORMATEX: PCM or IEEE float, no extra bytes.
    std::uint8_t format[18] = {};
    Put16(format, sampleType == 0 ? 1 : 3);
    Put16(format + 2, static_cast<std::uint32_t>(channels));
    Put32(format + 4, static_cast<std::uint32_t>(sampleRate + 0.5f));
    // Uses the rounded rate, so this field agrees with the sample rate stored just before it.
    Put32(format + 8, static_cast<std::uint32_t>(sampleRate + 0.5f) * sampleFrameBytes_);
    Put16(format + 12, sampleFrameBytes_);
    Put16(format + 14, static_cast<std::uint32_t>(bytesPerSample * 8));
    if (writer->AddStream(&audioStream_, &header, format, sizeof format) != AVIERR_OK) {
      writer->Close(0, 0);
      return kWriteFailed;
    }
  }
  writer_ = std::move(writer);
  return kOk;
}

std::int32_t rifflay::WriteVideo(const void* data, std::uint32_t size, std::uint32_t bufferLength) {
  if (!writer_) return kNotOpen;
  // Only `size` bytes go into the file; the rest of the buffer is padding. With sectors of 512, a
  // frame of 1000 bytes must come in a buffer of 1024.
  if (videoStream_ < 0 || data == nullptr || size > bufferLength || bufferLength % sectorSize_ != 0)
    return kBadParameter;
  // Uncompressed frames do not depend on one another, so each is marked as a key frame.
  if (writer_->Write(videoStream_, data, size, kVideoCode, AVIIF_KEYFRAME) != AVIERR_OK) return kWriteFailed;
  ++framesWritten_;
  return kOk;
}

std::int32_t rifflay::WriteAudio(const void* data, std::uint32_t size) {
  if (!writer_) return kNotOpen;
  // The stream test must come first: without sound sampleFrameBytes_ is 0 and the remainder would
  // divide by zero.
  if (audioStream_ < 0 || data == nullptr || size % sampleFrameBytes_ != 0) return kBadParameter;
  // An empty block succeeds without adding a chunk, but a null pointer is refused even then.
  if (size == 0) return kOk;
  if (writer_->Write(audioStream_, data, size, kAudioCode, 0) != AVIERR_OK) return kWriteFailed;
  samplesWritten_ += size / sampleFrameBytes_;
  return kOk;
}

std::int32_t rifflay::Close() {
  if (!writer_) return kNotOpen;
  // Moved out before closing, so even after a failure a second Close answers kNotOpen and the
  // destructor has nothing left to do.
  auto writer = std::move(writer_);
  // The 64-bit total is capped rather than wrapped; at 48000 Hz the cap is reached after almost 25
  // hours.
  const auto samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(samplesWritten_, UINT32_MAX));
  // A file without any chunk keeps its placeholder header; it still closes.
  const std::int32_t r = writer->Close(framesWritten_, samples);
  return r == AVIERR_OK ? kOk : kWriteFailed;
}

}  // namespace rifflay
