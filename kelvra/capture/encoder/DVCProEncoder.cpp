/*
 * Turns a raw 4:2:2 picture and its sound into one finished DVCPRO frame. SetVideoFormat maps a
 * plug-in index to one of six fixed formats and stores it under formatLock_; Encode copies that
 * format, checks both buffers against it, converts the picture, then patches aspect signalling and
 * sound into the result. The sound state follows the destination code seen while encoding, so
 * sound_ changes only on Encode's path.
 */
#include "capture/encoder/DVCProEncoder.h"

#include <algorithm>

#include "Stillmill/ImageRenderer.h"
#include "capture/encoder/AspectMode.h"
#include "com/Result.h"
#include "framework/os/CriticalSection.h"

namespace trovan::encoder {

namespace {

// Frame sizes are whole multiples of the 12000-byte sequences SetAspectMode steps through: 480000
// / 12000 = 40 here, 288000 / 12000 = 24 for kSD625.
constexpr DVCProEncoder::Format kHD1080At60{
    IR_PixelFormat_YUY2_709, IR_PixelFormat_DVCPROHD_1080_60, 1280, 1080, 480000, 2};
constexpr DVCProEncoder::Format kHD1080At50{
    IR_PixelFormat_YUY2_709, IR_PixelFormat_DVCPROHD_1080_50, 1440, 1080, 576000, 2};
constexpr DVCProEncoder::Format kHD720At60{
    IR_PixelFormat_YUY2_709, IR_PixelFormat_DVCPROHD_720_60, 960, 720, 240000, 2};
constexpr DVCProEncoder::Format kHD720At50{
    IR_PixelFormat_YUY2_709, IR_PixelFormat_DVCPROHD_720_50, 960, 720, 288000, 2};
constexpr DVCProEncoder::Format kSD525{
    IR_PixelFormat_YUY2_601, IR_PixelFormat_DVCPRO50_525, 720, 480, 240000, 0};
constexpr DVCProEncoder::Format kSD625{
    IR_PixelFormat_YUY2_601, IR_PixelFormat_DVCPRO50_625, 720, 576, 288000, 0};

}  // namespace

DVCProEncoder::DVCProEncoder() { IR_Initialize(); }

DVCProEncoder::~DVCProEncoder() {
  // Requests still queued run before the library goes.
  stopped_ = true;
  // This cannot be left to ~Encoder: IR_Terminate follows, and sound_ and this class's Encode no
  // longer exist once the base destructor runs.
  Stop(true);
  IR_Terminate();
}

// Several indices share a format, and `*format` is left unwritten when the result is false.
bool DVCProEncoder::FormatOfIndex(std::int32_t index, Format* format) {
  switch (index) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 17:
    case 18:
      *format = kHD1080At60;
      return true;
    case 2:
    case 5:
    case 8:
    case 11:
    case 16:
      *format = kHD1080At50;
      return true;
    case 19:
    case 20:
    case 22:
    case 23:
    case 25:
    case 26:
      *format = kHD720At60;
      return true;
    case 21:
    case 24:
      *format = kHD720At50;
      return true;
    case 27:
      *format = kSD525;
      return true;
    case 28:
      *format = kSD625;
      return true;
    default:
      return false;
  }
}

std::int32_t DVCProEncoder::SetVideoFormat(std::int32_t index) {
  Format format;
  if (!FormatOfIndex(index, &format)) return com::E_FAIL;
  // All six fields change under one lock, so Encode cannot copy the size of one format with the
  // codes of another.
  qd::os::CriticalSectionLock hold(formatLock_);
  sourceCode_ = format.sourceCode;
  destinationCode_ = format.destinationCode;
  width_ = format.width;
  height_ = format.height;
  frameBytes_ = format.frameBytes;
  aspectMode_ = format.aspectMode;
  return 0;
}

std::int32_t DVCProEncoder::Encode(Buffer* source, Buffer* destination) {
  if (source == nullptr || destination == nullptr) return com::E_FAIL;
  Format format;
  {
    // A format set during the conversion applies from the next frame. The lock is dropped at once
    // because WriteSound may call out to the device, which takes formatLock_ while holding its own
    // lock.
    qd::os::CriticalSectionLock hold(formatLock_);
    format = Format{sourceCode_, destinationCode_, width_, height_, frameBytes_, aspectMode_};
  }
  const std::uint8_t* pixels = source->Data();
  std::uint8_t* frame = destination->Data();
  if (pixels == nullptr || frame == nullptr || format.frameBytes == 0) return com::E_FAIL;
  // A frame of another size than the format's (the camera changed its
  // picture, or a short buffer) is not read as one of the format.
  const std::uint64_t pictureBytes = std::uint64_t{format.width} * format.height * 2;
  const qd::bitmap::bitmap_t& picture = source->videoFormat;
  if (source->Size() < pictureBytes || destination->Size() < format.frameBytes) return com::E_FAIL;
  // A width of 0 skips this test, leaving the byte count as the only check: 720 * 480 * 2 = 691200
  // bytes for kSD525.
  if (picture.width != 0 && (picture.width != format.width || picture.height != format.height))
    return com::E_FAIL;
  if (IR_Convert(pixels, static_cast<std::int32_t>(format.width * 2), format.sourceCode, frame,
                 format.frameBytes, format.destinationCode, static_cast<std::int32_t>(format.width),
                 static_cast<std::int32_t>(format.height), IR_ConvertFlag_Slices) != IR_OK)
    return com::E_FAIL;
  // Aspect and sound are written into blocks the conversion has laid out, so both must come after
  // it.
  SetAspectMode(frame, format.frameBytes, format.aspectMode);
  WriteSound(source->AttachedAudio(), format.destinationCode, frame, format.frameBytes);
  return 0;
}

void DVCProEncoder::WriteSound(Buffer* audio, std::uint32_t destinationCode, std::uint8_t* frame,
                               std::uint32_t frameBytes) {
  // Compares codes, not indices: going from index 0 to 1 keeps the 720p pairing, held sound and
  // sample remainder that SetFormat would clear.
  if (destinationCode != soundCode_) {
    soundCode_ = destinationCode;
    sound_.SetFormat(destinationCode);
    soundScaled_ = false;
  }
  // A frame without sound, or with sound the frame cannot carry, keeps its
  // empty audio blocks.
  if (audio == nullptr) return;
  const qd::audio::AudioFormat& format = audio->audioFormat;
  const std::uint8_t* data = audio->Data();
  if (data == nullptr || format.channels == 0 || format.bits != 16 || format.bytesPerSample != 2) return;
  // A dataSize of 0 counts the whole buffer as sound. With two channels, 3840 bytes give 3840 / 4
  // = 960 samples a channel.
  const std::uint32_t bytes = audio->dataSize != 0 ? std::min(audio->dataSize, audio->Size()) : audio->Size();
  const int count = static_cast<int>(bytes / (2 * format.channels));
  sound_.Write(data, count, static_cast<int>(format.channels), static_cast<int>(format.rate), frame,
               frameBytes);
  // Said once a format: from the first picture whose sound is scaled on.
  if (sound_.TimeScaled() && !soundScaled_.exchange(true)) ReportSoundTimeScaled();
}

}  // namespace trovan::encoder
