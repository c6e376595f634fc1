/*
 * Scales pictures and decoded DV frames through libswscale, converting colour on the way. Scale
 * and ScaleDV each bring their input into Slices, ScaleSlices adds a detour through BGRA if the
 * destination's kind has no libswscale format here, and Run does the scaling. The scaling context
 * and the DV decoder are kept per thread, so calls on different threads share neither, and
 * repeated calls with the same setup avoid making them again.
 */
#include "Stillmill/SwsScaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <tuple>
#include <vector>

#include "Stillmill/ImageRenderer.h"

namespace stillmill {

namespace {

// A picture as libswscale reads it.
struct Slices {
  const std::uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int linesize[4] = {0, 0, 0, 0};
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  // ScaleDV leaves the matrix and `rgb` at these defaults, so decoded DV counts as Rec. 601 YUV.
  Matrix matrix = Matrix::kRec601;
  bool rgb = false;
};

AVPixelFormat AvFormat(Kind kind) {
  switch (kind) {
    case Kind::kBgra:
    case Kind::kBgrx:
      // Both kinds keep blue, green and red in the same bytes; Run sets the fourth byte of a kBgrx
      // destination afterwards.
      return AV_PIX_FMT_BGRA;
    case Kind::kYuy2:
      return AV_PIX_FMT_YUYV422;
    case Kind::kUyvy:
      return AV_PIX_FMT_UYVY422;
    case Kind::kI420:
      return AV_PIX_FMT_YUV420P;
    case Kind::kVuya:
      // This value sends VUYA by way of BGRA: Scale tests for it on the source, ScaleSlices on the
      // destination.
      return AV_PIX_FMT_NONE;
  }
  return AV_PIX_FMT_NONE;
}

Slices FromPicture(const Picture& p) {
  Slices s;
  s.width = p.width;
  s.height = p.height;
  s.format = AvFormat(p.kind);
  s.matrix = p.matrix;
  s.rgb = p.IsRgb();
  for (int i = 0; i < 3; ++i) {
    s.data[i] = p.planes[i];
    s.linesize[i] = p.rowBytes[i];
  }
  return s;
}

// A BGRA picture of its own memory, for kinds libswscale does not know.
struct BgraPicture {
  BgraPicture(std::int32_t width, std::int32_t height)
      : memory(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    picture.kind = Kind::kBgra;
    picture.width = width;
    picture.height = height;
    // The picture points into `memory`, so it is valid only while this object lives, and a copy of
    // the object would still point at the original's bytes.
    picture.planes[0] = memory.data();
    picture.rowBytes[0] = width * 4;
  }
  std::vector<std::uint8_t> memory;
  Picture picture;
};

// One context a thread, made again only when what it was made for changes.
struct Context {
  ~Context() { sws_freeContext(context); }
  SwsContext* context = nullptr;
  std::tuple<int, int, int, int, int, int, int, int, int, int, int> made{};
};

std::int32_t Run(const Slices& from, const Picture& to, std::int32_t quality) {
  thread_local Context cached;
  // Compares areas, not sides: 720 x 480 to 1920 x 200 goes from 345600 to 384000 pixels and
  // counts as enlarging, so quality 3 takes bicubic.
  const bool shrinking =
      static_cast<std::int64_t>(to.width) * to.height < static_cast<std::int64_t>(from.width) * from.height;
  const int flags = quality >= 3 ? (shrinking ? SWS_AREA : SWS_BICUBIC) : SWS_FAST_BILINEAR;
  const AVPixelFormat toFormat = AvFormat(to.kind);
  const int fromSpace = from.matrix == Matrix::kRec709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const int toSpace = to.matrix == Matrix::kRec709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const auto wanted = std::make_tuple(from.width, from.height, static_cast<int>(from.format), to.width,
                                      to.height, static_cast<int>(toFormat), flags, fromSpace, toSpace,
                                      from.rgb ? 1 : 0, to.IsRgb() ? 1 : 0);
  if (cached.context == nullptr || cached.made != wanted) {
    // The old context is either reused or freed by this call, so the result must replace the
    // pointer even when it is null; a null one makes the next call try again.
    cached.context = sws_getCachedContext(cached.context, from.width, from.height, from.format, to.width,
                                          to.height, toFormat, flags, nullptr, nullptr, nullptr);
    if (cached.context == nullptr) return IR_ErrUnsupported;
    // Studio-range YUV, full-range RGB, each side in its own matrix.
    sws_setColorspaceDetails(cached.context, sws_getCoefficients(fromSpace), from.rgb ? 1 : 0,
                             sws_getCoefficients(toSpace), to.IsRgb() ? 1 : 0, 0, 1 << 16, 1 << 16);
    // Recorded last, so that a context is matched only once its colour details are set. The
    // matrices are part of the tuple because libswscale's own cache test does not compare them and
    // may hand back the same context when only they change.
    cached.made = wanted;
  }
  std::uint8_t* data[4] = {to.planes[0], to.planes[1], to.planes[2], nullptr};
  int linesize[4] = {to.rowBytes[0], to.rowBytes[1], to.rowBytes[2], 0};
  // sws_scale returns the number of rows written; anything but the whole height counts as failure.
  if (sws_scale(cached.context, from.data, from.linesize, 0, from.height, data, linesize) != to.height)
    return IR_ErrUnsupported;
  if (to.kind == Kind::kBgrx)
    for (std::int32_t r = 0; r < to.height; ++r) {
      std::uint8_t* row = to.planes[0] + static_cast<std::ptrdiff_t>(r) * to.rowBytes[0];
      for (std::int32_t x = 0; x < to.width; ++x) row[4 * x + 3] = 255;
    }
  return IR_OK;
}

// `from` into `to` by way of BGRA where libswscale cannot read the one or
// write the other.
std::int32_t ScaleSlices(const Slices& from, const Picture& to, std::int32_t quality) {
  if (AvFormat(to.kind) == AV_PIX_FMT_NONE) {
    BgraPicture scaled(to.width, to.height);
    const std::int32_t result = Run(from, scaled.picture, quality);
    if (result == IR_OK) ConvertSameSize(scaled.picture, to);
    return result;
  }
  return Run(from, to, quality);
}

// One opened DV decoder a thread.
struct Decoder {
  // These free functions accept null, so a decoder that was never opened needs no check when its
  // thread ends.
  ~Decoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
  bool Open() {
    if (context != nullptr) return true;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (codec == nullptr) return false;
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (context == nullptr || frame == nullptr || packet == nullptr) return false;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
      avcodec_free_context(&context);
      return false;
    }
    return true;
  }
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
};

}  // namespace

std::int32_t Scale(const Picture& from, const Picture& to, std::int32_t quality) {
  if (AvFormat(from.kind) == AV_PIX_FMT_NONE) {
    BgraPicture unpacked(from.width, from.height);
    // The sizes agree, so this step changes only the format; the scaling itself happens once, from
    // the BGRA copy.
    ConvertSameSize(from, unpacked.picture);
    return ScaleSlices(FromPicture(unpacked.picture), to, quality);
  }
  return ScaleSlices(FromPicture(from), to, quality);
}

std::int32_t ScaleDV(const void* frame, std::int32_t bytes, std::uint32_t format, std::int32_t field,
                     void* destination, std::int32_t destinationRowBytes, std::int32_t destinationWidth,
                     std::int32_t destinationHeight, std::uint32_t destinationFormat, std::int32_t quality) {
  const std::int32_t expected = DVFrameBytes(format);
  // `bytes` is the size of the whole frame, not of a row; a larger buffer is accepted and the
  // excess ignored.
  if (bytes < expected) return IR_ErrSize;
  Picture to;
  std::int32_t result =
      Describe(destination, destinationRowBytes, destinationWidth, destinationHeight, destinationFormat, &to);
  if (result != IR_OK) return result;
  thread_local Decoder decoder;
  if (!decoder.Open()) return IR_ErrDecoder;
  // libavcodec reads a little past the end of a packet: a padded copy.
  if (av_new_packet(decoder.packet, expected) < 0) return IR_ErrDecoder;
  std::memcpy(decoder.packet->data, frame, static_cast<std::size_t>(expected));
  result = avcodec_send_packet(decoder.context, decoder.packet);
  // The decoder holds its own reference to the data once the packet is sent, so this one can go
  // before the frame is received.
  av_packet_unref(decoder.packet);
  if (result < 0 || avcodec_receive_frame(decoder.context, decoder.frame) < 0) return IR_ErrDecoder;
  const AVFrame* f = decoder.frame;
  Slices from;
  from.width = f->width;
  from.height = f->height;
  // The decoder's own pixel format goes to libswscale directly, without passing through a Kind.
  from.format = static_cast<AVPixelFormat>(f->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(from.format);
  if (desc == nullptr) return IR_ErrDecoder;
  for (int i = 0; i < 3; ++i) {
    from.data[i] = f->data[i];
    from.linesize[i] = f->linesize[i];
  }
  // A field is taken by doubling the row step: a 480-row frame gives 240 rows, the lower field
  // starting one row down in each plane.
  if (field != 0) {
    const bool lower = field == 2;
    from.height = lower ? f->height / 2 : (f->height + 1) / 2;
    for (int i = 0; i < 3; ++i) {
      if (lower) from.data[i] += f->linesize[i];
      from.linesize[i] *= 2;
    }
  }
  result = ScaleSlices(from, to, quality);
  // from.data points into this frame's buffers, so they are released only after the scaling.
  av_frame_unref(decoder.frame);
  return result;
}

}  // namespace stillmill
