/*
 * Encodes packed 4:2:2 pictures as DVCPRO frames with libavcodec's DV encoder, and passes
 * premultiplied 4:4:4:4 pictures on to the un-premultiply routine. A conversion is checked against
 * the profile table, takes an idle encoder or opens one, splits the picture into planes, encodes
 * it and returns the encoder to the idle list. Encoding needs an earlier IR_Initialize; the alpha
 * path does not. One mutex guards the user count and the idle list, and is not held while an
 * encoder is opened, run or closed.
 */
#include "Stillmill/ImageRenderer.h"

#include "Stillmill/Picture.h"
#include "Stillmill/UnPremultiply.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The size and time base configure the encoder; `frameBytes` does not, and serves to check the
// caller's byte count.
struct Profile {
  std::uint32_t code;
  int width;
  int height;
  std::uint32_t frameBytes;
  AVRational timeBase;
};

// What selects libavcodec's DV profile: picture size, 4:2:2 and the rate.
constexpr Profile kProfiles[] = {
    {IR_PixelFormat_DVCPROHD_720_60, 960, 720, 240000, {1001, 60000}},
    {IR_PixelFormat_DVCPROHD_720_50, 960, 720, 288000, {1, 50}},
    {IR_PixelFormat_DVCPROHD_1080_60, 1280, 1080, 480000, {1001, 30000}},
    {IR_PixelFormat_DVCPROHD_1080_50, 1440, 1080, 576000, {1, 25}},
    {IR_PixelFormat_DVCPRO50_525, 720, 480, 240000, {1001, 30000}},
    {IR_PixelFormat_DVCPRO50_625, 720, 576, 288000, {1, 25}},
};

// The result points into the static table, so it stays valid and is not freed. The DV25 codes have
// no entry, so IR_Convert refuses them as destinations.
const Profile* FindProfile(std::uint32_t code) {
  for (const Profile& profile : kProfiles)
    if (profile.code == code) return &profile;
  return nullptr;
}

// One opened encoder with its frame and packet.
struct Encoder {
  std::uint32_t code = 0;
  int threads = 1;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  // The libav free calls accept null pointers, so an encoder that was only partly set up can be
  // deleted too.
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Threads one frame's slices are spread over when the caller allows it.
int SliceThreads() {
  // hardware_concurrency may return 0, which the clamp raises to 1. With 6 hardware threads the
  // result is 3; with 16, half is 8 and is held to 4.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

Encoder* OpenEncoder(const Profile& profile, int threads) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (codec == nullptr) return nullptr;
  auto* encoder = new Encoder;
  encoder->code = profile.code;
  encoder->threads = threads;
  encoder->context = avcodec_alloc_context3(codec);
  encoder->frame = av_frame_alloc();
  encoder->packet = av_packet_alloc();
  if (encoder->context == nullptr || encoder->frame == nullptr || encoder->packet == nullptr) {
    delete encoder;
    return nullptr;
  }
  AVCodecContext* context = encoder->context;
  context->width = profile.width;
  context->height = profile.height;
  context->pix_fmt = AV_PIX_FMT_YUV422P;
  context->time_base = profile.timeBase;
  // The frame's slices are encoded on `threads` threads, the caller's
  // among them, and the call returns with the whole frame.
  context->thread_count = threads;
  // Slice threading adds no frame delay; frame threading would, and Encode expects the packet
  // right after sending its one frame.
  context->thread_type = FF_THREAD_SLICE;
  AVFrame* frame = encoder->frame;
  frame->format = AV_PIX_FMT_YUV422P;
  frame->width = profile.width;
  frame->height = profile.height;
  // Both calls read the fields set above: the codec is opened for that size and pixel format, and
  // the frame's planes are allocated to match.
  if (avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 32) < 0) {
    delete encoder;
    return nullptr;
  }
  return encoder;
}

// Idle encoders, kept while the library is initialised; a conversion takes
// one out, so conversions on several threads never share one.
struct Library {
  std::mutex mutex;
  int users = 0;
  std::vector<Encoder*> idle;
};

Library& TheLibrary() {
  // Created on first use and never destroyed, so the mutex stays usable even while other static
  // objects are torn down at exit.
  static Library* library = new Library;
  return *library;
}

// On success the caller owns the encoder and must give it back or delete it. `status` is written
// only when null is returned.
Encoder* TakeEncoder(const Profile& profile, int threads, std::int32_t* status) {
  Library& library = TheLibrary();
  {
    std::lock_guard<std::mutex> hold(library.mutex);
    if (library.users == 0) {
      *status = IR_ErrNotInitialized;
      return nullptr;
    }
    for (auto it = library.idle.begin(); it != library.idle.end(); ++it) {
      // The thread count is fixed when the codec is opened, so it must match as well as the
      // format.
      if ((*it)->code != profile.code || (*it)->threads != threads) continue;
      Encoder* encoder = *it;
      library.idle.erase(it);
      return encoder;
    }
  }
  Encoder* encoder = OpenEncoder(profile, threads);
  if (encoder == nullptr) *status = IR_ErrEncoder;
  return encoder;
}

// Takes ownership. If the last IR_Terminate ran while this encoder was out, there is no list to
// return it to, and it is deleted after the lock is released.
void GiveBack(Encoder* encoder) {
  Library& library = TheLibrary();
  {
    std::lock_guard<std::mutex> hold(library.mutex);
    if (library.users > 0) {
      library.idle.push_back(encoder);
      return;
    }
  }
  delete encoder;
}

// Packed Y0 Cb Y1 Cr rows into the three planes of the encoder's frame.
void SplitPacked(const std::uint8_t* source, std::int32_t rowBytes, int width, int height, AVFrame* frame) {
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(rowBytes) * y;
    std::uint8_t* luma = frame->data[0] + static_cast<std::ptrdiff_t>(frame->linesize[0]) * y;
    std::uint8_t* cb = frame->data[1] + static_cast<std::ptrdiff_t>(frame->linesize[1]) * y;
    std::uint8_t* cr = frame->data[2] + static_cast<std::ptrdiff_t>(frame->linesize[2]) * y;
    for (int i = 0; i < pairs; ++i) {
      // Four source bytes give two pixels sharing one Cb and one Cr: pair 1 reads bytes 4 to 7
      // into luma 2 and 3, and into entry 1 of each chroma plane.
      luma[2 * i] = in[4 * i];
      cb[i] = in[4 * i + 1];
      luma[2 * i + 1] = in[4 * i + 2];
      cr[i] = in[4 * i + 3];
    }
  }
}

std::int32_t Encode(Encoder* encoder, const std::uint8_t* source, std::int32_t rowBytes,
                    std::uint8_t* destination, std::uint32_t destinationBytes) {
  AVFrame* frame = encoder->frame;
  // The codec may still hold a reference to the planes from the previous frame; this gives the
  // frame its own buffers before they are overwritten.
  if (av_frame_make_writable(frame) < 0) return IR_ErrEncoder;
  SplitPacked(source, rowBytes, frame->width, frame->height, frame);
  frame->pts = 0;
  AVCodecContext* context = encoder->context;
  if (avcodec_send_frame(context, frame) < 0) return IR_ErrEncoder;
  AVPacket* packet = encoder->packet;
  const int received = avcodec_receive_packet(context, packet);
  if (received < 0) return IR_ErrEncoder;
  std::int32_t status = IR_OK;
  // The copy below relies on this equality: a smaller packet would be read past its end, and a
  // larger one cut short.
  if (packet->size != static_cast<int>(destinationBytes)) {
    status = IR_ErrEncoder;
  } else {
    std::memcpy(destination, packet->data, destinationBytes);
  }
  av_packet_unref(packet);
  return status;
}

}  // namespace

namespace stillmill {

// Returns 0 for a code that is not a DV format.
std::int32_t DVFrameBytes(std::uint32_t format) {
  if (format == IR_PixelFormat_DV25_525) return 120000;
  if (format == IR_PixelFormat_DV25_625) return 144000;
  const Profile* profile = FindProfile(format);
  return profile != nullptr ? static_cast<std::int32_t>(profile->frameBytes) : 0;
}

}  // namespace stillmill

std::int32_t IR_Initialize() {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.mutex);
  ++library.users;
  return IR_OK;
}

std::int32_t IR_Terminate() {
  Library& library = TheLibrary();
  std::vector<Encoder*> idle;
  {
    std::lock_guard<std::mutex> hold(library.mutex);
    // An unmatched call fails here, which keeps the count from dropping below zero.
    if (library.users == 0) return IR_ErrNotInitialized;
    if (--library.users > 0) return IR_OK;
    // Encoders in use are not in this list; GiveBack deletes them when their conversion ends with
    // no users left.
    idle.swap(library.idle);
  }
  for (Encoder* encoder : idle) delete encoder;
  return IR_OK;
}

std::int32_t IR_Convert(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                        void* destination, std::uint32_t destinationBytes, std::uint32_t destinationFormat,
                        std::int32_t width, std::int32_t height, std::uint32_t flags) {
  if (source == nullptr || destination == nullptr) return IR_ErrBadArgument;
  // The second test rules out a destination code that already carries the flag, where the OR
  // changes nothing.
  if (sourceFormat == (destinationFormat | IR_PixelFormatFlag_Premultiplied) &&
      sourceFormat != destinationFormat) {
    // Premultiplied to straight alpha, against black; the destination's rows
    // are its byte count over the height.
    if (height <= 0) return IR_ErrBadArgument;
    const std::uint32_t black = 0;
    return IR_UnPremultiplyAgainstMatteColor(
        source, sourceRowBytes, destination,
        static_cast<std::int32_t>(destinationBytes / static_cast<std::uint32_t>(height)), destinationFormat,
        width, height, &black, 0, 0);
  }
  if (sourceFormat != IR_PixelFormat_YUY2_601 && sourceFormat != IR_PixelFormat_YUY2_709)
    return IR_ErrUnsupported;
  const Profile* profile = FindProfile(destinationFormat);
  if (profile == nullptr) return IR_ErrUnsupported;
  // Rows may be padded but not short: a 960-pixel picture needs at least 1920 bytes a row, so 0
  // and negative steps are refused too.
  if (width != profile->width || height != profile->height || destinationBytes != profile->frameBytes ||
      sourceRowBytes < width * 2)
    return IR_ErrSize;
  std::int32_t status = IR_OK;
  const int threads = (flags & IR_ConvertFlag_Slices) != 0 ? SliceThreads() : 1;
  Encoder* encoder = TakeEncoder(*profile, threads, &status);
  if (encoder == nullptr) return status;
  status = Encode(encoder, static_cast<const std::uint8_t*>(source), sourceRowBytes,
                  static_cast<std::uint8_t*>(destination), destinationBytes);
  if (status == IR_OK) {
    GiveBack(encoder);
  } else {
    // An encoder that failed may hold a half-done frame: it is not reused.
    delete encoder;
  }
  return status;
}
